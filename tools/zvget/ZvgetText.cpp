/*
 * Turns the numbers and records of the download list into the English text zvget prints.
 * ReasonText and StatusText map one code to one phrase, and ListLine builds on both for a row of
 * the list, while ProgressText formats totals that its caller has already summed. The functions
 * keep no state and print nothing themselves: line ends, carriage returns and padding are left to
 * the caller.
 */
#include "tools/zvget/ZvgetText.h"

#include <cstdio>

#include "downloadlist/DownloadRecord.h"
#include "engine/DownloadingJob.h"
#include "foundation/DisplayText.h"
#include "foundation/ServerFileName.h"

// The phrases are fragments without a final full stop, because callers set them inside a line of
// their own: ListLine puts them in brackets, Zvget::Report after the address and a colon.
std::string ReasonText(uint32_t reason) {
  switch (reason) {
    case kReasonRetriesSend: return "the server gave no usable answer (retries used up)";
    case kReasonNotFound: return "not found, or the server refused the request";
    case kReasonRetriesConnect: return "the server could not be reached (retries used up)";
    case kReasonAuth: return "the server wants a user name and password";
    case kReasonProxyUnreachable: return "the HTTP proxy could not be reached";
    case kReasonProxyAuth: return "the HTTP proxy wants a user name and password";
    case kReasonWriteFailed: return "the file could not be written (disk full or I/O error); the partial file is kept";
    case kReasonBodyCut: return "the connection broke and this download cannot resume";
    case kReasonTooLarge: return "the file was too large for an earlier version; run it again";
    case kReasonNoDiskSpace: return "not enough disk space";
    case kReasonRangesLost:
      return "the server stopped serving parts of the file; run it again to download it from the beginning";
    case kReasonUnsupportedAddress:
      return "the server sent it on to an address that cannot be fetched here (only http://, ftp:// and mms://; "
             "https:// is not supported)";
    case kReasonStreamStopped: return "stopped before the stream's end; a stream is recorded again from its start";
    case kReasonUnknownHost: return "the server's host name is unknown";
    case kReasonNoStream: return "the server answered but sent no stream";
    case kReasonCertExpired: return "the server's certificate has expired or is not valid yet";
    case kReasonCertWrongHost: return "the server's certificate is made out for another host";
    case kReasonCertSelfSigned: return "the server's certificate is self-signed and not trusted";
    case kReasonCertUnknownIssuer: return "the server's certificate comes from an issuer that is not trusted";
    case kReasonTlsRefused: return "no secure connection: the server's certificate or its TLS was refused";
    case kReasonNoThread: return "the download could not be started: the system gave no thread for its connection";
    // A code without a phrase still shows its number, so a new reason stays traceable until it
    // gets a case here.
    default: return "failed (reason " + std::to_string(reason) + ")";
  }
}

// Unlike ReasonText, a status without a case loses its number and reads "unknown".
std::string StatusText(int32_t status) {
  switch (status) {
    case kStatusFailed: return "failed";
    case kStatusStopped: return "stopped";
    case kStatusCompleted: return "completed";
    case kStatusQueued: return "queued";
    case kStatusManual: return "added";
    case kStatusScheduled: return "scheduled";
    case kStatusConnecting: return "connecting";
    case kStatusDownloading: return "downloading";
    default: return "unknown";
  }
}

// A row has seven tab-separated fields; a failed download gets an eighth. Scripts may split on the
// tabs, so new fields belong at the end.
std::string ListLine(const DownloadRecord& r) {
  std::string progress;
  // Zero and kSizeChunked both mean that the size is not known. Neither may reach the division
  // below, and the size field tests for the same two values.
  if (r.Size != 0 && r.Size != kSizeChunked) {
    char pct[16];
    // 300 of 1200 bytes gives " 25.0%"; the width of 5 lines up values up to 100.0.
    std::snprintf(pct, sizeof pct, "%5.1f%%", 100.0 * r.TotalBytesReceived / r.Size);
    progress = pct;
  } else {
    // The placeholder keeps the field filled, so the ones after it hold their positions.
    progress = "    -";
  }
  std::string line = std::to_string(r.URLID) + "\t" + StatusText(r.Status) + "\t" + progress + "\t" +
                     std::to_string(r.TotalBytesReceived) + "\t" +
                     (r.Size != 0 && r.Size != kSizeChunked ? SizeText(r.Size) : std::string("?")) + "\t" +
                     PrintableText(r.FileName) + "\t" + PrintableText(r.URLorg);
  if (r.Status == kStatusFailed) line += "\t(" + ReasonText(r.ErrorReason) + ")";
  return line;
}

std::string ProgressText(uint64_t received, uint64_t size, uint64_t speed, uint64_t secondsLeft, uint32_t connections,
                         bool sizeKnown) {
  char buf[64];
  std::string out;
  // Both tests are needed: ShowProgress starts with sizeKnown true, so the size is still 0 when it
  // could read no record.
  if (sizeKnown && size != 0) {
    std::snprintf(buf, sizeof buf, "%5.1f%%  ", 100.0 * static_cast<double>(received) / static_cast<double>(size));
    out += buf;
  }
  out += SizeText(received) + "  " + SpeedText(speed);
  // At speed 0 there is no meaningful time left, so the part is dropped rather than shown as zero.
  if (sizeKnown && speed != 0) out += "  " + DurationText(static_cast<long long>(secondsLeft)) + " left";
  out += "  " + std::to_string(connections) + " conn";
  return out;
}
