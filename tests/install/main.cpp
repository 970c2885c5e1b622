#include <affimap/map.h>
#include <cstdio>

int main() {
  affimap::Data data = affimap::load_data("examples/digits500.txt", affimap::Mode::correlation);
  affimap::check_data(data, affimap::Mode::correlation);
  affimap::MapResult m = affimap::make_map(std::move(data), affimap::MapOptions{});
  std::printf("%d items, correlation %.3f\n", m.n, m.map.result.correlation);  // m.map.co_ords: the map
}
