// Sizes and offsets of downloads are 64-bit: a file may hold up to 2^63 - 1
// bytes. The record file keeps its 32-bit "Size" and "TotalBytesReceived"
// values for every download that fits them, so lists stay readable by older
// builds; larger values go into "Size64" / "TotalBytesReceived64" beside them.
#pragma once

#include <cstdint>

// The size value that marks a body without a length (a chunked answer). It lies
// beyond the largest size, so no file can be mistaken for it.
constexpr uint64_t kSizeChunked = 0xFFFFFFFFFFFFFFF7ull;
// The largest size a download may have.
constexpr uint64_t kSizeMax = 0x7FFFFFFFFFFFFFFFull;
// Sizes from here up are not sizes of a file (the chunked marker among them).
constexpr uint64_t kSizeLimit = kSizeMax + 1;

// How the record file spells the chunked marker in its 32-bit "Size".
constexpr uint32_t kStoredSizeChunked = 0xFFFFFFF7u;
// What a 32-bit value holds when the real one is in its 64-bit companion.
constexpr uint32_t kStoredSizeWide = 0xFFFFFFFFu;
