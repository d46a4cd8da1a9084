/*
 * Turns a byte stream into checked capture requests and sends replies back in the same framing.
 * ReadMessage yields the text of one message, ParseCaptureRequest makes a CaptureRequest of it,
 * and ReplyJson and WriteMessage carry the answer. No state is kept between calls; the position in
 * the stream is all that links them, so messages must be read whole and in order.
 */
#include "launcher/host/NativeMessage.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/HandOffRecord.h"

namespace host {

namespace {

// A pipe may deliver fewer bytes than asked for, so this loops until n have arrived. On failure
// *got tells how many came, which lets ReadMessage tell an end between messages from one inside
// the length.
bool ReadAll(int fd, char* buf, size_t n, size_t* got) {
  *got = 0;
  while (*got < n) {
    const ssize_t r = read(fd, buf + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    *got += static_cast<size_t>(r);
  }
  return true;
}

// The explicit length 3 is needed because the set begins with a zero byte, where a plain C string
// would end.
bool CleanText(const std::string& s) { return s.find_first_of(std::string("\0\r\n", 3)) == std::string::npos; }

// The cookies that fit a text area, whole "name=value" pairs from the start.
std::string FitCookies(const std::string& cookies) {
  if (cookies.size() <= app::kHandOffTextMax) return cookies;
  std::string out;
  size_t start = 0;
  while (start < cookies.size()) {
    size_t end = cookies.find(';', start);
    if (end == std::string::npos) end = cookies.size();
    std::string pair = cookies.substr(start, end - start);
    const size_t first = pair.find_first_not_of(' ');
    pair = first == std::string::npos ? std::string() : pair.substr(first);
    if (!pair.empty()) {
      const size_t need = (out.empty() ? 0 : 2) + pair.size();
      // Stopping at the first pair that does not fit keeps an unbroken run from the start, even if
      // a later, shorter pair would fit. The 2 in need is the separator: adding "b=2" to "a=1"
      // takes 5 bytes and makes 8.
      if (out.size() + need > app::kHandOffTextMax) break;
      if (!out.empty()) out += "; ";
      out += pair;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

int ParseCaptureRequest(const std::string& json, CaptureRequest& req, std::string& error) {
  // With exceptions switched off, malformed input comes back as a discarded value.
  const nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the request is not a JSON object";
    return 0;
  }
  // Filled locally first, so req stays untouched when a check fails.
  CaptureRequest r;
  struct Field {
    const char* name;
    std::string* out;
    bool required;
  } fields[] = {{"url", &r.url, true}, {"referrer", &r.referrer, false}, {"cookies", &r.cookies, false}};
  for (const Field& f : fields) {
    const auto it = j.find(f.name);
    if (it == j.end() || it->is_null()) {
      if (f.required) {
        error = std::string("the request has no ") + f.name;
        return 0;
      }
      continue;
    }
    if (!it->is_string()) {
      error = std::string(f.name) + " is not a text";
      return 0;
    }
    *f.out = it->get<std::string>();
    if (!CleanText(*f.out)) {
      error = std::string(f.name) + " holds a line break or a zero character";
      return 0;
    }
  }
  if (r.url.empty()) {
    error = "the address is empty";
    return 0;
  }
  r.cookies = FitCookies(r.cookies);
  req = std::move(r);
  return 1;
}

std::string ReplyJson(bool taken, const std::string& error) {
  nlohmann::json j;
  j["taken"] = taken;
  if (!error.empty()) j["error"] = error;
  // Replies are ours; any byte the browser could not read as UTF-8 is replaced.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int ReadMessage(int fd, std::string& text, uint32_t maxBytes) {
  uint32_t len = 0;
  size_t got = 0;
  if (!ReadAll(fd, reinterpret_cast<char*>(&len), sizeof len, &got)) return got == 0 ? 0 : -1;
  // Checked before the buffer is allocated, so an oversized length costs no memory.
  if (len > maxBytes) return -1;
  std::string buf(len, '\0');
  if (len > 0 && !ReadAll(fd, buf.data(), len, &got)) return -1;
  text = std::move(buf);
  return 1;
}

int WriteMessage(int fd, const std::string& text) {
  const uint32_t len = static_cast<uint32_t>(text.size());
  // Length and text go into one buffer, and the loop below continues after a short write from
  // where it stopped.
  std::string out(reinterpret_cast<const char*>(&len), sizeof len);
  out += text;
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t w = write(fd, out.data() + done, out.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    done += static_cast<size_t>(w);
  }
  return 1;
}

}  // namespace host
