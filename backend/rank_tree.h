#pragma once
// The ordered map with positions under RankIndex: libstdc++'s order-statistic tree where it is
// there; elsewhere (libc++, the web build) SortedRankTree, a sorted vector with the few calls
// RankIndex makes. Those boards are one player's embedded world, so linear inserts are cheap
// enough there.
#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ringshot::services {

template <typename Key, typename Value>
class SortedRankTree {
 public:
  using Entry = std::pair<Key, Value>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  std::size_t size() const { return m_entries.size(); }
  const_iterator end() const { return m_entries.end(); }
  const_iterator find_by_order(std::size_t n) const {
    return n >= m_entries.size() ? m_entries.end()
                                 : m_entries.begin() + static_cast<std::ptrdiff_t>(n);
  }
  std::size_t order_of_key(const Key& key) const {
    return static_cast<std::size_t>(LowerBound(key) - m_entries.begin());
  }
  void insert(Entry entry) {
    auto at = LowerBound(entry.first);
    if (at != m_entries.end() && at->first == entry.first) return;  // keys are unique
    m_entries.insert(at, std::move(entry));
  }
  void erase(const Key& key) {
    auto at = LowerBound(key);
    if (at != m_entries.end() && at->first == key) m_entries.erase(at);
  }

 private:
  const_iterator LowerBound(const Key& key) const {
    return std::lower_bound(m_entries.begin(), m_entries.end(), key,
                            [](const Entry& e, const Key& k) { return e.first < k; });
  }
  std::vector<Entry> m_entries;
};

}  // namespace ringshot::services

#if __has_include(<ext/pb_ds/assoc_container.hpp>)
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

namespace ringshot::services {
template <typename Key, typename Value>
using RankTree = __gnu_pbds::tree<Key, Value, std::less<Key>, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;
}  // namespace ringshot::services

#else
namespace ringshot::services {
template <typename Key, typename Value>
using RankTree = SortedRankTree<Key, Value>;
}  // namespace ringshot::services
#endif
