// The pairs (i, j), i < j, of n items in pair order (0,1), (0,2), ...,
// (n-2,n-1), and a fixed split of them into blocks of whole rows.  Passes
// over the pairs compute each block on any thread and fold the blocks'
// results in block order, so their sums have the same bits on any number
// of threads.
#pragma once
#include <cstddef>
#include <vector>

namespace affimap {

// Index of pair (i, j), i < j, in pair order.
inline std::size_t pair_index(int i, int j, int n) {
  const std::size_t ii = static_cast<std::size_t>(i);
  return ii * (2 * static_cast<std::size_t>(n) - ii - 1) / 2 + static_cast<std::size_t>(j - i - 1);
}

inline std::size_t pair_count(int n) { return static_cast<std::size_t>(n) * (n - 1) / 2; }

// Row bounds of the blocks: block b holds rows first[b] .. first[b+1]-1,
// with about as many pairs as every other.  The split depends on n alone.
std::vector<int> pair_blocks(int n);

}  // namespace affimap
