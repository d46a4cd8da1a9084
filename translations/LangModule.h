// The plain C interface of a language module (Translations/*.so).
//
// A module is a shared object that holds the texts of one language. The program
// opens every "*.so" in its Translations folder, asks GetLangID which language the
// module carries, and looks texts up by their numeric id (translations/StringIds.h).
// Nothing else is exported, so modules built by anyone against this header work.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The 16-bit language id (LANGID) of the module's texts, e.g. 1033 for English
// (United States); 0 means "no language" and makes the program skip the module.
typedef uint32_t (*ZvGetLangIdFn)(void);

// The UTF-8 text of one id, or NULL when the module has no such text. The pointer
// stays valid while the module is loaded.
typedef const char* (*ZvLangStringFn)(uint32_t id);

// How many texts the module holds, and the id of the text at a position (0 to
// count - 1, ascending ids); lets tools compare modules without knowing the ids.
typedef uint32_t (*ZvLangStringCountFn)(void);
typedef uint32_t (*ZvLangStringIdAtFn)(uint32_t index);

#define ZV_LANG_SYM_GET_LANG_ID "GetLangID"
#define ZV_LANG_SYM_STRING "ZvLangString"
#define ZV_LANG_SYM_STRING_COUNT "ZvLangStringCount"
#define ZV_LANG_SYM_STRING_ID_AT "ZvLangStringIdAt"

#ifdef __cplusplus
}
#endif
