// The nine groups of settings as plain records. Field names are the value
// names in the settings key (a blank in the name is dropped: "B1 Colour" is
// B1Colour); member initialisers are the fixed defaults. Defaults that depend
// on the installation or the language module (UserAgentString's host is fixed
// here, the sound files and DownloadDir are not) are filled by
// CSettingsStore::ApplyDefaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A calendar time as stored for the scheduler: eight 16-bit fields,
// little-endian, 16 bytes in all.
struct SchedulerTime {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;

  static constexpr size_t kSize = 16;
  std::vector<uint8_t> ToBytes() const;
  // 1 and *this filled when bytes holds exactly 16 bytes, else 0.
  int FromBytes(const std::vector<uint8_t>& bytes);
  bool operator==(const SchedulerTime&) const = default;
};

// The extensions known to the URL catcher, upper case, single blanks.
inline constexpr char kDefaultExtensions[] =
    "EXE MSI WMV ASF MOV MPG MP4 MPEG QT PLJ RM RMVB AVI FLV ON2 FLH SWF MP3 MID WAV AIF WMA "
    "ZIP RAR TGZ TAZ CAB MIM ARJ ACE BIN GZ GZIP Z LZH TAR ISO";

// The product's web host as it appears in the default User-Agent.
inline constexpr char kProductWebHost[] = "www.zelvosoftware.example";
inline constexpr char kDefaultUserAgent[] = "Zelvo Download Manager 4.0 (www.zelvosoftware.example)";

// Start modes of a newly added download (StartSetting).
enum StartMode : uint32_t { kStartNow = 1, kStartStopped = 2, kStartScheduled = 3 };

struct GeneralSettings {
  uint32_t LaunchOnStartup = 1;
  uint32_t StartMinimized = 0;
  uint32_t XButtonBehaviour = 1;
  uint32_t MinimizeHides = 0;
  uint32_t DeleteRemovesFile = 1;
  uint32_t DeleteShredFile = 1;
  uint32_t ExitPrompt = 1;
  uint32_t StartSetting = kStartNow;
  uint32_t OnStartDL = 1;
  uint32_t ReDownload = 1;
  uint32_t ReDownloadDeleteOrg = 1;
  uint32_t CustomizeEntry = 0;
  uint32_t AutoCheckUpdate = 1;
  uint32_t ShowDownloadStatus = 0;
  uint32_t ShowDownloadStatusMinimized = 1;
  uint32_t CloseDownloadStatusOnCompletion = 0;
  uint32_t AutoResume = 0;
  uint32_t AutoCategorize = 1;
  uint32_t BatchNotify = 1;
  uint32_t LargeIcons = 1;
  bool operator==(const GeneralSettings&) const = default;
};

struct ConnectionSettings {
  uint32_t ConcurrentConnections = 5;
  uint32_t RetryCount = 5;
  uint32_t RetryForever = 0;
  uint32_t UserAgent = 0;
  std::string UserAgentString = kDefaultUserAgent;
  uint32_t MaxActiveInQueue = 10;
  bool operator==(const ConnectionSettings&) const = default;
};

struct CatcherSettings {
  uint32_t CaptureIE = 1;
  uint32_t CaptureFirefox = 1;
  uint32_t Bring_to_front = 1;
  std::string Extensions = kDefaultExtensions;
  std::string ExtensionsEnabled = kDefaultExtensions;
  std::string IgnoreSites;
  uint32_t PromptIE = 1;
  uint32_t PromptFireFox = 1;
  bool operator==(const CatcherSettings&) const = default;
};

// The passwords are held in the clear in memory and enciphered in the key.
struct ProxySettings {
  uint32_t HttpEnabled = 0;
  std::string HttpProxy;
  uint32_t HttpPort = 8080;
  uint32_t HttpLogin = 0;
  std::string HttpUsername;
  std::string HttpPassword;
  uint32_t FtpEnabled = 0;
  std::string FtpProxy;
  uint32_t FtpPort = 21;
  uint32_t FtpType = 0;
  uint32_t FtpLogin = 0;
  std::string FtpUsername;
  std::string FtpPassword;
  uint32_t PasvMode = 1;
  bool operator==(const ProxySettings&) const = default;
};

// Colours are COLORREF numbers: red in the low byte, then green, then blue.
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return r | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

struct ColourSettings {
  uint32_t B1Colour = Rgb(0, 0, 0);
  uint32_t B2Colour = Rgb(0, 130, 66);
  uint32_t B3Colour = Rgb(0, 255, 0);
  uint32_t B4Colour = Rgb(255, 255, 0);
  // Kept for the views but never saved.
  uint32_t TextColour = Rgb(0, 0, 0);
  uint32_t BackColour = Rgb(255, 255, 255);
  uint32_t HighlightTextColour = Rgb(255, 255, 255);
  uint32_t HighlightColour = Rgb(0, 120, 215);
  bool operator==(const ColourSettings&) const = default;
};

struct SoundSettings {
  uint32_t DownloadCompletedSndEn = 1;
  uint32_t DownloadFailedSndEn = 1;
  uint32_t DownloadStartedSndEn = 1;
  uint32_t DownloadAddedSndEn = 1;
  std::string DownloadComplete;
  std::string DownloadFailed;
  std::string DownloadAuth;
  std::string DownloadAdded;
  std::string DownloadStarted;
  std::string AllDownloadsComplete;
  bool operator==(const SoundSettings&) const = default;
};

struct CompletionSettings {
  std::string DownloadDir;
  uint32_t UpdateCategoryDownloadDirectories = 1;
  uint32_t ShowNotification = 1;
  uint32_t NotificationShowDelay = 3;
  uint32_t NotificationOpenOnClick = 0;
  uint32_t DaysToKeep = 60;
  uint32_t VirusCheck = 0;
  std::string VirusExe;
  std::string VirusParam;
  uint32_t ShutdownZelvo = 0;
  uint32_t ShutdownComputer = 0;
  bool operator==(const CompletionSettings&) const = default;
};

struct SchedulerSettings {
  uint32_t SchedulerStart = 0;
  uint32_t SchedulerStartOnce = 1;
  SchedulerTime SchedulerStartTime;
  uint32_t SchedulerStop = 0;
  uint32_t SchedulerStopFromNow = 1;
  SchedulerTime SchedulerStopDuration;
  bool operator==(const SchedulerSettings&) const = default;
};

// PasswordsKey is the Blowfish key of the enciphered values (Cipher.h); it is
// a setting rather than a constant of the program, with a fixed default.
struct PasswordSettings {
  uint32_t PasswordsOptions = 5;
  std::vector<uint8_t> PasswordsKey;
  bool operator==(const PasswordSettings&) const = default;
};
