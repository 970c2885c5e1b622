// affimap-plot: draws the final layout of an affimap run as an SVG map, or
// exports it as CSV or as a co-ordinates file.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "axes.h"
#include "files.h"
#include "groups.h"
#include "escape.h"
#include "htmlmap.h"
#include "png.h"
#include "report.h"
#include "svgmap.h"
#include "table.h"

#ifndef AFFIMAP_VERSION
// A build that defines AFFIMAP_VERSION itself overrides this. Otherwise --version prints
// "affimap-plot unknown".
#define AFFIMAP_VERSION "unknown"
#endif

namespace {

// Printed unchanged by --help, so a backslash meant for the reader is doubled here. The limits in
// the text are typed by hand: 240 to 20000 for --width, for instance, repeats the bounds passed to
// numberarg() in parseoptions(), and the two must be changed together.
const char* const kUsage =
    "Usage: affimap-plot [OPTION]... RESULT DATAFILE\n"
    "Draw the final layout of an affimap run as an SVG map, or export it.\n"
    "\n"
    "RESULT is the standard output of affimap (- for standard input), whole or\n"
    "brief; DATAFILE is the data file of that run, whose first token on each\n"
    "row labels the item.  One labelled point is drawn per item, on one scale\n"
    "for x and y, under a title and the run's model line.  A layout of more\n"
    "than two dimensions is drawn on its two principal axes.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE   write to FILE instead of standard output (- for\n"
    "                      standard output); FILE.png writes the map as PNG,\n"
    "                      FILE.html as an interactive web page\n"
    "  -f, --format=FORMAT svg (the map, default), png (the map as a PNG\n"
    "                      picture, the default for -o FILE.png), html (one\n"
    "                      self-contained page: pan, zoom, search, a click\n"
    "                      for an item's strongest partners; the default for\n"
    "                      -o FILE.html), csv (a header row, then item number,\n"
    "                      label and co-ordinates per item) or coords (a\n"
    "                      co-ordinates file for affimap -c)\n"
    "      --dpi=N         png: the resolution, 24 to 1200 dots per inch\n"
    "                      (default 96: one pixel of the SVG map per pixel)\n"
    "      --axes=AXES     principal (default above 2 dimensions): the\n"
    "                      layout's principal axes; first (default otherwise):\n"
    "                      its first two co-ordinates as they are\n"
    "      --all-dims      csv and coords: every axis, not just the two drawn\n"
    "  -l, --lines=K       draw lines between the K pairs of highest affinity\n"
    "                      (default 0)\n"
    "      --labels=WHICH  auto (default): write the labels that fit; all;\n"
    "                      none (each point still shows its label on hover)\n"
    "  -w, --width=PIXELS  width of the picture, 240 to 20000 (default 720)\n"
    "  -t, --title=TEXT    title of the map (default: \"affimap: \" and the\n"
    "                      data file named in RESULT)\n"
    "      --groups=FILE   svg and csv: colour the points by group, with a\n"
    "                      legend (csv: a group column).  FILE has one group\n"
    "                      name per item, line by line, or is a CSV file whose\n"
    "                      header names a \"label\" and a \"group\" column\n"
    "      --group-by=REGEX  svg and csv: an item's group is the first capture\n"
    "                      group of REGEX (RE2 syntax) in its label; a label\n"
    "                      it does not match is an error, an empty or unused\n"
    "                      capture the group \"(none)\"\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on any error (the message names the file and\n"
    "line).  Nothing is written to FILE unless the whole output could be made.\n"
    "\n"
    "Examples:\n"
    "  affimap-map -m1 -l 10 -o map.svg data.txt      (fit, flatten and draw: a good map)\n"
    "  affimap -m1 -d10 --settle=1e-4 data.txt > run.txt && affimap-plot -o layout.svg run.txt data.txt\n"
    "  affimap-plot --format=csv --all-dims run.txt data.txt > layout.csv\n"
    "  affimap-plot --group-by='^d(\\d)' -o digits.svg run.txt digits.txt\n"
    "  affimap-plot --dpi=192 -o digits.png run.txt digits.txt\n"
    "  affimap-plot --group-by='^d(\\d)' -o digits.html run.txt digits.txt\n"
    "\n"
    "Groups are listed in the legend in order of name, numbers by value.  The\n"
    "first 8 are drawn in 8 colours that stay distinct to colour-blind readers,\n"
    "the next 8 as rings in the same colours; any more share one grey, with a\n"
    "warning.\n";

// Prints the message as it stands, so callers that build one around a path pass the path through
// escaped() first. It leaves through std::exit, which does not run the destructors of the callers'
// locals.
[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "affimap-plot: %s\n", message.c_str());
  std::exit(1);
}

// Takes its wording from the error's own text() and writes it by length, adding nothing. Unlike
// die(), it puts no newline after the message.
[[noreturn]] void failed(const affimap::Error& e) {
  const std::string text = e.text("affimap-plot");
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(1);
}

// For mistakes in the command line, as opposed to faults in the files. The [[noreturn]] matters to
// callers: choicearg() ends in this call and has no return statement after it.
[[noreturn]] void usageerror(const std::string& message) {
  std::fprintf(stderr, "affimap-plot: %s\nTry 'affimap-plot --help' for more information.\n", message.c_str());
  std::exit(1);
}

// A whole-argument decimal number within [lo, hi].
long numberarg(const char* text, long lo, long hi, const char* what) {
  // errno is cleared first because strtol reports overflow only through ERANGE and leaves errno
  // alone on success. An argument without digits leaves end at text, and trailing characters leave
  // it short of the terminator: "96x" stops at the x and is refused, as is an empty argument.
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi)
    usageerror(std::string("invalid ") + what + " '" + escaped(text) + "' (" + std::to_string(lo) + " to " +
               std::to_string(hi) + ")");
  return v;
}

// The position of `text` among `names`, which end with nullptr.
int choicearg(const char* text, const char* const* names, const char* what, const char* list) {
  // The match is exact, so "SVG" or "sv" is refused. Callers cast the returned index to an enum,
  // which makes the order of each name list part of its meaning. `list` serves only the error
  // message.
  for (int i = 0; names[i]; ++i)
    if (std::strcmp(text, names[i]) == 0) return i;
  usageerror(std::string("invalid ") + what + " '" + escaped(text) + "' (" + list + ")");
}

// Opens a named input; "-" is standard input.
std::istream& openinput(const std::string& path, std::ifstream& file) {
  // With "-" the caller's `file` stays unopened. Otherwise the returned reference is to `file`
  // itself, so the caller must keep that stream alive for as long as it reads.
  if (path == "-") return std::cin;
  // Opening a directory for reading can succeed on POSIX systems and fail only at the first read,
  // so directories are caught here with a clear reason. When stat itself fails, nothing is said
  // yet and the open below reports the error.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    die("cannot read " + escaped(path.c_str()) + ": " + std::strerror(EISDIR));
  file.open(path, std::ios::binary);
  if (!file) die("cannot open " + escaped(path.c_str()) + ": " + std::strerror(errno));
  return file;
}

// Writes `data` to `path` whole or not at all (see plot/files.h).
void writefile(const std::string& given, const std::string& data) {
  // writewhole() hands back its error as text, and an empty string means success.
  const std::string err = plot::writewhole(given, data);
  if (!err.empty()) die(err);
}

// Standard output, checked to the end: a full device or a closed output is
// an error, reported with the reason of the first write that failed.
void writestdout(const std::string& data) {
  // Cleared so that an older error is not reported as the reason. If a step fails without setting
  // errno, the message falls back to EIO.
  errno = 0;
  bool ok = std::fwrite(data.data(), 1, data.size(), stdout) == data.size() && !std::ferror(stdout);
  // errno is copied straight after each step, before a later library call can change it. The steps
  // after a failure are skipped, so the first reason is the one kept.
  int err = errno;
  if (ok) {
    ok = std::fflush(stdout) == 0;
    err = errno;
  }
  // Some errors show up only on closing, so the stream is closed here instead of being left to
  // exit. Nothing can be printed to stdout after this, which makes the function usable once per
  // run.
  if (ok) {
    ok = std::fclose(stdout) == 0;
    err = errno;
  }
  if (!ok) die(std::string("cannot write standard output: ") + std::strerror(err != 0 ? err : EIO));
}

// An empty path is standard output (-o - or no -o).
void writeoutput(const std::string& path, const std::string& data) {
  // The test is for an empty path, not for "-": parseoptions() has already turned -o - into an
  // empty string.
  if (!path.empty()) return writefile(path, data);
  writestdout(data);
}

// The values double as indexes: kFormats in parseoptions() and kNames and kWhat in pictureformat()
// list their entries in this same order. A new format has to be added at the same position in
// each.
enum Format { kSvg, kCsv, kCoords, kPng, kHtml };
// kAxesDefault stands for "not given", and makeoutput() then chooses by the number of dimensions.
// It has no name on the command line, so parseoptions() adds 1 to the index it finds: "principal"
// is 0 in the list and becomes kPrincipal, 1.
enum AxesChoice { kAxesDefault, kPrincipal, kFirst };

// Filled by parseoptions() and read-only afterwards. The "given" flags record that an option was
// typed, which the value alone cannot show: --dpi=96 and no --dpi may leave the same number. The
// char pointers refer to argv text or string literals, so they are not freed and stay valid for
// the whole run.
struct Options {
  plot::SvgOptions svg;
  std::string output;
  Format format = kSvg;
  bool formatgiven = false;
  int dpi = plot::kSvgDpi;
  bool dpigiven = false;
  AxesChoice axes = kAxesDefault;
  bool alldims = false;
  // Each such option overwrites this, so with several of them the error names the last one typed.
  const char* svgonly = nullptr;  // an SVG option that was given, for the check
  const char* groupsfile = nullptr;  // --groups
  const char* groupby = nullptr;  // --group-by, and the expression compiled
  plot::GroupRegex groupre;
};

// The format that -o's extension names: a .png file gets the map as PNG
// unless --format says otherwise; a picture extension that does not match
// the format, or that names a picture this program cannot write, is refused.
void pictureformat(Options& o) {
  const std::string ext = plot::pictureextension(o.output);
  // No picture extension means there is nothing to infer or contradict, and the format stays as it
  // is.
  if (ext.empty()) return;
  if (ext != "svg" && ext != "png" && ext != "html" && ext != "htm")
    usageerror("-o " + escaped(o.output.c_str()) + ": the map is drawn as SVG (.svg), PNG (.png) or a web page "
               "(.html), not as ." + escaped(ext.c_str()) + ": name the file .svg, .png or .html");
  // After the check above only "html" and "htm" remain for the last branch, so both name the web
  // page.
  const Format named = ext == "png" ? kPng : ext == "svg" ? kSvg : kHtml;
  // An inferred format equals `named`, so the mismatch below can arise only with an explicit
  // --format. For example, -f csv -o run.svg is refused, while -o run.png alone becomes PNG.
  if (!o.formatgiven) o.format = named;
  static const char* const kNames[] = {"svg", "csv", "coords", "png", "html"};
  // Indexed by `named`, which is never CSV or coords, hence the two empty entries.
  static const char* const kWhat[] = {"an SVG picture", "", "", "a PNG picture", "a web page"};
  if (o.format != named)
    usageerror("-o " + escaped(o.output.c_str()) + " names " + kWhat[named] + ", but --format=" + kNames[o.format] +
               " was given: name the file for what it holds");
}

// The loop checks each option's value by itself. Rules that involve two options wait until after
// it, so options may come in any order. Errors end the program inside usageerror(), so a returned
// Options has passed all these checks.
Options parseoptions(int argc, char** argv) {
  // Codes for options without a short letter start at 256, above any character value, so they
  // cannot collide with a letter such as 'o' in the switch.
  enum { kAxes = 256, kAllDims, kLabels, kGroups, kGroupBy, kDpi };
  static const option longopts[] = {
      {"output", required_argument, nullptr, 'o'}, {"format", required_argument, nullptr, 'f'},
      {"axes", required_argument, nullptr, kAxes}, {"all-dims", no_argument, nullptr, kAllDims},
      {"lines", required_argument, nullptr, 'l'},  {"labels", required_argument, nullptr, kLabels},
      {"width", required_argument, nullptr, 'w'},  {"title", required_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {"groups", required_argument, nullptr, kGroups}, {"group-by", required_argument, nullptr, kGroupBy},
      {"dpi", required_argument, nullptr, kDpi},   {nullptr, 0, nullptr, 0}};
  static const char* const kFormats[] = {"svg", "csv", "coords", "png", "html", nullptr};
  static const char* const kAxesNames[] = {"principal", "first", nullptr};
  static const char* const kLabelNames[] = {"auto", "all", "none", nullptr};
  Options o;
  opterr = 0;  // our own messages, in the program's style
  int c;
  // The leading colon in the option string makes getopt_long return ':' for a missing value
  // instead of '?', which lets the two mistakes have separate messages.
  while ((c = getopt_long(argc, argv, ":o:f:l:w:t:hV", longopts, nullptr)) != -1) {
    switch (c) {
      case 'o':
        // An empty name is refused because an empty `output` means standard output from here on.
        // An unset shell variable in -o "$f" thus gives an error and not a map on the terminal.
        if (*optarg == '\0') usageerror("option -o needs a file name (- for standard output)");
        o.output = std::strcmp(optarg, "-") == 0 ? "" : optarg;
        break;
      case 'f':
        o.format = static_cast<Format>(choicearg(optarg, kFormats, "format", "svg, png, html, csv or coords"));
        o.formatgiven = true;
        break;
      case kDpi:
        o.dpi = static_cast<int>(numberarg(optarg, plot::kMinDpi, plot::kMaxDpi, "resolution (--dpi)"));
        o.dpigiven = true;
        break;
      case kAxes: o.axes = static_cast<AxesChoice>(1 + choicearg(optarg, kAxesNames, "axes", "principal or first")); break;
      case kAllDims: o.alldims = true; break;
      case 'l':
        o.svg.lines = numberarg(optarg, 0, 2000000000L, "number of lines");
        o.svgonly = "--lines";
        break;
      case kLabels:
        o.svg.labels = static_cast<plot::LabelMode>(choicearg(optarg, kLabelNames, "labels", "auto, all or none"));
        o.svgonly = "--labels";
        break;
      case 'w':
        o.svg.width = static_cast<int>(numberarg(optarg, 240, 20000, "width"));
        o.svgonly = "--width";
        break;
      case 't':
        o.svg.title = optarg;
        o.svgonly = "--title";
        break;
      case kGroups: o.groupsfile = optarg; break;
      case kGroupBy:
        o.groupby = optarg;
        // The expression is compiled during parsing, so a bad one is reported as a usage error
        // before any input is opened. The source text is kept too, because makeoutput() passes
        // both to groupsbylabel().
        try {
          o.groupre = plot::groupregex(optarg);
        } catch (const affimap::Error& e) {
          usageerror(e.message());
        }
        break;
      case 'h':
        // Help and version act as soon as they are met: a bad option before them still fails, and
        // anything after them is not looked at.
        writestdout(kUsage);
        std::exit(0);
      case 'V':
        writestdout(std::string("affimap-plot ") + AFFIMAP_VERSION + "\n");
        std::exit(0);
      case ':': usageerror(std::string("option '") + escaped(argv[optind - 1]) + "' needs a value");
      default:
        if (optopt > 0 && optopt < 256) {
          const char letter[2] = {static_cast<char>(optopt), '\0'};
          usageerror(std::string("unknown option '-") + escaped(letter) + "'");
        }
        usageerror(std::string("unknown option '") + escaped(argv[optind - 1]) + "'");
    }
  }
  // Must come before the checks below, since it can change the format: with -o map.png and no
  // --format, the --dpi test would otherwise still see SVG.
  pictureformat(o);
  if (o.dpigiven && o.format != kPng)
    usageerror("--dpi sets the resolution of a PNG picture: name the output .png or give --format=png");
  // The pixel width grows with the resolution relative to kSvgDpi, so a map 720 wide at twice
  // kSvgDpi comes to 1440 pixels. The arithmetic is in double, so a fraction of a pixel above the
  // limit counts as too wide.
  if (o.format == kPng && o.svg.width * static_cast<double>(o.dpi) / plot::kSvgDpi > plot::kMaxPngSide)
    usageerror("a PNG " + std::to_string(o.svg.width) + " pixels wide at " + std::to_string(o.dpi) +
               " dpi would be wider than " + std::to_string(plot::kMaxPngSide) + " pixels: lower --dpi or --width");
  if ((o.format == kSvg || o.format == kPng || o.format == kHtml) && o.alldims)
    usageerror("--all-dims applies only to --format=csv and --format=coords; the map shows two axes");
  if (o.groupsfile && o.groupby) usageerror("--groups and --group-by cannot both be given");
  if (o.format == kCoords && (o.groupby || o.groupsfile))
    usageerror(std::string("option '") + (o.groupby ? "--group-by" : "--groups") +
               "' applies only to the map and the CSV export (--format=svg or csv)");
  // Rests on the option having been given, not on its value, so even --lines=0 is refused with CSV
  // or coords.
  if (o.format != kSvg && o.format != kPng && o.format != kHtml && o.svgonly)
    usageerror(std::string("option '") + o.svgonly + "' applies only to the map (--format=svg, png or html)");
  return o;
}

// Reads both inputs and makes the whole output in memory; throws
// affimap::Error naming the input at fault.
std::string makeoutput(const Options& o, const std::string& resultpath, const std::string& datapath) {
  const std::string resultname = resultpath == "-" ? "(standard input)" : resultpath;
  // Declared here because openinput() returns references to them, and they must outlive the reads
  // below.
  std::ifstream rf, df;
  plot::Result r = plot::readresult(openinput(resultpath, rf), resultname);
  // Checked before the data file is opened, as the result alone decides it.
  if (o.svg.lines > 0 && r.logaff.empty())
    throw affimap::Error::in(resultname, 0,
                             "--lines draws the strongest pairs of the \"L: \" pair listing, which this result "
                             "does not hold (a brief run)");
  // The labels are read after the result because r.n and r.items from it are passed to
  // readlabels().
  const std::vector<std::string> labels =
      plot::readlabels(openinput(datapath, df), datapath == "-" ? "(standard input)" : datapath, r.n, r.items);
  // The result may name no data file. The path from the command line then stands in for it before
  // the map is made from r.
  if (r.file.empty()) r.file = datapath;
  std::ifstream gf;
  plot::Groups groups;
  const bool grouped = o.groupby || o.groupsfile;
  if (o.groupby)
    groups = plot::groupsbylabel(o.groupre, o.groupby, labels, datapath == "-" ? "(standard input)" : datapath);
  else if (grouped)
    groups = plot::readgroups(openinput(o.groupsfile, gf),
                              std::strcmp(o.groupsfile, "-") == 0 ? "(standard input)" : o.groupsfile,
                              labels);

  // Without --axes, a layout of 10 dimensions is turned to its principal axes and one of 2 is
  // shown as it is.
  const bool principal = o.axes == kPrincipal || (o.axes == kAxesDefault && r.dim > 2);
  // Keeps k within the k <= dim that both axis functions require: 10 dimensions give 2, or 10 with
  // --all-dims, and a layout of one dimension gives 1.
  const int k = o.alldims ? r.dim : std::min(r.dim, 2);
  // principalaxes() can throw an error that names no file, when a projected co-ordinate leaves the
  // range of a double. main() adds the name of the result to it.
  const plot::View view =
      principal ? plot::principalaxes(r.coords, r.n, r.dim, k) : plot::firstaxes(r.coords, r.n, r.dim, k);
  if (o.format == kCsv) return plot::writecsv(view, labels, grouped ? &groups : nullptr);
  if (o.format == kCoords) return plot::writecoords(view, r.n);
  // Reached only for the map formats, since a CSV file holds group names and no colours. The
  // warning goes to stderr, so it cannot mix with a map written to standard output, and the map is
  // still made.
  if (grouped) {
    const std::string over = plot::paletteoverflow(groups);
    if (!over.empty()) std::fprintf(stderr, "affimap-plot: warning: %s\n", over.c_str());
  }
  if (o.format == kHtml) return plot::makehtml(r, view, labels, o.svg, grouped ? &groups : nullptr);
  const std::string svg = plot::makesvg(r, view, labels, o.svg, grouped ? &groups : nullptr);
  if (o.format == kSvg) return svg;
  std::string error;
  // The PNG is rendered from the finished SVG text, so both formats share one drawing. An empty
  // string signals failure, with the reason in `error`. The exception names the output, not an
  // input, so main() reports it unchanged.
  const std::string png = plot::svgtopng(svg, o.dpi, &error);
  if (png.empty())
    throw affimap::Error::in(o.output.empty() ? "standard output" : o.output, 0, "cannot draw the map as PNG: " + error);
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseoptions(argc, argv);
  // getopt_long has left optind at the first operand, so exactly two arguments must remain:
  // RESULT, then DATAFILE.
  if (argc - optind != 2)
    usageerror(argc - optind < 2 ? "expected two files, RESULT and DATAFILE" : "too many arguments");
  const std::string resultpath = argv[optind], datapath = argv[optind + 1];
  // Standard input can be read through only once, so at most one of the inputs may be "-". The
  // next check extends this to --groups.
  if (resultpath == "-" && datapath == "-") usageerror("RESULT and DATAFILE cannot both be standard input");
  if (o.groupsfile && std::strcmp(o.groupsfile, "-") == 0 && (resultpath == "-" || datapath == "-"))
    usageerror("--groups=- and " + std::string(resultpath == "-" ? "RESULT" : "DATAFILE") +
               " cannot both be standard input");
  std::vector<plot::NamedPath> inputs = {{"RESULT", resultpath}, {"DATAFILE", datapath}};
  if (o.groupsfile) inputs.push_back({"--groups", o.groupsfile});
  // The output path is compared with the inputs before anything is read or written. An empty
  // output is turned back into "-" for this call, and a non-empty answer is the error message.
  const std::string clash = plot::clash(inputs, {{o.output.empty() ? "" : "-o", o.output.empty() ? "-" : o.output}});
  if (!clash.empty()) die(clash);
  // This test concerns standard output itself, so it is skipped when -o names a file. Redirected
  // or piped output passes.
  if (o.format == kPng && o.output.empty() && isatty(STDOUT_FILENO) == 1)
    usageerror("standard output is a terminal, which a PNG picture would garble: give -o FILE.png or redirect "
               "standard output");
  const std::string resultname = resultpath == "-" ? "(standard input)" : resultpath;
  // Declared outside the try block so that writing starts only after makeoutput() has returned
  // everything. An error on the way exits first and leaves the output file untouched.
  std::string out;
  try {
    out = makeoutput(o, resultpath, datapath);
  } catch (const affimap::Error& e) {
    // Without a file, the layout itself is at fault.
    failed(e.file().empty() ? affimap::Error::in(resultname, 0, e.message()) : e);
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to stand before the general one to
    // be reached.
    die(escaped(resultname.c_str()) + ": not enough memory for a layout of this size");
  } catch (const std::exception& e) {
    die(std::string("cannot make the output: ") + e.what());
  }
  // Returns only on success. A failed write exits with status 1 through die(), so the 0 below
  // means the output was delivered.
  writeoutput(o.output, out);
  return 0;
}
