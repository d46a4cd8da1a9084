// File names made from outside text (addresses, page titles, dropped text):
// characters a file name must not hold become "_", and a name too long for
// the file system is cut at a character boundary with its extension kept.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

// The longest final name, in bytes, that still leaves room for the ".zv#" of
// the temporary file beside it.
inline constexpr size_t kMaxFileNameBytes = NAME_MAX - 4;

// A character that becomes "_" in a file name: a blank or \ / : * ? " < > |.
bool ForbiddenInFileName(char c);

// Replaces by "_": every blank, the characters U+00AE and U+2022 (whole
// UTF-8 sequences, so the rest of a name in any script stays intact), and
// \ / : * ? " < > |. A name of "." or ".." becomes "_". The result is cut
// with FitFileName.
std::string MakeSafeFileName(std::string_view name);

// Cuts a name longer than max bytes: the extension (from the last ".", when
// it is short enough to keep) stays, the part before it is cut so that no
// UTF-8 sequence is split. Shorter names are returned as they are.
std::string FitFileName(std::string_view name, size_t max = kMaxFileNameBytes);

// The length of the longest start of text, at most max bytes, that ends on a
// UTF-8 character boundary.
size_t Utf8PrefixLength(std::string_view text, size_t max);
