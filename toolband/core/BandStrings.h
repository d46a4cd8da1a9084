// The tool band's own texts in English and German, looked up by the English
// identifier (string, tooltip or menu command) and the language.
#pragma once

#include <cstdint>
#include <string>

namespace toolband {

// The text of id for the language (1033 English, anything else German); ""
// when there is none. Tooltips are looked up by the button identifier, menu
// item texts by their command identifier.
const char* BandText(uint32_t englishId, bool german);

// "%d %s" of the video button: count and string 109 (one) or 110 (more);
// string 107 for none.
std::string VideoCaption(uint32_t count, bool german);

}  // namespace toolband
