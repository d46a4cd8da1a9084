#include "foundation/StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTableTest, ProviderFirstThenBuiltInEnglish) {
  SetStringProvider({});
  EXPECT_EQ(ZvString(kStrCategoryMusic), "Music");
  EXPECT_EQ(ZvString(kStrFolderMusic), "/Music");
  EXPECT_EQ(ZvString(99999), "");

  SetStringProvider([](uint32_t id) -> std::optional<std::string> {
    if (id == kStrCategoryMusic) return std::string("Musik");
    return std::nullopt;
  });
  EXPECT_EQ(ZvString(kStrCategoryMusic), "Musik");
  EXPECT_EQ(ZvString(kStrCategoryVideo), "Video");  // unknown to the module
  SetStringProvider({});
  EXPECT_EQ(ZvString(kStrCategoryMusic), "Music");
}

}  // namespace
