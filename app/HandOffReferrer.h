// The referrer of a handed-over address, for the programs that know it (the
// browser host). The record has no field for it, so it rides in the first text
// area behind the address's terminating zero: every reader of the record ends
// the address at that zero and never sees it, and a reader that wants it finds
// it there. It goes in only when address, referrer and both zeros fit the area;
// a referrer that does not fit is left out, never the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/HandOffRecord.h"

namespace app {

// Writes the referrer into an encoded record whose first text is narrow. 1 when
// written; 0 (record unchanged) when it does not fit or the text is wide.
int PutHandOffReferrer(HandOffBytes& bytes, const std::string& referrer);

// The referrer of a record read with DecodeHandOffRecord ("" when none).
std::string GetHandOffReferrer(const uint8_t* data, size_t size);

// The command-line option of ZelvoDM that carries the referrer ("/referrer:...").
extern const char kReferrerOption[];

}  // namespace app
