#include "ui/categories/rules/CategoryOrder.h"

#include <map>
#include <set>

namespace {

struct Walk {
  std::multimap<uint32_t, uint32_t> children;  // parent -> child, table order kept
  std::set<uint32_t> placed;
  std::vector<CategoryPlace> out;

  // Iterative, so a deep chain in a damaged file cannot exhaust the stack.
  void From(uint32_t top, uint32_t shownParent) {
    struct Frame {
      uint32_t id, parent;
      int depth;
    };
    std::vector<Frame> stack{{top, shownParent, 0}};
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      if (!placed.insert(f.id).second) continue;
      out.push_back({f.id, f.parent, f.depth});
      auto [b, e] = children.equal_range(f.id);
      std::vector<uint32_t> kids;
      for (auto it = b; it != e; ++it) kids.push_back(it->second);
      // Pushed in reverse so they come off the stack in table order.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (!placed.count(*it)) stack.push_back({*it, f.id, f.depth + 1});
      }
    }
  }
};

}  // namespace

std::vector<CategoryPlace> OrderCategories(const std::vector<CategoryRecord>& all) {
  Walk w;
  std::set<uint32_t> known;
  for (const CategoryRecord& c : all) {
    if (c.CATEGORYID == kCategoryNone || c.CATEGORYID == kCategoryRoot) continue;
    // A second record with the same id is the same category: first one wins.
    if (!known.insert(c.CATEGORYID).second) continue;
    if (c.ParentID != c.CATEGORYID) w.children.emplace(c.ParentID, c.CATEGORYID);
  }
  auto [b, e] = w.children.equal_range(kCategoryRoot);
  std::vector<uint32_t> tops;
  for (auto it = b; it != e; ++it) tops.push_back(it->second);
  for (uint32_t id : tops) w.From(id, kCategoryRoot);
  // What the walk from the root did not reach: orphans and loops.
  for (const CategoryRecord& c : all) {
    if (c.CATEGORYID == kCategoryNone || c.CATEGORYID == kCategoryRoot) continue;
    if (!w.placed.count(c.CATEGORYID)) w.From(c.CATEGORYID, kCategoryRoot);
  }
  return w.out;
}
