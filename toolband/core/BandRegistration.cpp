/*
 * Writes and removes the registry entries through which the browser finds the band, and picks the
 * band's language from the settings. Registration first deletes the old class and menu keys, then
 * writes everything anew and combines the results of these writes into one. Removal deletes the
 * same entries again.
 */
#include "toolband/core/BandRegistration.h"

#include "app/settings/SettingsKey.h"
#include "platform/Registry.h"
#include "toolband/core/BandIds.h"

namespace toolband {

namespace {

using platform::RegKey;
using platform::RegRoot;
using platform::RegValue;

// Sets the unnamed value of a key. It returns exactly 1 or 0, since RegisterBand combines the
// results with &=.
int SetDefault(RegRoot root, const std::string& path, const std::string& text) {
  auto key = RegKey::Open(root, path, true);
  return key && key->SetValue("", RegValue::FromText(text)) ? 1 : 0;
}

int MakeKey(RegRoot root, const std::string& path) { return RegKey::Open(root, path, true) ? 1 : 0; }

// Accepts only a number of exactly four bytes, lowest byte first: 09 04 00 00 gives 0x0409, which
// is 1033. On failure out keeps its value. The cast on the last byte avoids shifting a bit into
// the sign of an int.
int ReadNumber(RegKey& key, const char* name, uint32_t& out) {
  RegValue v;
  if (!key.QueryValue(name, v) || v.type != platform::RegType::Number || v.data.size() != 4) return 0;
  out = v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<uint32_t>(v.data[3]) << 24;
  return 1;
}

}  // namespace

int RegisterBand(const std::string& libraryPath) {
  // The entry in the toolbar list is a value named after the class identifier with empty data. Its
  // outcome does not enter the result.
  if (auto toolbar = RegKey::Open(RegRoot::LocalMachine, kToolbarKeyPath, true)) {
    toolbar->SetValue(kClsid, RegValue::FromBinary({}));
  }
  const std::string classKey = std::string("CLSID\\") + kClsid;
  // The class key is replaced whole (nothing of an older registration stays).
  RegKey::DeleteKey(RegRoot::ClassesRoot, classKey);
  RegKey::DeleteKey(RegRoot::CurrentUser, kMenuExtKeyPath);
  // A failed step clears ok for good but does not stop the others, so as much as possible gets
  // written.
  int ok = 1;
  const RegRoot cr = RegRoot::ClassesRoot;
  ok &= SetDefault(cr, kProgId, kDisplayName);
  ok &= SetDefault(cr, std::string(kProgId) + "\\CLSID", kClsid);
  ok &= SetDefault(cr, kVersionIndependentProgId, kDisplayName);
  ok &= SetDefault(cr, std::string(kVersionIndependentProgId) + "\\CLSID", kClsid);
  ok &= SetDefault(cr, std::string(kVersionIndependentProgId) + "\\CurVer", kProgId);
  ok &= SetDefault(cr, classKey, kDisplayName);
  ok &= SetDefault(cr, classKey + "\\ProgID", kProgId);
  ok &= SetDefault(cr, classKey + "\\VersionIndependentProgID", kVersionIndependentProgId);
  ok &= MakeKey(cr, classKey + "\\Programmable");
  ok &= SetDefault(cr, classKey + "\\InprocServer32", libraryPath);
  {
    // SetDefault writes only the unnamed value, so the key is opened again for the named one.
    auto key = RegKey::Open(cr, classKey + "\\InprocServer32", true);
    ok &= key && key->SetValue("ThreadingModel", RegValue::FromText("Apartment")) ? 1 : 0;
  }
  ok &= SetDefault(cr, classKey + "\\TypeLib", kLibid);
  ok &= SetDefault(RegRoot::CurrentUser, kMenuExtKeyPath, "res://" + libraryPath + "/MENUSEARCH.HTM");
  {
    auto key = RegKey::Open(RegRoot::CurrentUser, kMenuExtKeyPath, true);
    ok &= key && key->SetValue("Contexts", RegValue::FromBinary({0x10})) ? 1 : 0;
  }
  // The type library.
  const std::string typeLib = std::string("TypeLib\\") + kLibid + "\\1.0";
  ok &= SetDefault(cr, typeLib, "ZVToolBand 1.0 Type Library");
  ok &= SetDefault(cr, typeLib + "\\0\\linux", libraryPath);
  return ok;
}

// Opens the toolbar list with false, unlike RegisterBand, as there is nothing to write. The result
// tells only whether the class key was deleted; the other deletions do not affect it.
int UnregisterBand() {
  if (auto toolbar = RegKey::Open(RegRoot::LocalMachine, kToolbarKeyPath, false)) toolbar->DeleteValue(kClsid);
  const int had = RegKey::DeleteKey(RegRoot::ClassesRoot, std::string("CLSID\\") + kClsid);
  RegKey::DeleteKey(RegRoot::ClassesRoot, kProgId);
  RegKey::DeleteKey(RegRoot::ClassesRoot, kVersionIndependentProgId);
  RegKey::DeleteKey(RegRoot::CurrentUser, kMenuExtKeyPath);
  RegKey::DeleteKey(RegRoot::ClassesRoot, std::string("TypeLib\\") + kLibid);
  return had;
}

// CurLanguageID takes precedence over LanguageID. If neither holds a valid number, English is
// stored as LanguageID, so the next call finds it. A stored number is returned without a check of
// its range, and CreateBandWindows treats all but 1033 as German.
uint32_t ChooseBandLanguage() {
  auto key = OpenSettingsKey(true);
  if (!key) return kLangEnglish;
  uint32_t lang = 0;
  if (ReadNumber(*key, "CurLanguageID", lang)) return lang;
  if (ReadNumber(*key, "LanguageID", lang)) return lang;
  key->SetValue("LanguageID", RegValue::FromNumber(kLangEnglish));
  return kLangEnglish;
}

}  // namespace toolband
