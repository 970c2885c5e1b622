// libFuzzer harness for the command-line parser.  The input is split at
// zero bytes into the arguments after the program name.  Beyond the
// sanitizers' checks, the result must be consistent: an error exactly when
// there is a message, messages of one line without control characters, the
// data file position inside the arguments (one past them at most when -c is
// last), and, for a run, finite option values and no option left in front
// of the data file.
//
// Built on its own with
//   clang++ -std=c++20 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/options_fuzz.cpp src/options.cpp -o options_fuzz
//   ./options_fuzz -max_total_time=60 fuzz/corpus/options
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"affimap"};
  args.emplace_back();
  for (std::size_t k = 0; k < size; k++) {
    if (data[k] == 0)
      args.emplace_back();
    else
      args.back() += static_cast<char>(data[k]);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  RunSettings s;
  ParsedOptions p = parse_options(argc, argv.data(), s);

  if ((p.action == OptionAction::error) != !p.error.empty()) __builtin_trap();
  // Messages are one line each, with the user's text escaped.
  for (char c : p.error)
    if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  // Warnings are whole lines, each ending in its newline.
  if (!p.warnings.empty() && p.warnings.back() != '\n') __builtin_trap();
  for (std::size_t k = 0; k + 1 < p.warnings.size(); k++)
    if (static_cast<unsigned char>(p.warnings[k]) < 0x20 &&
        !(p.warnings[k] == '\n' && p.warnings.compare(k + 1, 9, "affimap: ") == 0))
      __builtin_trap();
  if (p.pos < 1 || p.pos > argc + 1) __builtin_trap();
  if (p.action == OptionAction::run) {
    if (!std::isfinite(s.alphafactor) || !std::isfinite(s.momentum) || !std::isfinite(s.bbb)) __builtin_trap();
    // The data file is not an option, unless "--" came before it.
    if (p.pos < argc && std::strcmp(argv[p.pos - 1], "--") != 0 && argv[p.pos][0] == '-' && argv[p.pos][1] != '\0')
      __builtin_trap();
  }
  if (s.coordfile != nullptr) {
    bool inside = false;
    // The next argument, or the rest of "-cFILE".
    for (int k = 1; k < argc; k++)
      inside = inside || s.coordfile == argv[k] || (argv[k][0] == '-' && argv[k][1] == 'c' && s.coordfile == argv[k] + 2);
    if (!inside) __builtin_trap();
  }
  return 0;
}
