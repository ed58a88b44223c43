// The rank index's sorted-vector tree (the web build's, where libstdc++'s order-statistic tree is
// missing) against that tree, on the same random inserts and erasures.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "backend/rank_tree.h"

namespace {

TEST(CompatRankTree, SortedFormAnswersAsTheOrderStatisticTree) {
  using Key = std::pair<long, long>;
  ringshot::services::SortedRankTree<Key, std::string> sorted;
  ringshot::services::RankTree<Key, std::string> tree;  // libstdc++'s here
  std::mt19937 random(11);
  for (int step = 0; step < 3000; ++step) {
    const Key key{static_cast<long>(random() % 50), static_cast<long>(random() % 20)};
    if (random() % 3 == 0) {
      sorted.erase(key);
      tree.erase(key);
    } else {
      sorted.insert({key, std::to_string(step)});
      tree.insert({key, std::to_string(step)});
    }
    ASSERT_EQ(sorted.size(), tree.size());
    const Key probe{static_cast<long>(random() % 52) - 1, static_cast<long>(random() % 20)};
    ASSERT_EQ(sorted.order_of_key(probe), tree.order_of_key(probe));
    const std::size_t n = random() % (tree.size() + 2);
    auto a = sorted.find_by_order(n);
    auto b = tree.find_by_order(n);
    ASSERT_EQ(a == sorted.end(), b == tree.end());
    if (b != tree.end()) {
      ASSERT_EQ(a->first, b->first);
      ASSERT_EQ(a->second, b->second);
    }
  }
}

}  // namespace
