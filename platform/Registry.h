// The registry stand-in: one SQLite database shared by every program of the system
// ($XDG_CONFIG_HOME/zelvo/registry.db, default ~/.config/zelvo/registry.db).
// Keys live under three roots and are addressed by backslash-separated paths
// ("Software\Zelvo Software\ZelvoDM"); key and value names compare without regard
// to letter case, as users of the settings expect. Values are typed: number (a
// 32-bit REG_DWORD), text (REG_SZ, UTF-8 without a terminating zero) or binary.
//
// Several processes read and write the same keys at once (ZelvoDM, ZVLauncher,
// ZVToolBand, zvreg): every write is its own transaction in WAL mode with a busy
// time-out, so concurrent writers of different values lose nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class RegRoot { CurrentUser = 0, LocalMachine = 1, ClassesRoot = 2 };

// Numbers as the Windows registry has them, so stored rows read the same way.
enum class RegType : uint32_t { Text = 1, Binary = 3, Number = 4 };

struct RegValue {
  RegType type = RegType::Binary;
  std::vector<uint8_t> data;  // number: 4 bytes little-endian; text: UTF-8 bytes

  static RegValue FromNumber(uint32_t n);
  static RegValue FromText(const std::string& s);
  static RegValue FromBinary(std::vector<uint8_t> b);
};

class RegKey {
 public:
  // Opens root\path; with create, makes the key (and its parents) when missing.
  // Empty parts of the path are ignored ("\a\\b\" is "a\b"); an empty path is
  // the root itself. Returns nullptr when the key is missing and create is
  // false, or the database cannot be opened.
  static std::unique_ptr<RegKey> Open(RegRoot root, const std::string& path, bool create);

  // Deletes root\path with all its values and sub-keys; 1 if it existed. A root
  // itself is never deleted (0).
  static int DeleteKey(RegRoot root, const std::string& path);

  // Path of the database file: $XDG_CONFIG_HOME is read on every call, and Open
  // and DeleteKey switch to another file when it changed (tests rely on this).
  // Keys already open stay on the file they were opened in.
  static std::string DatabasePath();

  virtual ~RegKey() = default;

  // 1 and the value when present, else 0.
  virtual int QueryValue(const std::string& name, RegValue& out) = 0;
  // 1 when written (created or replaced), else 0 (also when another program
  // deleted the key since it was opened). A replaced value keeps the spelling
  // of its name.
  virtual int SetValue(const std::string& name, const RegValue& value) = 0;
  // 1 when a value was deleted, else 0.
  virtual int DeleteValue(const std::string& name) = 0;
  // Names as stored (original letter case), sorted case-insensitively.
  virtual std::vector<std::string> ValueNames() = 0;
  virtual std::vector<std::string> SubKeyNames() = 0;

  virtual RegRoot Root() const = 0;
  virtual const std::string& Path() const = 0;
};

}  // namespace platform
