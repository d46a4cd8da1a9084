// The strict record decoder on arbitrary bytes. The first byte chooses whether
// the rest is taken as it is or laid into a whole 20488-byte record, so that
// most inputs reach the text checks. What decodes must survive a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/HandOffRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> rec(data + 1, data + size);
  if (data[0] & 1) rec.resize(app::kHandOffRecordSize, data[0] & 2 ? 0 : 'x');

  app::HandOffRecord r;
  if (!app::DecodeHandOffRecord(rec.data(), rec.size(), r)) return 0;
  if (rec.size() != app::kHandOffRecordSize) std::abort();
  const app::HandOffBytes b = app::EncodeHandOffRecord(r);
  app::HandOffRecord again;
  if (!app::DecodeHandOffRecord(b.data(), b.size(), again)) std::abort();
  if (again.command != r.command || again.option != r.option || again.firstText != r.firstText ||
      again.wideTitle != r.wideTitle || again.secondText != r.secondText) {
    std::abort();
  }
  return 0;
}
