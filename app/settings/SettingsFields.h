// The stored values of each settings group, in the order of the group's table:
// one place that names every value, used by loading and saving alike. A visitor
// offers Number(name, uint32_t&), Text(name, std::string&),
// Time(name, SchedulerTime&), Secret(name, std::string&) for enciphered texts
// and Key(name, std::vector<uint8_t>&) for the cipher key.
#pragma once

#include "app/settings/SettingsGroups.h"

// The group comes by non-const reference so that a visitor can fill the fields as well as read
// them. The quoted names are the keys of the stored values: changing one would leave a value saved
// under the former name unread.
template <typename V>
void VisitGroup(GeneralSettings& g, V& v) {
  v.Number("LaunchOnStartup", g.LaunchOnStartup);
  v.Number("StartMinimized", g.StartMinimized);
  v.Number("XButtonBehaviour", g.XButtonBehaviour);
  v.Number("MinimizeHides", g.MinimizeHides);
  v.Number("DeleteRemovesFile", g.DeleteRemovesFile);
  v.Number("DeleteShredFile", g.DeleteShredFile);
  v.Number("ExitPrompt", g.ExitPrompt);
  v.Number("StartSetting", g.StartSetting);
  v.Number("OnStartDL", g.OnStartDL);
  v.Number("ReDownload", g.ReDownload);
  v.Number("ReDownloadDeleteOrg", g.ReDownloadDeleteOrg);
  v.Number("CustomizeEntry", g.CustomizeEntry);
  v.Number("AutoCheckUpdate", g.AutoCheckUpdate);
  v.Number("ShowDownloadStatus", g.ShowDownloadStatus);
  v.Number("ShowDownloadStatusMinimized", g.ShowDownloadStatusMinimized);
  v.Number("CloseDownloadStatusOnCompletion", g.CloseDownloadStatusOnCompletion);
  v.Number("AutoResume", g.AutoResume);
  v.Number("AutoCategorize", g.AutoCategorize);
  v.Number("BatchNotify", g.BatchNotify);
  v.Number("LargeIcons", g.LargeIcons);
}

// UserAgent and UserAgentString are visited as two independent values; nothing here derives one
// from the other or keeps them in step.
template <typename V>
void VisitGroup(ConnectionSettings& g, V& v) {
  v.Number("ConcurrentConnections", g.ConcurrentConnections);
  v.Number("RetryCount", g.RetryCount);
  v.Number("RetryForever", g.RetryForever);
  v.Number("UserAgent", g.UserAgent);
  v.Text("UserAgentString", g.UserAgentString);
  v.Number("MaxActiveInQueue", g.MaxActiveInQueue);
}

template <typename V>
void VisitGroup(CatcherSettings& g, V& v) {
  v.Number("CaptureIE", g.CaptureIE);
  v.Number("CaptureFirefox", g.CaptureFirefox);
  v.Number("Bring_to_front", g.Bring_to_front);
  v.Text("Extensions", g.Extensions);
  // Both extension texts start from the same default list but are stored separately, so a change
  // to one doesn't carry over to the other.
  v.Text("ExtensionsEnabled", g.ExtensionsEnabled);
  v.Text("IgnoreSites", g.IgnoreSites);
  v.Number("PromptIE", g.PromptIE);
  // The capital F in the middle belongs to the stored name, unlike in CaptureFirefox above, and
  // has to stay.
  v.Number("PromptFireFox", g.PromptFireFox);
}

template <typename V>
void VisitGroup(ProxySettings& g, V& v) {
  v.Number("HttpEnabled", g.HttpEnabled);
  v.Text("HttpProxy", g.HttpProxy);
  v.Number("HttpPort", g.HttpPort);
  v.Number("HttpLogin", g.HttpLogin);
  v.Text("HttpUsername", g.HttpUsername);
  // Passwords go through Secret, not Text, because the field holds clear text while the store
  // holds ciphertext. The two Secret names of this group are also listed in kSecretValues of
  // CipherKeyHome.cpp; a further one must be added there too, or it would stay enciphered with the
  // old key when the key moves to the secret service.
  v.Secret("HttpPassword", g.HttpPassword);
  v.Number("FtpEnabled", g.FtpEnabled);
  v.Text("FtpProxy", g.FtpProxy);
  v.Number("FtpPort", g.FtpPort);
  v.Number("FtpType", g.FtpType);
  v.Number("FtpLogin", g.FtpLogin);
  v.Text("FtpUsername", g.FtpUsername);
  v.Secret("FtpPassword", g.FtpPassword);
  v.Number("PasvMode", g.PasvMode);
}

// Only the four B colours are visited. The text, background and highlight colours of the group are
// left out, so they keep their initial values on loading; the group's == still compares them, so
// two unequal groups can store the same values.
template <typename V>
void VisitGroup(ColourSettings& g, V& v) {
  // These names contain a blank that the field names lack, so a stored name cannot be derived from
  // its field.
  v.Number("B1 Colour", g.B1Colour);
  v.Number("B2 Colour", g.B2Colour);
  v.Number("B3 Colour", g.B3Colour);
  v.Number("B4 Colour", g.B4Colour);
}

// Four switches but six sound texts: DownloadAuth and AllDownloadsComplete have no switch of their
// own in this group.
template <typename V>
void VisitGroup(SoundSettings& g, V& v) {
  v.Number("DownloadCompletedSndEn", g.DownloadCompletedSndEn);
  v.Number("DownloadFailedSndEn", g.DownloadFailedSndEn);
  v.Number("DownloadStartedSndEn", g.DownloadStartedSndEn);
  v.Number("DownloadAddedSndEn", g.DownloadAddedSndEn);
  v.Text("DownloadComplete", g.DownloadComplete);
  v.Text("DownloadFailed", g.DownloadFailed);
  v.Text("DownloadAuth", g.DownloadAuth);
  v.Text("DownloadAdded", g.DownloadAdded);
  v.Text("DownloadStarted", g.DownloadStarted);
  v.Text("AllDownloadsComplete", g.AllDownloadsComplete);
}

// DownloadDir has no fixed default in its record, unlike the numbers here;
// CSettingsStore::ApplyDefaults supplies it.
template <typename V>
void VisitGroup(CompletionSettings& g, V& v) {
  v.Text("DownloadDir", g.DownloadDir);
  v.Number("UpdateCategoryDownloadDirectories", g.UpdateCategoryDownloadDirectories);
  v.Number("ShowNotification", g.ShowNotification);
  v.Number("NotificationShowDelay", g.NotificationShowDelay);
  v.Number("NotificationOpenOnClick", g.NotificationOpenOnClick);
  v.Number("DaysToKeep", g.DaysToKeep);
  v.Number("VirusCheck", g.VirusCheck);
  v.Text("VirusExe", g.VirusExe);
  v.Text("VirusParam", g.VirusParam);
  v.Number("ShutdownZelvo", g.ShutdownZelvo);
  v.Number("ShutdownComputer", g.ShutdownComputer);
}

template <typename V>
void VisitGroup(SchedulerSettings& g, V& v) {
  v.Number("SchedulerStart", g.SchedulerStart);
  v.Number("SchedulerStartOnce", g.SchedulerStartOnce);
  // Time values are stored as 16 bytes, eight 16-bit fields. The stop duration below uses the same
  // calendar record as the start time, so both take the same visitor call.
  v.Time("SchedulerStartTime", g.SchedulerStartTime);
  v.Number("SchedulerStop", g.SchedulerStop);
  v.Number("SchedulerStopFromNow", g.SchedulerStopFromNow);
  v.Time("SchedulerStopDuration", g.SchedulerStopDuration);
}

template <typename V>
void VisitGroup(PasswordSettings& g, V& v) {
  v.Number("PasswordsOptions", g.PasswordsOptions);
  // The key has its own call because it is raw bytes and cannot be enciphered with itself.
  // LoadCipherKey takes a value of this name found beside PasswordsKeyId as a move cut short: it
  // runs the move again and deletes the value.
  v.Key("PasswordsKey", g.PasswordsKey);
}
