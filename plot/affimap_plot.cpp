// affimap-plot: draws the final layout of an affimap run as an SVG map.
#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "report.h"
#include "svgmap.h"

#ifndef AFFIMAP_VERSION
#define AFFIMAP_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "Usage: affimap-plot [OPTION]... RESULT DATAFILE\n"
    "Draw the final layout of an affimap run as an SVG map.\n"
    "\n"
    "RESULT is the standard output of affimap (- for standard input); DATAFILE\n"
    "is the data file of that run, whose first token on each row labels the\n"
    "item.  One labelled point is drawn per item, with the first two\n"
    "co-ordinates as x and y on one scale (a run of dimension 1 is drawn on a\n"
    "line), under a title and the run's model line.\n"
    "\n"
    "Options:\n"
    "  -o, --output=FILE   write the SVG to FILE instead of standard output\n"
    "  -l, --lines=K       draw lines between the K pairs of highest affinity\n"
    "                      (default 0)\n"
    "  -w, --width=PIXELS  width of the picture, 240 to 20000 (default 720)\n"
    "  -t, --title=TEXT    title of the map (default: \"affimap: \" and the\n"
    "                      data file named in RESULT)\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "Exit status: 0 on success, 1 on any error (the message names the file and\n"
    "line).  Nothing is written to FILE unless the whole map could be made.\n"
    "\n"
    "Example:\n"
    "  affimap -m1 data.txt > run.txt && affimap-plot -l 10 -o map.svg run.txt data.txt\n";

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "affimap-plot: %s\n", message.c_str());
  std::exit(1);
}

[[noreturn]] void usageerror(const std::string& message) {
  std::fprintf(stderr, "affimap-plot: %s\nTry 'affimap-plot --help' for more information.\n", message.c_str());
  std::exit(1);
}

// A whole-argument decimal number within [lo, hi].
long numberarg(const char* text, long lo, long hi, const char* what) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi)
    usageerror(std::string("invalid ") + what + " '" + text + "' (" + std::to_string(lo) + " to " +
               std::to_string(hi) + ")");
  return v;
}

// Opens a named input; "-" is standard input.
std::istream& openinput(const std::string& path, std::ifstream& file) {
  if (path == "-") return std::cin;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) die("cannot read " + path + ": " + std::strerror(EISDIR));
  file.open(path, std::ios::binary);
  if (!file) die("cannot open " + path + ": " + std::strerror(errno));
  return file;
}

void writeoutput(const std::string& path, const std::string& svg) {
  std::FILE* f = path.empty() ? stdout : std::fopen(path.c_str(), "wb");
  if (!f) die("cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  ok = (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
  if (!ok) die("cannot write " + (path.empty() ? std::string("standard output") : path) + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  static const option longopts[] = {
      {"output", required_argument, nullptr, 'o'}, {"lines", required_argument, nullptr, 'l'},
      {"width", required_argument, nullptr, 'w'},  {"title", required_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  plot::SvgOptions opt;
  std::string output;
  opterr = 0;  // our own messages, in the program's style
  int c;
  while ((c = getopt_long(argc, argv, ":o:l:w:t:hV", longopts, nullptr)) != -1) {
    switch (c) {
      case 'o': output = optarg; break;
      case 'l': opt.lines = numberarg(optarg, 0, 2000000000L, "number of lines"); break;
      case 'w': opt.width = static_cast<int>(numberarg(optarg, 240, 20000, "width")); break;
      case 't': opt.title = optarg; break;
      case 'h': std::fputs(kUsage, stdout); return 0;
      case 'V': std::printf("affimap-plot %s\n", AFFIMAP_VERSION); return 0;
      case ':': usageerror(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        if (optopt) usageerror(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        usageerror(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  if (argc - optind != 2)
    usageerror(argc - optind < 2 ? "expected two files, RESULT and DATAFILE" : "too many arguments");
  const std::string resultpath = argv[optind], datapath = argv[optind + 1];
  if (resultpath == "-" && datapath == "-") usageerror("RESULT and DATAFILE cannot both be standard input");

  std::string svg;
  try {
    std::ifstream rf, df;
    plot::Result r = plot::readresult(openinput(resultpath, rf), resultpath == "-" ? "(standard input)" : resultpath);
    std::vector<std::string> labels =
        plot::readlabels(openinput(datapath, df), datapath == "-" ? "(standard input)" : datapath, r.n, r.items);
    if (r.file.empty()) r.file = datapath;
    svg = plot::makesvg(r, labels, opt);
  } catch (const plot::Error& e) {
    die(plot::describe(e));
  } catch (const std::exception& e) {
    die(std::string("cannot draw the map: ") + e.what());
  }
  writeoutput(output, svg);
  return 0;
}
