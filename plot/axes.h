// The axes a layout is drawn or exported on: its own first co-ordinates,
// or its principal axes.
#pragma once
#include <vector>

namespace plot {

// The layout seen on k axes: k co-ordinates per item, and how much of the
// layout's spread those axes hold.
struct View {
  int k = 0;                    // co-ordinates per item
  bool principal = false;       // principal axes (else the layout's own)
  std::vector<double> coords;   // n rows of k co-ordinates
  double share = 0;             // share of the layout's variance on these
                                // k axes, 0 to 1; NaN when every item sits
                                // at one place
};

// The layout's own first k co-ordinates (k <= dim), as they are.
View firstaxes(const std::vector<double>& coords, int n, int dim, int k);

// The layout on its k principal axes (k <= dim): centred, then projected on
// the eigenvectors of its covariance with the k largest eigenvalues, the
// largest first.  Each axis points towards the item farthest from the
// centre along it (the first such item in item order on a tie), so the same
// layout gives the same picture whatever its orientation.  Axes beyond the
// layout's rank get co-ordinates near zero.  Throws affimap::Error (no
// file) when a co-ordinate would exceed the range of a double.
View principalaxes(const std::vector<double>& coords, int n, int dim, int k);

// Pearson correlation of the listing's log affinities with the logarithms
// of the items' distances on the first two co-ordinates of `view` (one
// when k is 1), over the pairs where both are finite; NaN when fewer than
// two such pairs exist or either has no spread.
double mapcorrelation(const View& view, int n, const std::vector<double>& logaff);

}  // namespace plot
