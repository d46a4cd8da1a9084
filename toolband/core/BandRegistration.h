// The tool band's registration in the registry stand-in and its language.
//
// Registering writes what a browser host needs to find and load the band:
//   HKLM  Software\Microsoft\Internet Explorer\Toolbar    value {CLSID}, binary, empty
//   HKCR  ZVToolBand.ZVToolBandObj.1                       "Zelvo Toolbar"; sub-key CLSID = {CLSID}
//   HKCR  ZVToolBand.ZVToolBandObj                         "Zelvo Toolbar"; sub-keys CLSID, CurVer
//   HKCR  CLSID\{CLSID}                                    "Zelvo Toolbar"; sub-keys ProgID,
//         VersionIndependentProgID, Programmable, InprocServer32 = the library's
//         path (ThreadingModel "Apartment"), TypeLib = {LIBID}
//   HKCU  Software\Microsoft\Internet Explorer\MenuExt\&Zelvo Toolbar Search
//         "res://<library path>/MENUSEARCH.HTM", Contexts = binary 10
//   HKCR  TypeLib\{LIBID}\1.0                              "ZVToolBand 1.0 Type Library",
//         sub-key 0\linux = the library's path
// A key's default value is the value with the empty name.
#pragma once

#include <cstdint>
#include <string>

namespace toolband {

inline constexpr char kClsid[] = "{5C8E2A71-3B4D-4F6A-9E21-7D0B6C4A1F38}";
inline constexpr char kLibid[] = "{9A3F61C2-0E7B-4D58-B1A4-2C6E8F0D5B97}";
inline constexpr char kProgId[] = "ZVToolBand.ZVToolBandObj.1";
inline constexpr char kVersionIndependentProgId[] = "ZVToolBand.ZVToolBandObj";
inline constexpr char kDisplayName[] = "Zelvo Toolbar";
inline constexpr char kToolbarKeyPath[] = "Software\\Microsoft\\Internet Explorer\\Toolbar";
inline constexpr char kMenuExtKeyPath[] = "Software\\Microsoft\\Internet Explorer\\MenuExt\\&Zelvo Toolbar Search";

// 1 when every key and value was written. The "Toolbar" value is written
// first and its result does not count.
int RegisterBand(const std::string& libraryPath);
// Removes what RegisterBand added (shared parent keys stay). 1 when the
// class key was there and is gone.
int UnregisterBand();

// The language of a band being created: "CurLanguageID", else "LanguageID",
// else 1033 written as "LanguageID". The settings key is made when missing.
uint32_t ChooseBandLanguage();

}  // namespace toolband
