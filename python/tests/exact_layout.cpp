// affimap_exact: the command line's run through the library, printing the
// final layout to the last bit.
//
//     affimap_exact [affimap's options] DATAFILE
//
// takes affimap's options and makes the library call that affimap makes
// for them, then prints the layout twice: the report's "C" block as
// affimap prints it (%f, through the same formatting), which the tests
// compare with affimap's own output, and each co-ordinate as a C99 hex
// float ("X 0: 0x1.8p-1 ..."), which they compare with the Python module's
// array bit for bit.  It exists because the report shows six decimals.
#include <cstdio>
#include <string>

#include "affimap/affimap.h"
#include "out.h"
#include "runtext.h"
#include "options.h"

int main(int argc, char** argv) {
  RunSettings s;
  const ParsedOptions p = parse_options(argc, argv, s);
  if (p.action != OptionAction::run || p.pos >= argc || (s.mode != 1 && s.mode != 2)) {
    std::fprintf(stderr, "usage: affimap_exact -m1|-m2 [affimap's options] DATAFILE\n");
    return 2;
  }
  try {
    const auto mode = static_cast<affimap::Mode>(s.mode);
    affimap::DataFile file(argv[p.pos]);
    file.check(mode);
    const int dim = affimap::fit_dimension(file.n(), s.dim);
    affimap::Data data = file.read({});
    affimap::check_data(data, mode);
    affimap::FitOptions o = fit_options(s);
    o.dim = dim;
    const affimap::FitRun run = affimap::fit(std::move(data), o);
    const affimap::Result& r = run.result;
    out::init();
    runtext::matrix(out::put, "C", r.co_ords.data(), r.n, r.dim, 6, 0);
    out::flush();
    for (int i = 0; i < r.n; i++) {
      std::printf("X %d:", i);
      for (int k = 0; k < r.dim; k++) std::printf(" %a", r.co_ords[static_cast<std::size_t>(i) * r.dim + k]);
      std::printf("\n");
    }
    std::printf("aaa %a bbb %a correlation %a\n", r.aaa, r.bbb, r.correlation);
  } catch (const affimap::Error& e) {
    std::fputs(e.text("affimap").c_str(), stderr);
    return 1;
  }
  return 0;
}
