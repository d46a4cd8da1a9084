// zvreg: query, set, delete and list values of the registry stand-in, the
// database that ZelvoDM, ZVLauncher and ZVToolBand keep their settings in.
// The usage text below is the documentation of the output format.
#include <cstdio>
#include <string>
#include <vector>

#include "RegText.h"
#include "platform/Registry.h"

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegType;
using platform::RegValue;

// Exit codes.
constexpr int kOk = 0;
// A script can tell "nothing there" from a real failure by this code. OpenExisting, Query and
// Delete return it for a key or value that is absent, while a database that cannot be opened gives
// kFailed instead.
constexpr int kNotFound = 1;
// Covers anything wrong with the command line itself. The commands return it through Usage, which
// also points the user to the help.
constexpr int kUsage = 2;
// Reported when the database cannot be opened, when Set cannot create the key or write the value,
// and when main finds that standard output could not be written.
constexpr int kFailed = 3;

const char kUsageText[] =
    "Usage:\n"
    "  zvreg query KEY [NAME]\n"
    "  zvreg set KEY NAME number|text|binary VALUE\n"
    "  zvreg delete KEY [NAME]\n"
    "  zvreg list KEY\n"
    "  zvreg --help\n"
    "\n"
    "KEY is a root followed by a backslash-separated path, for example\n"
    "  'HKCU\\Software\\Zelvo Software\\ZelvoDM'\n"
    "Roots: HKCU (HKEY_CURRENT_USER), HKLM (HKEY_LOCAL_MACHINE), HKCR (HKEY_CLASSES_ROOT).\n"
    "Key and value names ignore letter case. Quote KEY in the shell: it holds backslashes.\n"
    "\n"
    "Commands:\n"
    "  query KEY NAME   prints the value's data alone on one line: a number in\n"
    "                   decimal, a text as stored, binary bytes as lower-case hex.\n"
    "  query KEY        prints each value of KEY as NAME<TAB>TYPE<TAB>DATA.\n"
    "  list KEY         prints each sub-key as key<TAB>NAME, then each value as\n"
    "                   value<TAB>NAME<TAB>TYPE<TAB>DATA.\n"
    "  set              creates KEY when missing and writes the value. A number is\n"
    "                   decimal or 0x-hex (0 to 4294967295); binary is hex digits\n"
    "                   in pairs (\"\" for no bytes); a text is taken as given.\n"
    "  delete KEY NAME  deletes one value.\n"
    "  delete KEY       deletes KEY with all its values and sub-keys.\n"
    "\n"
    "In the tab-separated lines, names and texts have backslash, tab, CR, LF and\n"
    "other control characters escaped as \\\\, \\t, \\r, \\n and \\xHH; TYPE is number,\n"
    "text or binary. Lines are sorted by name.\n"
    "\n"
    "The database is $XDG_CONFIG_HOME/zelvo/registry.db (default ~/.config).\n"
    "\n"
    "Exit status: 0 done; 1 key or value not found; 2 bad command line, key,\n"
    "type, number or hex; 3 the registry could not be read or written.\n";

// Returns the exit code so that a caller can report and leave in one statement. Callers often pass
// c_str() of a temporary string; that works because the temporary lives until the end of the full
// expression, after the message has been printed. The pointer must not be kept for later.
int Usage(const char* problem) {
  std::fprintf(stderr, "zvreg: %s\nRun 'zvreg --help' for usage.\n", problem);
  return kUsage;
}

// Like Usage, but with the code chosen by the caller and without the hint about --help, since the
// command line was well formed. Messages go to stderr so that they never mix with data that a
// script reads from stdout.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "zvreg: %s\n", message.c_str());
  return code;
}

// Writes by length rather than with a %s format, so a zero byte inside the data does not cut the
// line short. Write errors are not looked at here; they stay recorded in the stream until main
// checks it at the end.
void Print(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// Opens an existing key; on failure tells why (missing key or no database).
std::unique_ptr<RegKey> OpenExisting(RegRoot root, const std::string& path,
                                     const std::string& keyText, int& code) {
  // The last argument is false so that query, list and delete do not create the key they were
  // asked about; Set passes true.
  auto key = RegKey::Open(root, path, false);
  if (key) return key;
  // A missing key and an unusable database look alike to Open; the root key
  // always opens when the database does.
  if (!RegKey::Open(root, "", false)) {
    // The path of the database is part of the message because the key the user typed is not the
    // cause here.
    code = Fail(kFailed, "cannot open the registry database " + RegKey::DatabasePath());
  } else {
    // The message repeats the key as the user typed it, not the parsed path, so the root is shown
    // in the same spelling.
    code = Fail(kNotFound, "key not found: " + keyText);
  }
  // A null result means that the message is already printed and code is set, so the caller only
  // has to return code. On success code is left untouched, which is why callers start it at kOk.
  return nullptr;
}

// Builds NAME<TAB>TYPE<TAB>DATA for both query and list. An empty result means the value could not
// be read; it cannot be confused with a real line, which holds at least its two tabs, even for a
// value with an empty name and no data.
std::string ValueLine(RegKey& key, const std::string& name) {
  RegValue v;
  if (!key.QueryValue(name, v)) return {};
  // The name and a text are escaped because a raw tab or line break in them would add a column or
  // a line to the output. Numbers and binary data skip this, as they print as digits only. A value
  // named a<TAB>b holding the number 5 gives a\tb, number and 5 as its three columns.
  return zvreg::Escape(name) + "\t" + zvreg::TypeName(v.type) + "\t" +
         (v.type == RegType::Text ? zvreg::Escape(zvreg::DataText(v)) : zvreg::DataText(v));
}

// args[0] is the command word itself, so a size of 2 means KEY alone and 3 means KEY and NAME. The
// two forms print differently: one value gives bare data, a whole key gives tab-separated lines.
int Query(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return Usage("query takes KEY and an optional NAME");
  RegRoot root;
  std::string path;
  if (!zvreg::ParseKey(args[1], root, path)) return Usage(("bad key: " + args[1]).c_str());
  int code = kOk;
  auto key = OpenExisting(root, path, args[1], code);
  if (!key) return code;
  if (args.size() == 3) {
    RegValue v;
    // The key was found but the value was not, which gives the same exit code as a missing key;
    // only the message tells the two apart.
    if (!key->QueryValue(args[2], v)) return Fail(kNotFound, "value not found: " + args[2] + " in " + args[1]);
    // The data is printed without Escape, so a script gets the text as stored. A text that
    // contains a line break therefore spans several output lines, unlike in the form that lists a
    // whole key.
    Print(zvreg::DataText(v));
    return kOk;
  }
  // A key without values prints nothing and still ends with kOk, because the key itself exists.
  for (const auto& name : key->ValueNames()) {
    const std::string line = ValueLine(*key, name);
    // A name whose value cannot be read is left out and does not change the exit code.
    if (!line.empty()) Print(line);
  }
  return kOk;
}

// Prints the direct sub-keys first and the values after them. The leading word key or value tells
// the two kinds of line apart, since a sub-key and a value may share a name. It does not descend
// into the sub-keys.
int List(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("list takes KEY");
  RegRoot root;
  std::string path;
  if (!zvreg::ParseKey(args[1], root, path)) return Usage(("bad key: " + args[1]).c_str());
  int code = kOk;
  auto key = OpenExisting(root, path, args[1], code);
  if (!key) return code;
  for (const auto& name : key->SubKeyNames()) Print("key\t" + zvreg::Escape(name));
  for (const auto& name : key->ValueNames()) {
    const std::string line = ValueLine(*key, name);
    if (!line.empty()) Print("value\t" + line);
  }
  return kOk;
}

// Checks the key, the type and the data completely before it opens anything. The open creates a
// missing key, so a mistyped number or hex string must be refused first, or it would leave an
// empty key behind.
int Set(const std::vector<std::string>& args) {
  if (args.size() != 5) return Usage("set takes KEY NAME TYPE VALUE");
  RegRoot root;
  std::string path;
  if (!zvreg::ParseKey(args[1], root, path)) return Usage(("bad key: " + args[1]).c_str());
  // Has no initial value; it is read only after ParseType has succeeded.
  RegType type;
  if (!zvreg::ParseType(args[3], type)) {
    return Usage(("bad type: " + args[3] + " (number, text or binary)").c_str());
  }
  RegValue value;
  if (type == RegType::Number) {
    // Has no initial value either, and is used only when ParseNumber succeeds. Its 32 bits give
    // the upper limit of 4294967295 named in the message.
    uint32_t n;
    if (!zvreg::ParseNumber(args[4], n)) {
      return Usage(("bad number: " + args[4] + " (0 to 4294967295, decimal or 0x-hex)").c_str());
    }
    value = RegValue::FromNumber(n);
  } else if (type == RegType::Binary) {
    std::vector<uint8_t> bytes;
    if (!zvreg::ParseHex(args[4], bytes)) {
      return Usage(("bad hex: " + args[4] + " (pairs of hex digits)").c_str());
    }
    // The bytes are moved since the local vector is not needed again.
    value = RegValue::FromBinary(std::move(bytes));
  } else {
    // A text needs no parsing, so an empty argument is accepted as an empty text.
    value = RegValue::FromText(args[4]);
  }
  // Passing true creates the key when it is missing. A null result can then no longer mean "not
  // found", so it is reported as kFailed, without the second check that OpenExisting makes.
  auto key = RegKey::Open(root, path, true);
  if (!key) return Fail(kFailed, "cannot create key " + args[1] + " in " + RegKey::DatabasePath());
  // SetValue reports success as 1. By this point the key may have been newly created, and it stays
  // in place when the write fails.
  if (key->SetValue(args[2], value) != 1) return Fail(kFailed, "cannot write value " + args[2]);
  return kOk;
}

// With a NAME it removes that one value and leaves the key in place; without one it removes the
// whole key. The number of arguments alone decides between them, and there is no prompt before the
// larger deletion.
int Delete(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) return Usage("delete takes KEY and an optional NAME");
  RegRoot root;
  std::string path;
  if (!zvreg::ParseKey(args[1], root, path)) return Usage(("bad key: " + args[1]).c_str());
  int code = kOk;
  // Also needed when the whole key is to go: it lets an unusable database end with kFailed and a
  // missing key with kNotFound before DeleteKey is called.
  auto key = OpenExisting(root, path, args[1], code);
  if (!key) return code;
  if (args.size() == 3) {
    if (key->DeleteValue(args[2]) != 1) {
      return Fail(kNotFound, "value not found: " + args[2] + " in " + args[1]);
    }
    return kOk;
  }
  // A KEY that names only a root, such as HKCU, has an empty path. It is refused here, before
  // DeleteKey, because it would stand for everything stored under that root. Deleting a single
  // value directly in a root is still allowed, as that case has returned above.
  if (key->Path().empty()) return Usage("a root key cannot be deleted");
  if (RegKey::DeleteKey(root, path) != 1) return Fail(kNotFound, "key not found: " + args[1]);
  return kOk;
}

}  // namespace

// Copies the arguments without the program name, picks the command by its first word and passes
// the whole list on, so each command finds KEY in args[1]. Command words must match exactly,
// including letter case.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Must come before args[0] is used, which does not exist in an empty list.
  if (args.empty()) return Usage("no command given");
  const std::string& cmd = args[0];
  int rc;
  // Help that was asked for is a normal result: it goes to stdout and ends with 0, while a wrong
  // command line gets a short message on stderr and ends with 2.
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsageText, stdout);
    rc = kOk;
  } else if (cmd == "query") {
    rc = Query(args);
  } else if (cmd == "set") {
    rc = Set(args);
  } else if (cmd == "delete") {
    rc = Delete(args);
  } else if (cmd == "list") {
    rc = List(args);
  } else {
    // Leaves at once, as nothing has been written to stdout that would need the check below.
    return Usage(("unknown command: " + cmd).c_str());
  }
  // Output is buffered, so a full disk or a closed pipe may show up only when the buffer is
  // flushed; ferror adds failures from earlier writes. Either one replaces the command's own
  // result: a query that returned kOk still ends with kFailed if its output was lost, so a script
  // does not take cut-off data for a complete answer.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "zvreg: cannot write the output\n");
    return kFailed;
  }
  // Reached only when the output was written; it passes on the command's own exit code, including
  // a failure that the command has already reported.
  return rc;
}
