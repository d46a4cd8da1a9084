// Asking the update server whether another version of the program exists: the
// request text, the reading of the answer's elements and the comparison. The
// socket work and the threads live with the callers (the start-up check and the
// update dialog); everything here is plain text in, plain text out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace versioncheck {

// The version this build reports and compares.
inline constexpr const char* kProgramVersion = "4.7.3.1085";
// The update server: our own constant, reached on port 80.
inline constexpr const char* kUpdateHost = "update.zelvo-software.example";
inline constexpr uint16_t kUpdatePort = 80;

// Facts about this machine that make up the system description.
struct SystemFacts {
  int major = 0;               // kernel version, e.g. 6 of "6.1.0-18-amd64"
  int minor = 0;               // e.g. 1
  int build = 0;               // e.g. 0
  std::string release;         // distribution text (PRETTY_NAME of os-release)
  std::string machine;         // uname machine word, e.g. "x86_64"
  int processors = 1;
};

// Reads uname(2), /etc/os-release (or /usr/lib/os-release) and the processor count.
SystemFacts ReadSystemFacts();

// "x86" for the x86 family, "ipf" for Itanium, otherwise "unknown".
std::string ArchitectureWord(std::string_view machine);

// "<major>.<minor>.<build>-<release>-<arch>-<processors>" with every blank
// turned into '-'.
std::string SystemDescription(const SystemFacts& facts);

// A new installation identifier: a random GUID in registry form without the
// braces, upper-case hexadecimal groups joined by '-' (36 characters).
std::string NewInstallationId();

// The request path (values are sent as they are, without escaping).
std::string RequestPath(std::string_view installation_id, std::string_view system_description,
                        uint32_t download_count);
// The whole request text, LF-only lines, ending in an empty line.
std::string BuildRequest(std::string_view host, std::string_view path);

// The text between the first opening and the first closing tag of an element,
// tags matched in any letter case, the value in its own case; empty when a tag
// is missing or the closing tag does not follow the opening one.
// element is the bare name, e.g. "zvversion".
std::string ExtractElement(std::string_view answer, std::string_view element);

struct VersionAnswer {
  std::string version;    // <zvversion>
  std::string link;       // <zvversionlink>
  std::string changelog;  // <zvversionchangelog>
  std::string ttl;        // <zvversionttl>, the update page address
};
VersionAnswer ParseAnswer(std::string_view answer);

// True when the server's version differs from ours ignoring letter case (an
// empty version differs).
bool VersionDiffers(std::string_view latest);

// Each LF becomes CR LF (the change list and the update page address are shown
// and stored that way).
std::string LfToCrLf(std::string_view text);

}  // namespace versioncheck
