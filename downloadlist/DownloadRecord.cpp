#include "downloadlist/DownloadRecord.h"

#include "downloadlist/PasswordCodec.h"

SystemTime SystemTime::FromTime(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  SystemTime s;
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
  if (!IsSet() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1)) return std::nullopt;
  return t;
}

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
  if (b == nullptr || length != 16) return s;
  uint16_t f[8];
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

void GetNumber(const NameValueList& l, const char* name, uint32_t& out) {
  uint32_t v = 0;
  if (l.GetNumber(name, v)) out = v;
}

// A 64-bit value: 8 bytes, little-endian.
void PutWide(NameValueList& l, const char* name, uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  l.Set(name, b, 8);
}

bool GetWide(const NameValueList& l, const char* name, uint64_t& out) {
  const uint8_t* v = nullptr;
  uint32_t length = 0;
  if (!l.Get(name, v, length) || length != 8) return false;
  uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | v[i];
  if (n > kSizeMax) return false;
  out = n;
  return true;
}

// The 32-bit "Size": itself when it fits, the chunked marker as always, and
// otherwise kStoredSizeWide with the value in "Size64".
uint32_t StoredSize(uint64_t size) {
  if (size == kSizeChunked) return kStoredSizeChunked;
  return size < kStoredSizeChunked ? static_cast<uint32_t>(size) : kStoredSizeWide;
}

uint32_t StoredCount(uint64_t n) { return n < kStoredSizeWide ? static_cast<uint32_t>(n) : kStoredSizeWide; }

void GetSigned(const NameValueList& l, const char* name, int32_t& out) {
  uint32_t v = 0;
  if (l.GetNumber(name, v)) out = static_cast<int32_t>(v);
}

void GetText(const NameValueList& l, const char* name, std::string& out) {
  std::string v;
  if (l.GetText(name, v)) out = std::move(v);
}

void GetDate(const NameValueList& l, const char* name, SystemTime& out) {
  const uint8_t* b = nullptr;
  uint32_t n = 0;
  if (l.Get(name, b, n)) out = SystemTime::Decode(b, n);
}

}  // namespace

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
  if (r.ErrorReason != 0) l.SetNumber("ErrorReason", r.ErrorReason);
  if (!r.Referrer.empty()) l.SetText("Referrer", r.Referrer);
  // Only values the 32-bit entries cannot hold add entries: every record of a
  // smaller download stays exactly as before.
  if (r.Size != kSizeChunked && r.Size >= kStoredSizeChunked) PutWide(l, "Size64", r.Size);
  if (r.TotalBytesReceived >= kStoredSizeWide) PutWide(l, "TotalBytesReceived64", r.TotalBytesReceived);
  return l;
}

void DecodeDownload(const NameValueList& l, const std::vector<uint8_t>& key, DownloadRecord& r) {
  GetNumber(l, "URLID", r.URLID);
  GetNumber(l, "CatID", r.CatID);
  GetText(l, "URLorg", r.URLorg);
  GetSigned(l, "Status", r.Status);
  GetText(l, "URL", r.URL);
  GetNumber(l, "Priority", r.Priority);
  GetText(l, "FileName", r.FileName);
  GetText(l, "TempFileName", r.TempFileName);
  uint32_t size32 = 0;
  if (l.GetNumber("Size", size32)) r.Size = size32 == kStoredSizeChunked ? kSizeChunked : size32;
  GetWide(l, "Size64", r.Size);
  GetText(l, "Comment", r.Comment);
  GetText(l, "Cookie", r.Cookie);
  GetNumber(l, "SplitDownloadNum", r.SplitDownloadNum);
  GetText(l, "UserName", r.UserName);
  std::string pw;
  if (l.GetText("Passwd", pw)) r.Passwd = DecodePassword(key, pw);
  GetDate(l, "CreatDate", r.CreatDate);
  GetDate(l, "StartDate", r.StartDate);
  GetDate(l, "CompleteDate", r.CompleteDate);
  ByteBuffer bi;
  if (l.GetCopy("BlockInfo", bi)) r.BlockInfo.assign(bi.Bytes(), bi.Bytes() + bi.Length());
  uint32_t received32 = 0;
  if (l.GetNumber("TotalBytesReceived", received32)) r.TotalBytesReceived = received32;
  GetWide(l, "TotalBytesReceived64", r.TotalBytesReceived);
  GetNumber(l, "Elapsed", r.Elapsed);
  GetNumber(l, "CanbeResumed", r.CanbeResumed);
  GetNumber(l, "IsStreaming", r.IsStreaming);
  GetNumber(l, "ServerSupportResume", r.ServerSupportResume);
  GetNumber(l, "ExpectedRecordingMinutes", r.ExpectedRecordingMinutes);
  GetNumber(l, "LiveStopOnConnectLost", r.LiveStopOnConnectLost);
  GetNumber(l, "ErrorReason", r.ErrorReason);
  GetText(l, "Referrer", r.Referrer);
}

std::vector<std::string> SplitExtensions(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t sp = text.find(' ', at);
    const size_t end = sp == std::string::npos ? text.size() : sp;
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string JoinExtensions(const std::vector<std::string>& exts) {
  std::string s;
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
  GetNumber(l, "CATEGORYID", c.CATEGORYID);
  GetNumber(l, "ParentID", c.ParentID);
  GetText(l, "Name", c.Name);
  GetText(l, "Dir", c.Dir);
  GetNumber(l, "IconID", c.IconID);
  std::string ext;
  if (l.GetText("FileExt", ext)) c.FileExt = SplitExtensions(ext);
}
