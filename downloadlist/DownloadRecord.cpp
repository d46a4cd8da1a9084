/*
 * Converts download and category records to and from the name/value lists kept in the table files,
 * and dates to and from 16 bytes. A download can be read from a list or directly from encoded
 * bytes; both ways gather views into FieldValues and finish in ApplyFields, so they follow the
 * same rules. Missing entries leave a field as it was, which is why the target should be a fresh
 * record. A new download field needs a place in Field, the same place in kFieldNames, and a line
 * in both ApplyFields and EncodeDownload.
 */
#include "downloadlist/DownloadRecord.h"

#include "downloadlist/PasswordCodec.h"

// The result is local time, and its milliseconds keep their initial value because time_t has whole
// seconds only.
SystemTime SystemTime::FromTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  SystemTime s;
  // struct tm counts years from 1900 and months from 0, while SystemTime holds the full year and
  // months 1 to 12.
  s.year = static_cast<uint16_t>(tm.tm_year + 1900);
  s.month = static_cast<uint16_t>(tm.tm_mon + 1);
  s.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  s.day = static_cast<uint16_t>(tm.tm_mday);
  s.hour = static_cast<uint16_t>(tm.tm_hour);
  s.minute = static_cast<uint16_t>(tm.tm_min);
  s.second = static_cast<uint16_t>(tm.tm_sec);
  return s;
}

SystemTime SystemTime::Now() { return FromTime(time(nullptr)); }

std::optional<time_t> SystemTime::ToTime() const {
  // The ranges are checked first because mktime would quietly carry them over, turning month 13
  // into January of the next year. Day 31 of a 30-day month does pass and becomes the 1st of the
  // next. Second 60 allows for a leap second.
  if (!IsSet() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime find out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  // mktime reports failure as -1, so the one second before the epoch that has this value is given
  // up as well.
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return t;
}

// Eight 16-bit numbers, low byte first, 16 bytes in all. The year 2000 is 0x07D0 and is stored as
// D0 07. Decode relies on this order of the fields.
std::vector<uint8_t> SystemTime::Encode() const {
  const uint16_t f[8] = {year, month, dayOfWeek, day, hour, minute, second, milliseconds};
  std::vector<uint8_t> out;
  for (uint16_t v : f) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

SystemTime SystemTime::Decode(const uint8_t* b, uint32_t length) {
  SystemTime s;
  // Any other length gives a default date instead of an error, so one damaged date does not lose
  // the record.
  if (b == nullptr || length != 16) return s;
  uint16_t f[8];
  // D0 07 becomes 0xD0 | 0x07 << 8 = 0x07D0, the year 2000. Ranges are not checked here; ToTime
  // does that when the date is used.
  for (int k = 0; k < 8; ++k) f[k] = static_cast<uint16_t>(b[2 * k] | b[2 * k + 1] << 8);
  s.year = f[0];
  s.month = f[1];
  s.dayOfWeek = f[2];
  s.day = f[3];
  s.hour = f[4];
  s.minute = f[5];
  s.second = f[6];
  s.milliseconds = f[7];
  return s;
}

namespace {

void PutDate(NameValueList& l, const char* name, const SystemTime& t) {
  const std::vector<uint8_t> b = t.Encode();  // unset gives 16 zero bytes
  l.Set(name, b.data(), static_cast<uint32_t>(b.size()));
}

// A 64-bit value: 8 bytes, little-endian.
void PutWide(NameValueList& l, const char* name, uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  l.Set(name, b, 8);
}

// The 32-bit "Size": itself when it fits, the chunked marker as always, and
// otherwise kStoredSizeWide with the value in "Size64".
uint32_t StoredSize(uint64_t size) {
  if (size == kSizeChunked) return kStoredSizeChunked;
  // A real size equal to the chunked marker must not be stored as itself, or it would be read back
  // as chunked. It goes to "Size64" like the larger ones.
  return size < kStoredSizeChunked ? static_cast<uint32_t>(size) : kStoredSizeWide;
}

// A byte count has no chunked form, so only kStoredSizeWide itself and larger counts need the
// 64-bit entry.
uint32_t StoredCount(uint64_t n) { return n < kStoredSizeWide ? static_cast<uint32_t>(n) : kStoredSizeWide; }

void GetNumber(const NameValueList& l, const char* name, uint32_t& out) {
  uint32_t v = 0;
  // Read into a local first, so the caller's value survives a missing or unfit entry.
  if (l.GetNumber(name, v)) out = v;
}

void GetText(const NameValueList& l, const char* name, std::string& out) {
  std::string v;
  if (l.GetText(name, v)) out = std::move(v);
}

// The entries a download record is read from, in the order they are written.
enum Field : int {
  // The numbers index kFieldNames and the arrays of FieldValues, so they must run from 0 without
  // gaps.
  fURLID,
  fCatID,
  fURLorg,
  fStatus,
  fURL,
  fPriority,
  fFileName,
  fTempFileName,
  fSize,
  fComment,
  fCookie,
  fSplitDownloadNum,
  fUserName,
  fPasswd,
  fCreatDate,
  fStartDate,
  fCompleteDate,
  fBlockInfo,
  fTotalBytesReceived,
  fElapsed,
  fCanbeResumed,
  fIsStreaming,
  fServerSupportResume,
  fExpectedRecordingMinutes,
  fLiveStopOnConnectLost,
  fErrorReason,
  fReferrer,
  fSize64,
  fTotalBytesReceived64,
  kFieldCount
};

// Each name must stand at the position of its Field. A name left out would still compile: the
// later ones would shift by one and the last would be empty.
constexpr std::string_view kFieldNames[kFieldCount] = {"URLID",
                                                       "CatID",
                                                       "URLorg",
                                                       "Status",
                                                       "URL",
                                                       "Priority",
                                                       "FileName",
                                                       "TempFileName",
                                                       "Size",
                                                       "Comment",
                                                       "Cookie",
                                                       "SplitDownloadNum",
                                                       "UserName",
                                                       "Passwd",
                                                       "CreatDate",
                                                       "StartDate",
                                                       "CompleteDate",
                                                       "BlockInfo",
                                                       "TotalBytesReceived",
                                                       "Elapsed",
                                                       "CanbeResumed",
                                                       "IsStreaming",
                                                       "ServerSupportResume",
                                                       "ExpectedRecordingMinutes",
                                                       "LiveStopOnConnectLost",
                                                       "ErrorReason",
                                                       "Referrer",
                                                       "Size64",
                                                       "TotalBytesReceived64"};

// The value each entry holds (the last one given under its name), as views.
struct FieldValues {
  // Points into the list or byte buffer being read, which must stay alive and unchanged until
  // ApplyFields has copied the values.
  const uint8_t* value[kFieldCount] = {};
  uint32_t length[kFieldCount] = {};
  bool present[kFieldCount] = {};

  bool Number(Field f, uint32_t& out) const {
    // A number of any length but 4 counts as missing. The low byte comes first: 10 27 00 00 gives
    // 0x2710 = 10000.
    if (!present[f] || length[f] != 4) return false;
    const uint8_t* b = value[f];
    out = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
    return true;
  }
  void GetNumber(Field f, uint32_t& out) const {
    uint32_t v = 0;
    if (Number(f, v)) out = v;
  }
  void GetSigned(Field f, int32_t& out) const {
    uint32_t v = 0;
    // The counterpart of the cast in EncodeDownload: a status of -1 is stored as 0xFFFFFFFF and
    // comes back as -1.
    if (Number(f, v)) out = static_cast<int32_t>(v);
  }
  bool Text(Field f, std::string& out) const {
    if (!present[f]) return false;
    // Taken by length, not up to a zero byte; an entry that is present but empty does clear the
    // text.
    out.assign(reinterpret_cast<const char*>(value[f]), length[f]);
    return true;
  }
  void GetText(Field f, std::string& out) const { Text(f, out); }
  void GetDate(Field f, SystemTime& out) const {
    // Unlike a number, a present date of the wrong length does replace the old value, with a
    // default date.
    if (present[f]) out = SystemTime::Decode(value[f], length[f]);
  }
  bool GetWide(Field f, uint64_t& out) const {
    if (!present[f] || length[f] != 8) return false;
    uint64_t n = 0;
    // Starts at the highest byte and shifts it up, undoing PutWide, which stores the lowest first.
    for (int i = 7; i >= 0; --i) n = n << 8 | value[f][i];
    // A value beyond kSizeMax is refused and the one read from the 32-bit entry stays.
    if (n > kSizeMax) return false;
    out = n;
    return true;
  }
};

void ApplyFields(const FieldValues& f, const std::vector<uint8_t>& key, DownloadRecord& r) {
  f.GetNumber(fURLID, r.URLID);
  f.GetNumber(fCatID, r.CatID);
  f.GetText(fURLorg, r.URLorg);
  f.GetSigned(fStatus, r.Status);
  f.GetText(fURL, r.URL);
  f.GetNumber(fPriority, r.Priority);
  f.GetText(fFileName, r.FileName);
  f.GetText(fTempFileName, r.TempFileName);
  uint32_t size32 = 0;
  // The 32-bit entry must come before "Size64", which overrides it. For 5,000,000,000 bytes "Size"
  // holds only kStoredSizeWide, and the next line puts the true size in its place.
  if (f.Number(fSize, size32)) r.Size = size32 == kStoredSizeChunked ? kSizeChunked : size32;
  f.GetWide(fSize64, r.Size);
  f.GetText(fComment, r.Comment);
  f.GetText(fCookie, r.Cookie);
  f.GetNumber(fSplitDownloadNum, r.SplitDownloadNum);
  f.GetText(fUserName, r.UserName);
  std::string pw;
  // The key has to be the one the record was written with, as EncodeDownload stores the password
  // encoded under it.
  if (f.Text(fPasswd, pw)) r.Passwd = DecodePassword(key, pw);
  f.GetDate(fCreatDate, r.CreatDate);
  f.GetDate(fStartDate, r.StartDate);
  f.GetDate(fCompleteDate, r.CompleteDate);
  if (f.present[fBlockInfo]) r.BlockInfo.assign(f.value[fBlockInfo], f.value[fBlockInfo] + f.length[fBlockInfo]);
  uint32_t received32 = 0;
  if (f.Number(fTotalBytesReceived, received32)) r.TotalBytesReceived = received32;
  // Same order as for the size: the 64-bit count, when there is one, replaces the capped 32-bit
  // one.
  f.GetWide(fTotalBytesReceived64, r.TotalBytesReceived);
  f.GetNumber(fElapsed, r.Elapsed);
  f.GetNumber(fCanbeResumed, r.CanbeResumed);
  f.GetNumber(fIsStreaming, r.IsStreaming);
  f.GetNumber(fServerSupportResume, r.ServerSupportResume);
  f.GetNumber(fExpectedRecordingMinutes, r.ExpectedRecordingMinutes);
  f.GetNumber(fLiveStopOnConnectLost, r.LiveStopOnConnectLost);
  f.GetNumber(fErrorReason, r.ErrorReason);
  f.GetText(fReferrer, r.Referrer);
}

}  // namespace

// The entries are set in the order of Field. Another order would still be read correctly, but
// DecodeDownloadBytes would have to search for the names.
NameValueList EncodeDownload(const DownloadRecord& r, const std::vector<uint8_t>& key) {
  NameValueList l;
  l.SetNumber("URLID", r.URLID);
  l.SetNumber("CatID", r.CatID);
  l.SetText("URLorg", r.URLorg);
  l.SetNumber("Status", static_cast<uint32_t>(r.Status));
  l.SetText("URL", r.URL);
  l.SetNumber("Priority", r.Priority);
  l.SetText("FileName", r.FileName);
  l.SetText("TempFileName", r.TempFileName);
  l.SetNumber("Size", StoredSize(r.Size));
  l.SetText("Comment", r.Comment);
  l.SetText("Cookie", r.Cookie);
  l.SetNumber("SplitDownloadNum", r.SplitDownloadNum);
  l.SetText("UserName", r.UserName);
  l.SetText("Passwd", EncodePassword(key, r.Passwd));
  PutDate(l, "CreatDate", r.CreatDate);
  PutDate(l, "StartDate", r.StartDate);
  PutDate(l, "CompleteDate", r.CompleteDate);
  l.Set("BlockInfo", r.BlockInfo.data(), static_cast<uint32_t>(r.BlockInfo.size()));
  l.SetNumber("TotalBytesReceived", StoredCount(r.TotalBytesReceived));
  l.SetNumber("Elapsed", r.Elapsed);
  l.SetNumber("CanbeResumed", r.CanbeResumed);
  l.SetNumber("IsStreaming", r.IsStreaming);
  l.SetNumber("ServerSupportResume", r.ServerSupportResume);
  l.SetNumber("ExpectedRecordingMinutes", r.ExpectedRecordingMinutes);
  l.SetNumber("LiveStopOnConnectLost", r.LiveStopOnConnectLost);
  // Left out when 0, and so is an empty referrer below; reading such a record leaves the field at
  // its initial value.
  if (r.ErrorReason != 0) l.SetNumber("ErrorReason", r.ErrorReason);
  if (!r.Referrer.empty()) l.SetText("Referrer", r.Referrer);
  // Only values the 32-bit entries cannot hold add entries: every record of a
  // smaller download stays exactly as before.
  if (r.Size != kSizeChunked && r.Size >= kStoredSizeChunked) PutWide(l, "Size64", r.Size);
  // The limit is the one StoredCount caps at, so a capped "TotalBytesReceived" is always followed
  // by the true count.
  if (r.TotalBytesReceived >= kStoredSizeWide) PutWide(l, "TotalBytesReceived64", r.TotalBytesReceived);
  return l;
}

void DecodeDownload(const NameValueList& l, const std::vector<uint8_t>& key, DownloadRecord& r) {
  FieldValues f;
  for (int k = 0; k < kFieldCount; ++k) f.present[k] = l.Get(kFieldNames[k], f.value[k], f.length[k]) != 0;
  ApplyFields(f, key, r);
}

int DecodeDownloadBytes(const uint8_t* data, size_t length, const std::vector<uint8_t>& key, DownloadRecord& r) {
  FieldValues f;
  // Records are written in the order of the names: the entry after the last
  // one found is tried first.
  int next = 0;
  const int whole =
      NameValueList::ForEachEncoded(data, length, [&](std::string_view name, const uint8_t* value, uint32_t n) {
        int k = -1;
        // Usually one comparison per entry. When "ErrorReason" was left out, "Referrer" fails
        // against it, the search finds it at 26, and the next guess is 27, "Size64". Past the last
        // name the guess is kFieldCount, so the bound must be tested first.
        if (next < kFieldCount && NameValueList::SameNameFolded(name, kFieldNames[next])) {
          k = next;
        } else {
          for (int i = 0; i < kFieldCount && k < 0; ++i)
            if (NameValueList::SameNameFolded(name, kFieldNames[i])) k = i;
        }
        // An unknown entry is skipped without moving the guess, so the known one after it still
        // matches at once.
        if (k < 0) return;
        f.present[k] = true;
        f.value[k] = value;
        f.length[k] = n;
        next = k + 1;
      });
  // Nothing has been applied yet, so a broken record leaves r untouched.
  if (!whole) return 0;
  ApplyFields(f, key, r);
  return 1;
}

std::vector<std::string> SplitExtensions(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t sp = text.find(' ', at);
    const size_t end = sp == std::string::npos ? text.size() : sp;
    // Empty pieces are dropped, so repeated or trailing spaces do no harm: "zip  rar " gives "zip"
    // and "rar".
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string JoinExtensions(const std::vector<std::string>& exts) {
  std::string s;
  // Each extension is followed by a space, the last one too: "zip rar ". The space is the only
  // separator, so an extension containing one would come back as two.
  for (const auto& e : exts) s += e + " ";
  return s;
}

NameValueList EncodeCategory(const CategoryRecord& c) {
  NameValueList l;
  l.SetNumber("CATEGORYID", c.CATEGORYID);
  l.SetNumber("ParentID", c.ParentID);
  l.SetText("Name", c.Name);
  l.SetText("Dir", c.Dir);
  l.SetNumber("IconID", c.IconID);
  l.SetText("FileExt", JoinExtensions(c.FileExt));
  return l;
}

void DecodeCategory(const NameValueList& l, CategoryRecord& c) {
  // A missing id, parent or icon keeps the value the record came with, as for downloads.
  GetNumber(l, "CATEGORYID", c.CATEGORYID);
  GetNumber(l, "ParentID", c.ParentID);
  GetText(l, "Name", c.Name);
  GetText(l, "Dir", c.Dir);
  GetNumber(l, "IconID", c.IconID);
  std::string ext;
  // An entry that is present but empty gives an empty list, the state Open looks for before it
  // restores the default extensions.
  if (l.GetText("FileExt", ext)) c.FileExt = SplitExtensions(ext);
}
