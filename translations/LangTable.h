// Building blocks of a language module: the text table of one language and the
// exported lookup functions (see LangModule.h). Each language file holds one
// table of {id, text} pairs in any order and ends with ZV_LANG_MODULE(langid,
// table); the table is sorted while compiling and a repeated id stops the build.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "translations/LangModule.h"

namespace zv::lang {

struct Entry {
  uint32_t id;
  const char* text;
};

template <size_t N>
constexpr std::array<Entry, N> Sorted(const Entry (&table)[N]) {
  std::array<Entry, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = table[i];
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  return out;
}

template <size_t N>
constexpr bool Unique(const std::array<Entry, N>& sorted) {
  for (size_t i = 1; i < N; ++i) {
    if (sorted[i - 1].id == sorted[i].id) return false;
  }
  return true;
}

template <size_t N>
const char* Find(const std::array<Entry, N>& sorted, uint32_t id) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                             [](const Entry& e, uint32_t v) { return e.id < v; });
  return (it != sorted.end() && it->id == id) ? it->text : nullptr;
}

}  // namespace zv::lang

#define ZV_LANG_EXPORT extern "C" __attribute__((visibility("default")))

#define ZV_LANG_MODULE(langid, table)                                                    \
  namespace {                                                                            \
  constexpr auto kZvSortedTable = ::zv::lang::Sorted(table);                             \
  static_assert(::zv::lang::Unique(kZvSortedTable), "a text id is listed twice");        \
  }                                                                                      \
  ZV_LANG_EXPORT uint32_t GetLangID(void) { return (langid); }                           \
  ZV_LANG_EXPORT const char* ZvLangString(uint32_t id) {                                 \
    return ::zv::lang::Find(kZvSortedTable, id);                                         \
  }                                                                                      \
  ZV_LANG_EXPORT uint32_t ZvLangStringCount(void) {                                      \
    return static_cast<uint32_t>(kZvSortedTable.size());                                 \
  }                                                                                      \
  ZV_LANG_EXPORT uint32_t ZvLangStringIdAt(uint32_t index) {                             \
    return index < kZvSortedTable.size() ? kZvSortedTable[index].id : 0;                 \
  }
