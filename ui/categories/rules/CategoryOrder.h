// The order in which the category tree shows the user's categories: the
// children of the root (category 1) first, each followed depth-first by its
// own children, in the order the category table gives them.
//
// The category file is outside input: a category whose parent chain never
// reaches the root (its parent was lost, or parents form a loop) is shown
// under the root instead of vanishing, and a category is placed only once, so
// a loop can never make the walk endless.
#pragma once

#include <cstdint>
#include <vector>

#include "downloadlist/DownloadRecord.h"

struct CategoryPlace {
  uint32_t id = 0;
  uint32_t parent = 0;  // the parent it is shown under (kCategoryRoot at the top)
  int depth = 0;        // 0 directly under the root
};

// all: every category record, in table order.
std::vector<CategoryPlace> OrderCategories(const std::vector<CategoryRecord>& all);
