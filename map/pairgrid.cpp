#include "pairgrid.h"

#include <algorithm>

namespace affimap {

std::vector<int> pair_blocks(int n) {
  // Enough blocks for a few threads to share unevenly, few enough that
  // each block's gradient buffer stays cheap to clear and fold.
  const std::size_t m = pair_count(n);
  const int nb = static_cast<int>(std::clamp<std::size_t>(m / 4096, 1, 32));
  std::vector<int> first{0};
  std::size_t done = 0;
  for (int i = 0; i < n - 1; i++) {
    done += static_cast<std::size_t>(n - 1 - i);
    if (static_cast<int>(first.size()) < nb && done * nb >= m * first.size()) first.push_back(i + 1);
  }
  if (first.back() != n) first.push_back(n);
  return first;
}

}  // namespace affimap
