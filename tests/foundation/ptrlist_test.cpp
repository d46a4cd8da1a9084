/*
 * Tests a doubly linked list of untyped pointers. Most tests fill a list with addresses from one
 * shared array, change it, and compare the walk from the front, and often the one from the back,
 * with the expected order. Walking both ways matters because a removal can repair the forward
 * links and leave the backward ones wrong.
 */
#include "foundation/PtrList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Only the addresses are used. The list stores pointers and the tests never look at the values.
int items[8];

std::vector<void*> Walk(const PtrList& list) {
  std::vector<void*> out;
  for (PtrListNode* n = list.First(); n != nullptr; n = PtrList::Next(n)) out.push_back(PtrList::Value(n));
  return out;
}

// Follows the prev links directly, so it does not depend on the links that Walk uses.
std::vector<void*> WalkBack(const PtrList& list) {
  std::vector<void*> out;
  for (PtrListNode* n = list.Last(); n != nullptr; n = n->prev) out.push_back(n->ptr);
  return out;
}

// n must not exceed the 8 elements of items. A failed assertion leaves only this function, not the
// test that called it.
void Fill(PtrList& list, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(list.Append(&items[i]), 1);
}

}  // namespace

TEST(PtrList, AppendKeepsOrderBothWays) {
  PtrList list;
  Fill(list, 4);
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_EQ(Walk(list), (std::vector<void*>{&items[0], &items[1], &items[2], &items[3]}));
  EXPECT_EQ(WalkBack(list), (std::vector<void*>{&items[3], &items[2], &items[1], &items[0]}));
  EXPECT_EQ(PtrList::Next(list.Last()), nullptr);
}

TEST(PtrList, RemoveHeadUntilEmpty) {
  PtrList list;
  Fill(list, 3);
  EXPECT_EQ(list.RemoveHead(), &items[0]);
  EXPECT_EQ(list.RemoveHead(), &items[1]);
  EXPECT_EQ(list.RemoveHead(), &items[2]);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  // Usable again after being emptied.
  ASSERT_EQ(list.Append(&items[5]), 1);
  // With a single node both ends must be the same node, which shows that emptying the list reset
  // both of them.
  EXPECT_EQ(list.First(), list.Last());
}

TEST(PtrList, RemoveFirstOccurrenceAtEveryPosition) {
  struct Case {
    int remove;
    std::vector<int> left;
  };
  // The list is always 0, 1, 2, 1. Removing 1 gives 0, 2, 1, so only the earlier duplicate goes,
  // while 7 is not in the list and must leave it unchanged.
  const Case cases[] = {{0, {1, 2, 1}}, {1, {0, 2, 1}}, {2, {0, 1, 1}}, {7, {0, 1, 2, 1}}};
  for (const Case& c : cases) {
    PtrList list;
    for (int i : {0, 1, 2, 1}) ASSERT_EQ(list.Append(&items[i]), 1);
    EXPECT_EQ(list.Remove(&items[c.remove]), c.remove == 7 ? 0 : 1) << c.remove;
    std::vector<void*> want;
    for (int i : c.left) want.push_back(&items[i]);
    EXPECT_EQ(Walk(list), want) << c.remove;
    std::vector<void*> back(want.rbegin(), want.rend());
    EXPECT_EQ(WalkBack(list), back) << c.remove;
    EXPECT_EQ(list.Count(), want.size());
  }
}

TEST(PtrList, RemovingTheOnlyNodeEmptiesBothEnds) {
  PtrList list;
  Fill(list, 1);
  EXPECT_EQ(list.Remove(&items[0]), 1);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
  EXPECT_EQ(list.Remove(&items[0]), 0);
}

TEST(PtrList, AtWalksFromEitherEnd) {
  // The lengths cover a single node and both odd and even counts. Every valid index is tried, and
  // an index equal to the length gives null.
  for (int n : {1, 2, 5, 8}) {
    PtrList list;
    Fill(list, n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(list.At(i), &items[i]) << n << " " << i;
    EXPECT_EQ(list.At(n), nullptr);
  }
  PtrList empty;
  EXPECT_EQ(empty.At(0), nullptr);
}

// Since null can be a stored value, a null from At or RemoveHead does not prove that the position
// is missing or the list empty. Count tells the two apart.
TEST(PtrList, NullPointersAreStoredLikeOthers) {
  PtrList list;
  ASSERT_EQ(list.Append(nullptr), 1);
  ASSERT_EQ(list.Append(&items[1]), 1);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Remove(nullptr), 1);
  EXPECT_EQ(list.At(0), &items[1]);
}

TEST(PtrList, CopyFromReplacesAndSelfCopyKeeps) {
  PtrList a, b;
  Fill(a, 3);
  // The target starts with an element of its own, so a copy that appended instead of replacing
  // would give four entries.
  ASSERT_EQ(b.Append(&items[7]), 1);
  EXPECT_EQ(b.CopyFrom(a), 1);
  EXPECT_EQ(Walk(b), Walk(a));
  EXPECT_EQ(b.Count(), 3u);
  // The copy is independent of its source.
  a.Clear();
  EXPECT_EQ(b.Count(), 3u);
  EXPECT_EQ(WalkBack(b), (std::vector<void*>{&items[2], &items[1], &items[0]}));

  // A copy that cleared the target before reading the source would empty the list here.
  EXPECT_EQ(b.CopyFrom(b), 1);
  EXPECT_EQ(Walk(b), (std::vector<void*>{&items[0], &items[1], &items[2]}));
}
