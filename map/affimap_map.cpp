// affimap-map: from a data file to a 2-D map in one run (affimap/map.h):
// a fit in more dimensions, its principal axes, a fit in 2 dimensions from
// there, and the picture.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "affimap/stages.h"
#include "affimap/map.h"
#include "axes.h"
#include "files.h"
#include "format.h"
#include "out.h"
#include "groups.h"
#include "io.h"
#include "environment.h"
#include "options.h"
#include "report.h"
#include "outputset.h"
#include "htmlmap.h"
#include "png.h"
#include "runtext.h"
#include "svgmap.h"
#include "table.h"
#include "text.h"
#include "watch.h"

#ifndef AFFIMAP_VERSION
// Taken only when the build passes no AFFIMAP_VERSION of its own; --version then prints
// "affimap-map unknown".
#define AFFIMAP_VERSION "unknown"
#endif

namespace {

// Goes to standard output with status 0 for --help, but to standard error with status 1 when the
// program is started without arguments. The defaults named here are written out again in Options
// (0.01, 20) and in fitoptions (50000, 0.1, 0), so a changed default has to be changed in both
// places.
const char* const kUsage =
    "Usage: affimap-map [OPTION]... DATAFILE\n"
    "Draw a 2-D map of the items of DATAFILE as an SVG or PNG picture or a web\n"
    "page.  The pair affinities and the exponent are affimap's own; the map\n"
    "starts from their classical scaling (or the principal axes of a fit in\n"
    "--via dimensions) and is fitted in 2 dimensions by --flat.  A summary\n"
    "goes to standard error.\n"
    "\n"
    "Map options:\n"
    "  --flat=FIT      neighbours (default): the layout whose log distances\n"
    "                  correlate best with the log affinities, then one that\n"
    "                  also keeps each item's nearest neighbours, holding on to\n"
    "                  that correlation; correlation: the first alone; force:\n"
    "                  affimap's own force fit in 2 dimensions from the\n"
    "                  principal axes of the --via fit, bit for bit\n"
    "  --corr-weight=X weight of the correlation beside the neighbours, per\n"
    "                  item (default 0.01; more keeps distances, less keeps\n"
    "                  neighbourhoods)\n"
    "  --perplexity=X  effective number of neighbours of each item (default\n"
    "                  20; at most (N-1)/3 is used)\n"
    "  --via=D         start from the principal axes of a fit in D dimensions,\n"
    "                  2 or more, at most N-1 (default: none, but 10 with\n"
    "                  --flat=force)\n"
    "\n"
    "Fit options, as affimap takes them (the value directly after the letter):\n"
    "  -m1 ... -m5     mode: 1 correlation, 2 square, 3 ready-made affinities,\n"
    "                  4 measurements (1 / Euclidean distance of two rows),\n"
    "                  5 distances (an N x N matrix); required\n"
    "  --scale=RULE    measurement mode: standard (default) standardises each\n"
    "                  column; none keeps the raw units\n"
    "  -g              square mode: a second phase without the zero-count\n"
    "                  pairs, in both fits\n"
    "  --zeros=RULE    square mode's pairs of affinity 0: leave-out leaves\n"
    "                  them out of both fits (the default here); refuse\n"
    "                  ends the run at the first, as affimap does by default\n"
    "  -bX             exponent: negative derives it from the affinities, any\n"
    "                  other value fixes it at 4 (default: derived)\n"
    "  -rK             seed of the --via fit's random start (default 0)\n"
    "  -aX, -sX, -iK   step-size factor, momentum and step limit of every\n"
    "                  phase of the force fits (defaults 0.1, 0, 50000)\n"
    "  --settle=REL[,W]  end a phase once its force has changed by less than\n"
    "                  REL over W steps (default: 1e-4,100 in a fit that goes\n"
    "                  on through climbs, else off; given, both fits)\n"
    "  --fit=METHOD    the first fit, when it goes on through climbs: lbfgs\n"
    "                  (default), the accelerated fit, or step, the force steps\n"
    "  --climbs=RULE[,RULE]  end: a phase ends at its first climbing step;\n"
    "                  continue: it goes on through them.  One rule for both\n"
    "                  force fits or one each (default: continue,end)\n"
    "\n"
    "Drawing options, as affimap-plot takes them:\n"
    "  -l, --lines=K   draw lines between the K pairs of highest affinity\n"
    "      --labels=WHICH  auto (default), all or none\n"
    "  -w, --width=PIXELS  width of the picture, 240 to 20000 (default 720)\n"
    "  -t, --title=TEXT    title of the map\n"
    "      --groups=FILE   colour the points by group: one group name per\n"
    "                      item, or a CSV with \"label\" and \"group\" columns\n"
    "      --group-by=REGEX  an item's group is the first capture group of\n"
    "                      REGEX in its label\n"
    "\n"
    "Output:\n"
    "  -o, --output=FILE   the map (default: standard output, never a terminal):\n"
    "                      FILE.svg (or a name without extension) an SVG\n"
    "                      picture, FILE.png a PNG picture, FILE.html one\n"
    "                      self-contained interactive page (pan, zoom,\n"
    "                      search, a click for an item's strongest partners)\n"
    "      --dpi=N         the PNG's resolution, 24 to 1200 dots per inch\n"
    "                      (default 96: one pixel of the SVG map per pixel)\n"
    "      --csv=FILE      the map's co-ordinates as CSV (affimap-plot --format=csv)\n"
    "      --layout=FILE   every co-ordinate of the --via fit's layout, on its\n"
    "                      principal axes, as CSV (needs --via)\n"
    "      --keep=DIR      --flat=force: keep both fits' whole reports\n"
    "                      (DIR/high.out, DIR/map.out), the start layout\n"
    "                      (DIR/start.txt) and the commands that reproduce\n"
    "                      them (DIR/commands.sh)\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Examples:\n"
    "  affimap-map -m2 -g -l 30 -o words.svg examples/gpl3-words.txt\n"
    "  affimap-map -m1 --group-by='^d(\\d)' -o digits.svg examples/digits500.txt\n"
    "  affimap-map -m4 --group-by='^(c\\d)' -o wines.svg wines.txt\n"
    "  affimap-map -m1 --group-by='^d(\\d)' --dpi=192 -o digits.png examples/digits500.txt\n"
    "  affimap-map -m1 --group-by='^d(\\d)' -o digits.html examples/digits500.txt\n"
    "\n"
    "Exit status: 0 when every output is written, 1 on any error.  An output\n"
    "file is written whole or not at all.\n"
    "Full manual: man affimap-map\n";

// What parseoptions makes of the command line; the rest of the program only reads it. The *_given
// flags tell a value the user typed from an equal default, which mapoptions needs in order to
// leave the library's own rule alone when nothing was said. The char pointers point into argv and
// own nothing.
struct Options {
  RunSettings fit;
  // The whole argument, "-b" included, so that commands.sh can repeat it as typed; null means the
  // exponent's rule stays the library's.
  const char* btext = nullptr;  // the -b argument
  bool zeros_given = false;      // --zeros (else leave-out in square mode)
  bool settle_given = false;
  bool fit_given = false;  // --fit (else the first fit by lbfgs when it goes on through climbs)
  int climbs_given = 0;  // rules given: 0, 1 or 2
  // Index 0 is the first fit, index 1 the 2-D fit; mapoptions walks its two stages in the same
  // order.
  affimap::Climbs climbs[2] = {affimap::Climbs::continue_on, affimap::Climbs::end};
  // 0 stands for no --via, as the option itself accepts nothing below 2.
  int via = 0;
  affimap::FlatFit flat = affimap::FlatFit::neighbours;
  double corr_weight = 0.01;
  double perplexity = 20.0;
  plot::SvgOptions svg;
  bool png = false;   // -o FILE.png
  bool html = false;  // -o FILE.html
  int dpi = plot::kSvgDpi;
  bool dpigiven = false;
  const char* groupsfile = nullptr;
  const char* groupby = nullptr;
  // Compiled while the options are parsed, so a bad pattern ends the run as a usage error before
  // the data is opened.
  plot::GroupRegex groupre;
  // An empty string means the option was not given, which is why drawoption refuses an empty name
  // for these four.
  std::string output, csv, layout, keep;
  const char* datafile = nullptr;
  // The drawing options as affimap-plot takes them, for commands.sh.
  std::vector<std::string> drawing;
};

// For mistakes on the command line only. It leaves at once and does not touch the progress
// display, which run starts after parsing; errors from then on go through die.
[[noreturn]] void usageerror(const std::string& message) {
  std::fprintf(stderr, "affimap-map: %s\nTry 'affimap-map --help' for more information.\n", message.c_str());
  std::exit(1);
}

// Warning lines of the fit's library in this program's voice: they start
// "affimap-map:", and the advice after an early end names this program's
// remedy.
std::string own_voice(const std::string& text) {
  std::string out;
  std::size_t from = 0;
  // Works line by line and puts a newline after each, so text without a final newline gains one:
  // "a\nb" comes out as "a\nb\n". Empty text stays empty.
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    from = end + 1;
    // 9 is the length of "affimap: ". Only the start of a line is replaced; the name further along
    // in a message is left as it is.
    if (line.rfind("affimap: ", 0) == 0) line = "affimap-map: " + line.substr(9);
    // This has to match the library's wording letter for letter. If that wording changes, the
    // search finds nothing and the line passes through with the old advice.
    const std::string advice = "(try --climbs=continue, or a higher -d and a 2-D fit started from its drawing)";
    const std::size_t at = line.find(advice);
    if (at != std::string::npos)
      line.replace(at, advice.size(), "(try --climbs=continue for that fit, or the default --flat=neighbours)");
    out += line + "\n";
  }
  return out;
}

// Ends the run with `text`, whole lines in this program's voice.
[[noreturn]] void die(const std::string& text) {
  // The display writes to standard error too, so it is stopped before the message is printed
  // there.
  watch::stop();
  std::fputs(text.c_str(), stderr);
  std::exit(1);
}

// An error in this program's voice; the bare status lines that affimap
// prints beside some messages ("No mode", "Cannot read data dimension",
// ...) are left out: the message says it all.
[[noreturn]] void failed(const affimap::Error& e) { die(e.text("affimap-map", false)); }

// A whole-argument decimal number within [lo, hi], as affimap-plot takes it.
long numberarg(const char* text, long lo, long hi, const char* what) {
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so an old value would make a
  // good number look bad.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Refuses, in turn, text with no digits (also the empty string), trailing characters as in
  // "10x", overflow, and values outside the range; both ends of the range are allowed.
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi)
    usageerror(std::string("invalid ") + what + " '" + text + "' (" + std::to_string(lo) + " to " +
               std::to_string(hi) + ")");
  return v;
}

// --climbs=RULE[,RULE].
void climbsarg(const char* text, Options& o) {
  const std::string v = text;
  const std::size_t comma = v.find(',');
  // Split at the first comma only. "end,end,end" gives the second part "end,end" and "end," gives
  // an empty one; neither is a rule, so both are refused below.
  const std::string parts[2] = {v.substr(0, comma), comma == std::string::npos ? "" : v.substr(comma + 1)};
  const int count = comma == std::string::npos ? 1 : 2;
  for (int k = 0; k < count; k++) {
    if (parts[k] == "end")
      o.climbs[k] = affimap::Climbs::end;
    else if (parts[k] == "continue")
      o.climbs[k] = affimap::Climbs::continue_on;
    else
      usageerror("option --climbs: '" + escaped(text) +
                 "' is neither end nor continue, nor two of them, one for each fit (as in --climbs=continue,end)");
  }
  // A single rule holds for both fits: "--climbs=end" turns the default pair continue,end into
  // end,end.
  if (count == 1) o.climbs[1] = o.climbs[0];
  o.climbs_given = count;
}

// The picture that -o's extension names: .svg (or none) an SVG picture,
// .png a PNG one; any other extension would misname the map and is refused.
void pictureformat(Options& o) {
  const std::size_t slash = o.output.rfind('/');
  const std::size_t dot = o.output.rfind('.');
  // A dot counts only after the last slash: "out.d/map" has no extension and becomes SVG, while
  // "map." has an empty one and is refused.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string ext = o.output.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char. "MAP.PNG" is thus taken as png.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != "svg" && ext != "png" && ext != "html" && ext != "htm")
      usageerror("-o " + escaped(o.output.c_str()) + ": the map is drawn as SVG (.svg), PNG (.png) or a web page "
                 "(.html), which a ." + escaped(ext.c_str()) + " file would misname: name it .svg, .png or .html");
    o.png = ext == "png";
    o.html = ext == "html" || ext == "htm";
  }
  // Checked here and not when --dpi is read, since -o may come later on the command line.
  if (o.dpigiven && !o.png) usageerror("--dpi sets the resolution of a PNG picture: name the output .png");
  // The width in pixels grows with the resolution: at 96 dpi for the SVG, a map 720 wide drawn at
  // 192 dpi is 720 * 192 / 96 = 1440 pixels wide. The double keeps the fraction that integer
  // division would drop before the comparison.
  if (o.png && o.svg.width * static_cast<double>(o.dpi) / plot::kSvgDpi > plot::kMaxPngSide)
    usageerror("a PNG " + std::to_string(o.svg.width) + " pixels wide at " + std::to_string(o.dpi) +
               " dpi would be wider than " + std::to_string(plot::kMaxPngSide) + " pixels: lower --dpi or --width");
}

// The drawing and output options: the value attached ("-l10",
// "--lines=10") or the next argument ("-l 10", "--lines 10").  Returns
// false when arg is none of them.
bool drawoption(int argc, char** argv, int* pos, Options& o) {
  // Every option here takes a value; letter 0 marks one without a short form. Each name needs its
  // own branch further down, because the last else takes whatever is left as --climbs.
  static const struct {
    char letter;
    const char* name;
  } kTaking[] = {{'l', "lines"},  {0, "labels"}, {'w', "width"},  {'t', "title"}, {0, "groups"},
                 {0, "group-by"}, {'o', "output"}, {0, "csv"}, {0, "layout"}, {0, "keep"}, {0, "via"}, {0, "climbs"},
                 {0, "flat"}, {0, "corr-weight"}, {0, "perplexity"}, {0, "dpi"}};
  // The caller has made sure that arg starts with '-' and has at least one more character.
  const char* arg = argv[*pos];
  const char* name = nullptr;
  const char* value = nullptr;
  for (const auto& t : kTaking) {
    if (arg[1] != '-' && t.letter != 0 && arg[1] == t.letter) {
      name = t.name;
      // "-l10" gives "10". An equals sign is not skipped in the short form, so "-l=10" gives
      // "=10", which numberarg refuses.
      value = arg[2] != '\0' ? arg + 2 : nullptr;
      break;
    }
    const std::size_t len = std::strlen(t.name);
    // The name must end at the end of the argument or at '=', so "--linesx" does not pass for
    // --lines and abbreviations are not accepted.
    if (arg[1] == '-' && std::strncmp(arg + 2, t.name, len) == 0 && (arg[2 + len] == '\0' || arg[2 + len] == '=')) {
      name = t.name;
      // With "--title=" the value is an empty string and not null, so the next argument is not
      // swallowed as the title.
      value = arg[2 + len] == '=' ? arg + 3 + len : nullptr;
      break;
    }
  }
  if (name == nullptr) return false;
  if (value == nullptr) {
    if (*pos + 1 >= argc) usageerror(std::string("option '") + arg + "' needs a value");
    // Moves the caller's position as well, so that its loop does not read the value again as an
    // option. The value may itself start with '-', as in "-o -".
    value = argv[++*pos];
  }
  const std::string n = name;
  // Kept in the long form with the value attached, whatever was typed: "-l 10" is stored as
  // "--lines=10". A single word per option is easy to quote in commands.sh.
  if (n == "lines" || n == "labels" || n == "width" || n == "title" || n == "groups" || n == "group-by")
    o.drawing.push_back("--" + n + "=" + value);
  if (n == "lines") {
    o.svg.lines = numberarg(value, 0, 2000000000L, "number of lines");
  } else if (n == "labels") {
    static const char* const kNames[] = {"auto", "all", "none"};
    int i = 0;
    while (i < 3 && std::strcmp(value, kNames[i]) != 0) i++;
    if (i == 3) usageerror(std::string("invalid labels '") + value + "' (auto, all or none)");
    // The position in kNames is cast straight to the enum, so the names have to stay in the order
    // of plot::LabelMode.
    o.svg.labels = static_cast<plot::LabelMode>(i);
  } else if (n == "width") {
    o.svg.width = static_cast<int>(numberarg(value, 240, 20000, "width"));
  } else if (n == "title") {
    o.svg.title = value;
  } else if (n == "groups") {
    o.groupsfile = value;
  } else if (n == "group-by") {
    o.groupby = value;
    try {
      o.groupre = plot::groupregex(value);
    } catch (const affimap::Error& e) {
      // The pattern is part of the command line, so its error is reported like any other bad
      // option, with the hint to --help.
      usageerror(e.message());
    }
  } else if (n == "dpi") {
    o.dpi = static_cast<int>(numberarg(value, plot::kMinDpi, plot::kMaxDpi, "resolution (--dpi)"));
    o.dpigiven = true;
  } else if (n == "output" || n == "csv" || n == "layout" || n == "keep") {
    if (*value == '\0') usageerror("option '--" + n + "' needs a file name");
    (n == "output" ? o.output : n == "csv" ? o.csv : n == "layout" ? o.layout : o.keep) = value;
  } else if (n == "via") {
    // The upper limit here is only a rough one; load checks the value against the number of items
    // once that is known.
    o.via = static_cast<int>(numberarg(value, 2, 1000000, "number of dimensions for --via"));
  } else if (n == "flat") {
    const std::string v = value;
    if (v == "neighbours") o.flat = affimap::FlatFit::neighbours;
    else if (v == "correlation") o.flat = affimap::FlatFit::correlation;
    else if (v == "force") o.flat = affimap::FlatFit::force;
    else usageerror("option --flat: '" + escaped(value) + "' is not neighbours, correlation or force");
  } else if (n == "corr-weight" || n == "perplexity") {
    // The weight may be 0, but the perplexity starts at 1. Both share the upper limit of 1000000.
    const double lo = n == "corr-weight" ? 0.0 : 1.0;
    char* end = nullptr;
    const double v = std::strtod(value, &end);
    // strtod accepts "nan" and "inf". A NaN would slip through both comparisons, as each is false
    // for it, so isfinite has to catch it.
    if (end == value || *end != '\0' || !std::isfinite(v) || v < lo || v > 1e6)
      usageerror("invalid --" + n + " '" + escaped(value) + "' (a number from " + (lo == 0.0 ? "0" : "1") +
                 " to 1000000)");
    (n == "corr-weight" ? o.corr_weight : o.perplexity) = v;
  } else {
    // Only "climbs" is left of the names in kTaking.
    climbsarg(value, o);
  }
  return true;
}

// Reads the arguments from left to right, offering each first to the fit options and then to the
// drawing options, and checks combinations once all are read, because their order is free. Errors
// and --help or --version end the program from here, at the first one met.
Options parseoptions(int argc, char** argv) {
  Options o;
  bool more = true;  // options are still read: "--" ends them
  for (int pos = 1; pos < argc; pos++) {
    const char* arg = argv[pos];
    // A lone "-" counts as the data file (standard input), and after "--" so does a name that
    // starts with a dash.
    if (!more || arg[0] != '-' || arg[1] == '\0') {
      if (o.datafile != nullptr) usageerror("too many arguments: one DATAFILE only");
      o.datafile = arg;
      continue;
    }
    if (std::strcmp(arg, "--") == 0) {
      more = false;
      continue;
    }
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (std::strcmp(arg, "-V") == 0 || std::strcmp(arg, "--version") == 0) {
      std::printf("affimap-map %s\n", AFFIMAP_VERSION);
      std::exit(0);
    }
    ParsedOptions p;
    // Comes before drawoption, so an argument that fit_option claims never reaches the drawing
    // options. Both the refusal of a bad value and its acceptance come back as true, hence the
    // look at p.action.
    if (fit_option(arg, o.fit, p)) {
      if (p.action == OptionAction::error) usageerror(p.error);
      if (arg[1] == 'b') o.btext = arg;
      // Notes which options were typed; the values themselves are already in o.fit.
      if (std::strncmp(arg, "--zeros", 7) == 0 && (arg[7] == '\0' || arg[7] == '='))
        o.zeros_given = true;
      else if (std::strncmp(arg, "--settle", 8) == 0)
        o.settle_given = true;
      else if (std::strncmp(arg, "--fit", 5) == 0)
        o.fit_given = true;
      continue;
    }
    if (drawoption(argc, argv, &pos, o)) continue;
    // affimap's own -d and -c make no sense here, as this program sets both itself for the 2-D
    // fit; they get an answer of their own in place of the general one.
    if (arg[1] == 'd' || arg[1] == 'c')
      usageerror(std::string("unknown option '-") + arg[1] +
                 "': the map has 2 dimensions and starts from the first fit (--via=D sets that fit's)");
    if (arg[1] == '-') {
      // Only the name is shown: "--colour=red" is reported as '--colour'.
      const char* eq = std::strchr(arg, '=');
      usageerror("unknown option '" + escaped(std::string(arg, eq ? eq - arg : std::strlen(arg)).c_str()) + "'");
    }
    usageerror(std::string("unknown option '-") + arg[1] + "'");
  }
  if (o.groupsfile && o.groupby) usageerror("--groups and --group-by cannot both be given");
  pictureformat(o);
  // Only the force route has two affimap reports to keep; makeoutputs fills the four files under
  // the same condition.
  if (!o.keep.empty() && o.flat != affimap::FlatFit::force)
    usageerror("--keep keeps the reports of affimap's force fits: it needs --flat=force");
  // --flat=force passes without --via, because that route has a first fit anyway, in 10 dimensions
  // by default.
  if (!o.layout.empty() && o.via == 0 && o.flat != affimap::FlatFit::force)
    usageerror("--layout exports the layout of the --via fit: give --via=D (10 is a good start)");
  return o;
}

// AFFIMAP_THREADS and AFFIMAP_KERNELS, read as affimap reads them.
void environment(affimap::MapOptions& m) {
  // Called from mapoptions, before the data is read, so a bad variable ends the run early.
  try {
    m.threads = env::threads();
    m.kernels = env::kernels();
  } catch (const affimap::Error& e) {
    failed(e);
  }
}

// Starts from the library's defaults for the map and writes over them only what the options
// decide. Copying all of the fit options blindly would replace rules that differ here, such as the
// exponent's or the settle rule of each stage.
affimap::MapOptions mapoptions(const Options& o) {
  // The fit options as affimap takes them; the route's own defaults where
  // affimap-map's differ (the exponent's rule, the zeros, each fit's climbs).
  const affimap::FitOptions f = fit_options(o.fit);
  affimap::MapOptions m;
  m.mode = f.mode;
  m.via = o.via;
  m.flat = o.flat;
  m.corr_weight = o.corr_weight;
  m.perplexity = o.perplexity;
  m.standardise = f.standardise;
  // True without --fit and for --fit=lbfgs, false for --fit=step.
  m.accelerated = !o.fit_given || f.method == affimap::FitMethod::lbfgs;
  if (o.btext != nullptr) m.exponent = f.exponent;
  // f.zeros holds affimap's own default when --zeros is absent, and that refuses such pairs; it is
  // therefore used only when the option was typed.
  m.zeros = o.zeros_given ? f.zeros : affimap::Zeros::leave_out;
  m.seed = f.start.seed;
  // Same order as o.climbs, so that index k means the same fit in both.
  affimap::StageRules* stages[2] = {&m.high, &m.map};
  for (int k = 0; k < 2; k++) {
    // Each stage keeps its own settle rule unless --settle gives one.
    affimap::PhaseRules& r = stages[k]->phase;
    // A copy, taken before the next line overwrites r; with a reference the stage's own settle
    // rule would be lost.
    const affimap::PhaseRules own = r;
    r = f.phase;
    if (!o.settle_given) {
      r.settle = own.settle;
      r.settle_window = own.settle_window;
    }
    // Comes after the assignment of f.phase, which would otherwise undo it.
    r.climbs = o.climbs[k];
    stages[k]->second_phase = f.second_phase;
  }
  environment(m);
  return m;
}

// The run's stages on the display, when standard error is a terminal.
struct Progress : affimap::MapObserver {
  affimap::Mode mode = affimap::Mode::correlation;
  void part(affimap::MapPart p, int dim) override {
    watch::leave();
    switch (p) {
      case affimap::MapPart::affinities:
        // The first stage is shown as correlations in mode 1 and as smoothing in every other mode.
        watch::enter(mode == affimap::Mode::correlation ? watch::Stage::correlations : watch::Stage::smoothing);
        break;
      case affimap::MapPart::exponent: watch::enter(watch::Stage::exponent); break;
      case affimap::MapPart::high:
      case affimap::MapPart::map: watch::context(strformat("%d-D fit, ", dim)); break;
    }
  }
  void begin(int phase) override { watch::enter(watch::Stage::phase, phase); }
  void stepped(int, int step, const affimap::Step& r) override { watch::step(step, r.force); }
  void end(const affimap::PhaseEnd&) override { watch::leave(); }
};

void warn(const std::string& lines) {
  // Clears the display's line first, so that the warning does not run into it. The function is
  // handed to the library as a callback and is also called directly by makeoutputs.
  watch::erase();
  std::fputs(own_voice(lines).c_str(), stderr);
}

// The data file, read and checked as affimap reads it.
affimap::Data load(const Options& o) {
  // The mode comes first, as the cast below turns its number straight into the enum and the checks
  // on the file depend on it.
  check_mode(o.fit);
  if (o.datafile == nullptr)
    throw affimap::Error("no data file given: name it after the options, or write - to read standard input");
  const affimap::Mode mode = static_cast<affimap::Mode>(o.fit.mode);
  affimap::DataFile file(o.datafile);
  file.check(mode);
  // Compares --via with the number of items before the rest of the data is read, so that an
  // impossible dimension does not cost a long read.
  affimap::fit_dimension(file.n(), o.via);
  affimap::Data data = file.read(warn);
  affimap::check_data(data, mode, warn);
  return data;
}

std::string dataname(const char* path) { return std::strcmp(path, "-") == 0 ? "(standard input)" : path; }

// The groups of --groups or --group-by, for the data's labels; read before
// the fits, so that a bad file fails fast.
plot::Groups readgroups(const Options& o, const std::vector<std::string>& labels) {
  // One of the two options must be given, which run checks; parseoptions has ruled out both at
  // once, so the order of the tests does not matter.
  if (o.groupby) return plot::groupsbylabel(o.groupre, o.groupby, labels, dataname(o.datafile));
  if (std::strcmp(o.groupsfile, "-") == 0) return plot::readgroups(std::cin, "(standard input)", labels);
  std::ifstream in(o.groupsfile, std::ios::binary);
  // errno is read right after the failed open, before another call can change it.
  if (!in) throw affimap::Error::in(o.groupsfile, 0, std::string("cannot open: ") + std::strerror(errno));
  return plot::readgroups(in, o.groupsfile, labels);
}

// A fit's report as affimap-plot reads it.
plot::Result readreport(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  return plot::readresult(in, name);
}

// Every output as finished text or bytes in memory. Nothing is written until all of them exist, so
// a failure while drawing leaves the files on disk as they were.
struct Outputs {
  // svg also carries the web page when -o names an .html file.
  std::string svg, csv, layout;  // svg: the picture, SVG or PNG
  // run pairs these with its list of names by index, so the two orders must stay the same.
  std::string files[4];  // --keep: high.out, start.txt, map.out, commands.sh
};

// A shell word for commands.sh: as it is when it holds nothing the shell
// treats specially.
std::string quoted(const std::string& s) {
  // The empty string has to be quoted too, or the shell would drop the argument altogether.
  if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=,+:") ==
                        std::string::npos)
    return s;
  std::string q = "'";
  // A single quote cannot stand inside single quotes: the string is closed, an escaped quote
  // added, and a new string opened. "it's" becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The affimap options that a stage's rules stand for; leave_out: pairs of
// affinity 0 were left out (affimap refuses them unless told).
std::string fitoptions(const Options& o, const affimap::MapOptions& m, const affimap::StageRules& r, bool leave_out,
                       bool fast = false) {
  // From here on an option is written only when it differs from affimap's default, so the numbers
  // compared below must be those defaults.
  std::string s = strformat("-m%d", o.fit.mode);
  if (r.second_phase) s += " -g";
  // Square mode alone has the option, so a count of zero pairs in another mode adds nothing.
  if (leave_out && o.fit.mode == 2) s += " --zeros=leave-out";
  if (o.fit.raw_units) s += " --scale=none";
  if (m.exponent != affimap::ExponentRule::automatic) s += " " + quoted(o.btext);
  if (m.seed != 0) s += strformat(" -r%d", m.seed);
  if (r.phase.iterations != 50000) s += strformat(" -i%d", r.phase.iterations);
  // 17 significant digits are enough to read back exactly the same double: 0.3 is written as
  // 0.29999999999999999. Fewer could change the last bits and with them the result.
  if (r.phase.alphafactor != 0.1) s += strformat(" -a%.17g", r.phase.alphafactor);
  if (r.phase.momentum != 0.0) s += strformat(" -s%.17g", r.phase.momentum);
  // The accelerated fit's command ends here, without the settle and climbs rules of the force
  // steps.
  if (fast) return s + " --fit=lbfgs";
  if (r.phase.settle > 0.0) s += strformat(" --settle=%.17g,%d", r.phase.settle, r.phase.settle_window);
  if (r.phase.climbs == affimap::Climbs::continue_on) s += " --climbs=continue";
  return s;
}

// Writes the script for --keep. Each command reads what the one before it wrote: high.out gives
// start.txt, that starts the second fit, and its map.out is drawn. Paths go through quoted, as
// they may hold blanks.
std::string commands(const Options& o, const affimap::MapOptions& m, const affimap::MapResult& r,
                     const std::string& dir) {
  // Taken from the result and not from the options: the switch is added only when the run really
  // met pairs of affinity 0.
  const bool leave_out = r.zeros.zeros > 0;
  const std::string data = quoted(o.datafile);
  std::string draw;
  for (const std::string& a : o.drawing) draw += quoted(a) + " ";
  // affimap-plot writes a PNG when -o names one.
  if (o.dpigiven) draw += "--dpi=" + std::to_string(o.dpi) + " ";
  // A PNG or a page needs -o, since its extension selects the format; an SVG is redirected, to
  // map.svg when this run wrote to standard output.
  const std::string picture = o.png || o.html ? " -o " + quoted(o.output)
                                    : " > " + quoted(o.output.empty() || o.output == "-" ? "map.svg" : o.output);
  return "#!/bin/sh\n"
         "# The four commands whose results affimap-map gave, bit for bit.\n"
         "affimap " + fitoptions(o, m, m.high, leave_out, r.high.accelerated) + strformat(" -d%d ", r.high.dim) + data + " > " + quoted(dir + "/high.out") +
         "\naffimap-plot --format=coords " + quoted(dir + "/high.out") + " " + data + " > " +
         quoted(dir + "/start.txt") + "\naffimap " + fitoptions(o, m, m.map, leave_out) + " -d2 -c " +
         quoted(dir + "/start.txt") + " " + data + " > " + quoted(dir + "/map.out") + "\naffimap-plot " + draw +
         quoted(dir + "/map.out") + " " + data + picture + "\n";
}

// For modes 1 to 5 only: mode 1 gives kNames[0], "correlation". Any other number would read
// outside the array.
const char* modename(int mode) {
  static const char* const kNames[] = {"correlation", "square", "affinities", "measurements", "distances"};
  return kNames[mode - 1];
}

// The picture's account of a map fitted here rather than by affimap: the
// law it follows in the model line's form, and its exact co-ordinates.
plot::Result flatresult(const Options& o, const affimap::MapResult& r) {
  // Stands in for a parsed affimap report, so that the drawing code below handles all routes
  // alike. The pair affinities are added by the caller.
  plot::Result p;
  p.n = r.n;
  p.dim = 2;
  p.file = dataname(o.datafile);
  p.mode = std::string("Mode is ") + modename(o.fit.mode);
  const affimap::Result& f = r.map.result;
  p.model = strformat("aaa: %f (%f), bbb: %f, correlation %f", f.aaa, f.exp_aaa, f.bbb, f.correlation);
  p.coords = r.map.co_ords;
  return p;
}

Outputs makeoutputs(const Options& o, const affimap::MapOptions& m, const affimap::MapResult& r,
                    const plot::Groups* groups) {
  Outputs out;
  // Without --keep the reports exist only in memory and this directory just gives them a name for
  // messages.
  const std::string dir = o.keep.empty() ? "." : o.keep;
  const bool force = r.flat == affimap::FlatFit::force;
  plot::Result map = force ? readreport(r.reports[1], dir + "/map.out") : flatresult(o, r);
  // The pair listing as affimap-plot reads it from a whole report: "%f"
  // and back, for the lines and the map's correlation in the caption.
  map.logaff.resize(r.logaff.size());
  char b[out::kMax + 1];
  for (std::size_t k = 0; k < r.logaff.size(); k++) {
    // put_fixed returns the number of characters it wrote and the terminator goes there, hence the
    // extra byte in b. The detour rounds to 6 decimals, 1.23456789 to 1.234568, as a reader of the
    // printed report would see it.
    b[out::put_fixed(b, r.logaff[k], 6, 0)] = '\0';
    map.logaff[k] = std::strtod(b, nullptr);
  }
  std::vector<std::string> labels = r.labels;
  // Pads with empty labels up to the number of items, so that every item has an entry to look up.
  labels.resize(static_cast<std::size_t>(r.n));
  // One view feeds both the CSV and the picture, so they show the same co-ordinates.
  const plot::View view = plot::firstaxes(map.coords, map.n, map.dim, 2);
  if (!o.csv.empty()) out.csv = plot::writecsv(view, labels, groups);
  if (!o.layout.empty() && r.via_fit) {
    const plot::Result high = readreport(r.reports[0], dir + "/high.out");
    // With more than 2 dimensions the axes are worked out here over all of them; a layout in 2
    // goes through firstaxes, as the map itself does.
    const plot::View all = high.dim > 2 ? plot::principalaxes(high.coords, high.n, high.dim, high.dim)
                                        : plot::firstaxes(high.coords, high.n, high.dim, high.dim);
    out.layout = plot::writecsv(all, labels, groups);
  }
  if (groups) {
    const std::string over = plot::paletteoverflow(*groups);
    if (!over.empty()) warn("affimap-map: warning: " + over + "\n");
  }
  out.svg = o.html ? plot::makehtml(map, view, labels, o.svg, groups) : plot::makesvg(map, view, labels, o.svg, groups);
  if (o.png) {
    std::string error;
    // The PNG is made from the finished SVG text and takes its place in out.svg; an empty result
    // means failure, with the reason in error.
    out.svg = plot::svgtopng(out.svg, o.dpi, &error);
    if (out.svg.empty()) throw affimap::Error::in(o.output, 0, "cannot draw the map as PNG: " + error);
  }
  if (!o.keep.empty() && force) {
    out.files[0] = r.reports[0];
    plot::View start;
    // The start layout as a view of two columns, in the form affimap reads with -c.
    start.k = 2;
    start.coords = r.start;
    out.files[1] = plot::writecoords(start, r.n);
    out.files[2] = r.reports[1];
    out.files[3] = commands(o, m, r, o.keep);
  }
  return out;
}

// Makes --keep's directory when it is not there; true when it made it.
bool makedir(const std::string& dir) {
  struct stat st;
  // stat follows symbolic links, so a link to a directory is accepted. Any failure of stat leads
  // to mkdir, whose own error is then the one reported.
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) die("affimap-map: --keep=" + dir + ": not a directory\n");
    return false;
  }
  // Makes the last level only: with --keep=a/b, a missing a is an error. The mode is cut down by
  // the user's umask.
  if (mkdir(dir.c_str(), 0777) != 0) die("affimap-map: --keep=" + dir + ": cannot make it: " + std::strerror(errno) + "\n");
  return true;
}

// The wording for stageline's brackets. The switch has no default, so a compiler that checks enum
// switches can point at an ending added later.
const char* howended(const affimap::PhaseEnd& e) {
  switch (e.ending) {
    case affimap::Ending::iterations: return "at the step limit";
    case affimap::Ending::climbed: return "at a climbing step";
    case affimap::Ending::still: return "with no force";
    case affimap::Ending::settled: return "settled";
    case affimap::Ending::ran_away: return "ran away, back to its lowest force";
    case affimap::Ending::not_finite: return "not finite, back a step";
  }
  return "";
}

std::string stageline(const char* what, const affimap::MapStage& s) {
  std::string ends;
  // Joins the endings of the phases that ran, for instance "settled; phase 2 at the step limit"; a
  // fit with one phase gives just "settled".
  for (int k = 0; k < s.phases; k++) ends += std::string(k ? "; phase 2 " : "") + howended(s.ends[k]);
  return strformat("affimap-map: %s: %d %s (%s), %.1f s, correlation %.3f\n", what, s.steps[0] + s.steps[1],
                   s.accelerated ? "passes by lbfgs" : "steps", ends.c_str(), s.seconds, s.result.correlation);
}

// For the two routes not fitted by force; summary describes the force route through stageline and
// does not call this.
const char* flatname(affimap::FlatFit f) {
  return f == affimap::FlatFit::neighbours ? "neighbourhoods beside the correlation"
                                           : "the correlation of log affinity with log distance";
}

// Gathers all lines and writes them in one go. run calls it last, so a summary appears only when
// every output has been written.
void summary(const affimap::MapResult& r) {
  std::string s;
  const affimap::ZeroPairs& z = r.zeros;
  if (!z.at_one_place) s += runtext::left_out_warning("affimap-map", z, r.labels, r.n, "both fits");
  s += strformat("affimap-map: exponent %f, %s; affinities and exponent %.1f s\n", r.exponent.bbb,
                            r.exponent_why.c_str(), r.affinity_seconds);
  if (r.via_fit) s += stageline(strformat("%d-D layout", r.high.dim).c_str(), r.high);
  if (r.flat == affimap::FlatFit::force) {
    s += stageline(strformat("2-D map from its principal axes (%.0f%% of its variance)", 100.0 * r.start_share).c_str(),
                   r.map);
  } else {
    // Names where the 2-D fit started: the principal axes when there was a --via fit, else the
    // classical scaling. start_share is a fraction, so 0.62 is shown as 62%.
    const std::string start =
        r.via_fit ? strformat("the %d-D layout's principal axes (%.0f%% of its variance)", r.high.dim,
                              100.0 * r.start_share)
                  : strformat("the classical scaling of affinity^(-1/%g)", r.start_bbb);
    s += strformat("affimap-map: 2-D map: %s, from %s: %d + %d passes, %.1f s, correlation %.3f (%.3f after the "
                   "correlation fit)\n",
                   flatname(r.flat), start.c_str(), r.evaluations[0], r.evaluations[1], r.map.seconds,
                   r.map.result.correlation, r.correlation_first);
    s += strformat("affimap-map: the map follows affinity = %g * distance^-%f\n", r.map.result.exp_aaa,
                   r.map.result.bbb);
  }
  if (r.duplicates > 0)
    s += strformat("affimap-map: %d item%s at distance 0 from an earlier one (identical rows) %s drawn at %s place\n",
                   r.duplicates, r.duplicates == 1 ? "" : "s", r.duplicates == 1 ? "is" : "are",
                   r.duplicates == 1 ? "its" : "their");
  // Measured against the affinities, so it exists for every route. The next figure measures the
  // map against the layout in more dimensions instead and needs a --via fit.
  s += strformat("affimap-map: neighbours kept %.3f: of each item's %d most related items, that share is among its "
                 "%d nearest on the map\n",
                 r.kept, r.faithfulness_k, r.faithfulness_k);
  if (r.via_fit)
    s += strformat("affimap-map: faithfulness %.3f: of each item's %d nearest items in the %d-D layout, that share is "
                   "among its %d nearest on the map\n",
                   r.faithfulness, r.faithfulness_k, r.high.dim, r.faithfulness_k);
  std::fputs(s.c_str(), stderr);
}

// Checks what can be checked cheaply first (terminal, clashing names, options), then reads data
// and groups, fits, draws everything in memory, and only then touches the disk.
void run(const Options& o) {
  // Only an SVG can end up here: PNG and HTML are chosen by the extension of a file name.
  if ((o.output.empty() || o.output == "-") && isatty(STDOUT_FILENO) == 1)
    die("affimap-map: standard output is a terminal, which an SVG picture would flood: give -o FILE or redirect "
        "standard output\n");
  // No output may replace an input or another output.
  std::vector<plot::NamedPath> inputs = {{"DATAFILE", o.datafile ? o.datafile : ""}};
  if (o.groupsfile) inputs.push_back({"--groups", o.groupsfile});
  // Standard output is listed as "-" without an option name, so that the list always has an entry
  // for the map.
  std::vector<plot::NamedPath> outputs = {{o.output.empty() || o.output == "-" ? "" : "-o",
                                           o.output.empty() ? "-" : o.output}};
  if (!o.csv.empty()) outputs.push_back({"--csv", o.csv});
  if (!o.layout.empty()) outputs.push_back({"--layout", o.layout});
  if (!o.keep.empty())
    for (const char* f : {"/high.out", "/start.txt", "/map.out", "/commands.sh"})
      outputs.push_back({"--keep", o.keep + f});
  // Without a data file the comparison is skipped and load gives the fitting message.
  if (o.datafile) {
    const std::string clash = plot::clash(inputs, outputs);
    if (!clash.empty()) die("affimap-map: " + clash + "\n");
  }
  affimap::MapOptions m = mapoptions(o);
  // Printed before the display starts, so it needs no erasing.
  if (o.btext) std::fputs(exponent_warning("affimap-map", o.btext, o.fit.bbb).c_str(), stderr);
  watch::start(watch::kDefaultShowAfterMs, "affimap-map", false);
  affimap::Data data = load(o);
  plot::Groups groups;
  const bool grouped = o.groupsfile || o.groupby;
  if (grouped) {
    // A copy, padded to the number of items; data itself must stay whole, as make_map still needs
    // it.
    std::vector<std::string> labels = data.labels;
    labels.resize(static_cast<std::size_t>(data.n));
    groups = readgroups(o, labels);
  }
  // The same path that commands.sh passes to affimap with -c.
  if (!o.keep.empty()) m.start_name = o.keep + "/start.txt";
  // The map is drawn from the brief report and the pair listing
  // (MapResult::logaff); --keep needs the whole reports.
  m.reports = o.keep.empty() ? affimap::MapOptions::Reports::brief : affimap::MapOptions::Reports::whole;
  Progress progress;
  progress.mode = m.mode;
  // data is given away here and must not be used afterwards; makeoutputs takes the labels from the
  // result.
  const affimap::MapResult r = affimap::make_map(std::move(data), m, &progress, warn);
  // The display ends before the drawing, whose warnings and errors go to the same stream, as does
  // the summary.
  watch::stop();
  const Outputs out = makeoutputs(o, m, r, grouped ? &groups : nullptr);
  // Every output or none: a run that fails on one replaces none of them.
  std::vector<plot::Output> all;
  // Made only now, after the fits and the drawing, so a run that fails earlier leaves no new
  // directory behind.
  const bool made = !o.keep.empty() && makedir(o.keep);
  if (!o.keep.empty()) {
    // Same order as Outputs::files.
    static const char* const kNames[] = {"/high.out", "/start.txt", "/map.out", "/commands.sh"};
    for (int k = 0; k < 4; k++) all.push_back({o.keep + kNames[k], out.files[k]});
  }
  if (!o.csv.empty()) all.push_back({o.csv, out.csv});
  if (!o.layout.empty()) all.push_back({o.layout, out.layout});
  all.push_back({o.output.empty() ? std::string("-") : o.output, out.svg});
  const std::string err = plot::write_all_or_none(all);
  if (!err.empty()) {
    // Only a directory made by this run is removed, and rmdir takes none that still holds a file.
    if (made) rmdir(o.keep.c_str());
    die("affimap-map: " + err + "\n");
  }
  summary(r);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  // Outside the try block, as parseoptions reports its own errors and exits.
  const Options o = parseoptions(argc, argv);
  try {
    run(o);
  } catch (const affimap::Error& e) {
    failed(e);
  } catch (const std::bad_alloc&) {
    // Has to stand before std::exception, its base class, or that handler would catch it first.
    die("affimap-map: out of memory\n");
  } catch (const std::exception& e) {
    die(std::string("affimap-map: ") + e.what() + "\n");
  }
  return 0;
}
