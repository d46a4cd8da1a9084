// Percent coding of addresses: encoding before they are sent, decoding after
// they are taken from web pages, the decoder for addresses found in video pages,
// and the file name an address implies.
//
// Texts are byte strings (UTF-8 on this platform); every byte is coded on its
// own, so a UTF-8 letter becomes two or more "%XX" groups.
#pragma once

#include <string>
#include <string_view>

class CURLString {
 public:
  CURLString();
  explicit CURLString(std::string text);
  virtual ~CURLString();

  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  // The bytes Encode replaces, in order: "%=\"<>\\^[]`+$,@:;/!#?&'", the bytes 1..32,
  // then 124..255. Letters, digits and ( ) * - . _ { are never encoded.
  const std::string& EncodeSet() const { return encode_set_; }

  // Replaces every byte of the encode set by "%" and two upper-case hex digits.
  std::string Encode(std::string_view text) const;
  // The inverse of Encode: "%XX" with upper-case hex digits whose byte is in the
  // encode set becomes that byte. Lower-case forms and other codes stay. One pass
  // from left to right, so Decode(Encode(t)) == t and "%2541" gives "%41", not "A".
  std::string Decode(std::string_view text) const;
  // The lenient decoder for addresses copied out of page scripts: see the
  // comment at its definition.
  std::string Unescape(std::string_view text) const;
  // HTML entity fragments in addresses copied out of pages: "&amp;" becomes "&"
  // (parameters separated by a plain "&") and "&quot;" or a bare "quot;" becomes '"'.
  std::string CleanEntities(std::string_view text) const;

  // The same operations on the held text, replacing it.
  void EncodeText() { text_ = Encode(text_); }
  void DecodeText() { text_ = Decode(text_); }
  void UnescapeText() { text_ = Unescape(text_); }
  void CleanEntitiesText() { text_ = CleanEntities(text_); }

 private:
  std::string text_;
  std::string encode_set_;
  bool in_set_[256];
};

// The file name an address implies: "index.html" for an empty address, one
// ending in "/" or one with fewer than three "/"; otherwise the text after the
// last "/" of the address without its query ("?" on); an "mms://" address whose
// name has no "." gets ".asf". A name that would be empty, "." or ".." (which
// name no file of their own) is "index.html" too.
std::string FileNameFromUrl(std::string_view url);

// FileNameFromUrl decoded for people ("a%20b.bin" -> "a b.bin"), as long as
// the decoded name is still a plain name (no "/", no NUL, not "." or "..").
std::string DecodedFileNameFromUrl(std::string_view url);

// Percent-encodes the file-name part of an address (after its last "/" and
// before its query), for addresses typed or handed over with plain blanks.
// An address without "/" or ending in "/" is returned unchanged.
std::string EncodeUrlFileName(std::string_view url);

// Every "%XX" group (either letter case) becomes its byte; a "%" without two
// hex digits stays. For the parts of an address that name things on the
// server side of protocols that take no escapes (FTP paths, logins).
std::string DecodePercents(std::string_view text);
