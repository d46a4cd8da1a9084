// What the tests with real browsers share: puppeteer-core from the registry,
// the capture extension's id in Chromium, and the native host's manifests
// where Firefox (under HOME) and Chromium (in its profile) look for them.
#pragma once

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/RunProgram.h"

namespace zvtest {

inline const char kHostName[] = "com.zelvosoftware.zelvodm";

// puppeteer-core, installed once per build folder from the registry. The
// browser tests run side by side: one installs while the others wait for it
// (two installs into one folder leave it half made).
inline std::string NodeModules(std::string& why) {
  const std::string dir = std::string(ZV_BUILD_DIR) + "/browser-test-npm";
  std::filesystem::create_directories(dir);
  struct Held {
    int fd;
    ~Held() {
      if (fd >= 0) close(fd);  // and the lock with it
    }
  } held{open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
  if (held.fd < 0 || flock(held.fd, LOCK_EX) != 0) {
    why = "cannot lock " + dir + ".lock";
    return {};
  }
  if (std::filesystem::exists(dir + "/node_modules/puppeteer-core/package.json")) return dir;
  std::filesystem::copy_file(std::string(ZV_SOURCE_DIR) + "/tests/launcher/browser/package.json",
                             dir + "/package.json", std::filesystem::copy_options::overwrite_existing);
  const ProgramResult r = RunProgram({"/usr/bin/timeout", "600", "npm", "install", "--prefix", dir, "--no-audit",
                                      "--no-fund", "--loglevel=error"});
  if (r.exitCode != 0) {
    why = "npm install puppeteer-core failed: " + r.err;
    return {};
  }
  return dir;
}

// Chromium's id of an unpacked extension: the SHA-256 of its folder's path,
// first 32 hex digits written as the letters a-p.
inline std::string ChromiumExtensionId(const std::string& folder) {
  uint8_t md[SHA256_DIGEST_SIZE];
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, folder.size(), reinterpret_cast<const uint8_t*>(folder.data()));
  sha256_digest(&ctx, sizeof md, md);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (md[i] >> 4));
    id += static_cast<char>('a' + (md[i] & 15));
  }
  return id;
}

inline void WriteJson(const std::string& path, const nlohmann::json& j) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << j.dump(2);
}

// One native host's manifests for both browsers: Firefox reads HOME's,
// Chromium its profile's; each allows only the extension, the copy in
// extensionDir.
inline void WriteHostManifestsOf(const std::string& name, const std::string& hostPath, const std::string& home,
                                 const std::string& profile, const std::string& extensionDir) {
  nlohmann::json manifest = {{"name", name}, {"description", "test"}, {"path", hostPath}, {"type", "stdio"}};
  manifest["allowed_extensions"] = {"capture@zelvosoftware.example"};
  WriteJson(home + "/.mozilla/native-messaging-hosts/" + name + ".json", manifest);
  manifest.erase("allowed_extensions");
  manifest["allowed_origins"] = {"chrome-extension://" +
                                 ChromiumExtensionId(std::filesystem::canonical(extensionDir).string()) + "/"};
  WriteJson(profile + "/NativeMessagingHosts/" + name + ".json", manifest);
}

// The capture host's.
inline void WriteHostManifests(const std::string& home, const std::string& profile, const std::string& extensionDir) {
  WriteHostManifestsOf(kHostName, std::string(ZV_PROGRAM_DIR) + "/zvcapturehost", home, profile, extensionDir);
}

}  // namespace zvtest
