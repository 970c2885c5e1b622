/*
 * Loads and checks one data file, then uses it for a 10-dimensional fit and for a map, printing
 * the correlation of each.
 */
#include <affimap/map.h>
#include <cstdio>

int main() {
  affimap::Data data = affimap::load_data("examples/digits500.txt", affimap::Mode::correlation);
  affimap::check_data(data, affimap::Mode::correlation);
  affimap::FitOptions options;  // affimap's defaults, but for these:
  options.dim = 10;
  options.method = affimap::FitMethod::lbfgs;
  const affimap::FitRun fit = affimap::fit(data, options);  // fit.result.co_ords: 500 x 10
  // Moving is allowed only because the fit above has finished with data.
  affimap::MapResult m = affimap::make_map(std::move(data), affimap::MapOptions{});  // m.map.co_ords: the map
  std::printf("10-D fit: correlation %.3f\n", fit.result.correlation);
  std::printf("%d items, correlation %.3f\n", m.n, m.map.result.correlation);
}
