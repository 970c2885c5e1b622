// Reading the data file and writing the report, each against a per-number
// libc baseline and against the system call that moves the same bytes.
//
//   ReadOurs/N      affimap::DataFile on an N x N count matrix file
//   ReadAtof/N      the same file read line by line, every token through atof
//   ReadRaw/N       one read of the whole file
//   WriteOurs/N     the report's blocks: both affinity dumps, the pair
//                   listing, the C and D blocks, as the program writes them
//   WritePrintf/N   the same bytes with one printf call per number
//   WriteRaw/N      one write of the same bytes
//
// The files live in $TMPDIR (default /tmp) as affimap-bench-N.txt and are
// made on first use; the counters give the bytes moved.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "affimap/stages.h"
#include "out.h"
#include "runtext.h"
#include "text.h"
#include "io.h"
#include "utils.h"

namespace {

std::string tmpdir() {
  const char* t = std::getenv("TMPDIR");
  return t != nullptr && *t != '\0' ? t : "/tmp";
}

// An N x N count matrix of a few clusters, mostly one- and two-digit
// counts with many zeros: about 2.4 bytes a value, 60 MB at N = 5000.
std::string data_file(int n) {
  const std::string path = tmpdir() + "/affimap-bench-" + std::to_string(n) + ".txt";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
  std::mt19937_64 gen(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string text = std::to_string(n) + " " + std::to_string(n) + "\n";
  char b[32];
  for (int i = 0; i < n; i++) {
    text += "w" + std::to_string(i);
    for (int j = 0; j < n; j++) {
      const double mean = (i % 8 == j % 8) ? 9.0 : 1.2;
      const long c = static_cast<long>(std::floor(-std::log(1.0 - u(gen)) * mean));
      b[0] = ' ';
      text.append(b, std::to_chars(b + 1, b + sizeof b, c).ptr - b);
    }
    text += '\n';
  }
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::rename(part.c_str(), path.c_str());
  return path;
}

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// The reader as a straightforward program writes it: fgets into a 32768
// byte line buffer, each token copied into a second buffer and converted
// with atof.
void read_atof(const char* path, double* dest, int rows, int cols) {
  static char line[32768], tok[32768];
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr || std::fgets(line, sizeof line, f) == nullptr) std::abort();
  double* to = dest;
  for (int i = 0; i < rows; i++) {
    if (std::fgets(line, sizeof line, f) == nullptr) std::abort();
    const char* p = line;
    for (int t = -1; t < cols; t++) {
      while (iswhite(*p)) p++;
      std::size_t len = 0;
      while (*p != '\0' && !iswhite(*p)) tok[len++] = *p++;
      tok[len] = '\0';
      if (t >= 0) *to++ = std::atof(tok);
    }
  }
  std::fclose(f);
}

void ReadOurs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = data_file(n);
  std::vector<double> dest(static_cast<std::size_t>(n) * n), check(dest.size());
  for (auto _ : state) {
    dest = affimap::DataFile(path).read({}).values;
    benchmark::DoNotOptimize(dest.data());
  }
  read_atof(path.c_str(), check.data(), n, n);
  if (std::memcmp(dest.data(), check.data(), dest.size() * sizeof(double)) != 0)
    state.SkipWithError("values differ from atof");
  state.SetBytesProcessed(state.iterations() * file_size(path));
  state.counters["bytes"] = file_size(path);
}

void ReadAtof(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = data_file(n);
  std::vector<double> dest(static_cast<std::size_t>(n) * n);
  for (auto _ : state) {
    read_atof(path.c_str(), dest.data(), n, n);
    benchmark::DoNotOptimize(dest.data());
  }
  state.SetBytesProcessed(state.iterations() * file_size(path));
}

void ReadRaw(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string path = data_file(n);
  const long size = file_size(path);
  std::vector<char> buf(static_cast<std::size_t>(size) + 1);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    long got = 0;
    for (ssize_t r; got < size && (r = read(fd, buf.data() + got, size - got)) > 0;) got += r;
    close(fd);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// What the report prints for N items in two dimensions.
struct Report {
  int n = 0;
  std::vector<double> pp, la, ld, co, dist;
  explicit Report(int items) : n(items) {
    std::mt19937_64 gen(items);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::size_t nn = static_cast<std::size_t>(n) * n, pairs = nn / 2 - n / 2;
    pp.resize(nn);
    dist.resize(nn);
    for (double& v : pp) v = u(gen) * u(gen) * 1.5;
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) dist[i * std::size_t(n) + j] = dist[j * std::size_t(n) + i] = i == j ? 0 : 0.05 + 2 * u(gen);
    la.resize(pairs);
    ld.resize(pairs);
    for (std::size_t k = 0; k < pairs; k++) la[k] = std::log(0.01 + u(gen)), ld[k] = std::log(0.05 + 2 * u(gen));
    co.resize(2 * std::size_t(n));
    for (double& v : co) v = u(gen) - 0.5;
  }
};

// Standard output to a fresh file for as long as it lives.
struct ToFile {
  int saved;
  explicit ToFile(const std::string& path) {
    std::fflush(stdout);
    saved = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
  }
  ~ToFile() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

std::string out_file(const char* what) { return tmpdir() + "/affimap-bench-" + what + ".out"; }

std::string slurp(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "r");
  char b[1 << 16];
  for (std::size_t r; (r = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, r);
  std::fclose(f);
  return s;
}

void write_ours(const Report& r) {
  out::str("Raw affinities\n");
  runtext::matrix(out::put, nullptr, r.pp.data(), r.n, r.n, 3, 7);
  out::str("Processed affinities\n");
  runtext::matrix(out::put, nullptr, r.pp.data(), r.n, r.n, 3, 7);
  runtext::listing(out::put, r.ld.data(), r.la.data(), r.la.size());
  runtext::matrix(out::put, "C", r.co.data(), r.n, 2, 6, 0);
  runtext::matrix(out::put, "D", r.dist.data(), r.n, r.n, 3, 1);
  std::fflush(stdout);
}

void write_printf(const Report& r) {
  for (int pass = 0; pass < 2; pass++) {
    std::printf(pass == 0 ? "Raw affinities\n" : "Processed affinities\n");
    for (int i = 0; i < r.n; i++) {
      for (int j = 0; j < r.n; j++) std::printf("%7.3f ", r.pp[i * std::size_t(r.n) + j]);
      std::printf("\n");
    }
  }
  for (std::size_t k = 0; k < r.la.size(); k++) {
    std::printf("L: %f,", r.ld[k]);
    std::printf("%f,\n", r.la[k]);
  }
  for (int i = 0; i < r.n; i++) {
    std::printf("C %2d:", i);
    for (int c = 0; c < 2; c++) std::printf("%f ", r.co[2 * i + c]);
    std::printf("\n");
  }
  for (int i = 0; i < r.n; i++) {
    std::printf("D %2d:", i);
    for (int j = 0; j < r.n; j++) std::printf("%1.3f ", r.dist[i * std::size_t(r.n) + j]);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void WriteOurs(benchmark::State& state) {
  const Report r(static_cast<int>(state.range(0)));
  const std::string path = out_file("ours");
  for (auto _ : state) {
    ToFile to(path);
    write_ours(r);
  }
  const long bytes = file_size(path);
  if (r.n <= 2000) {
    {
      ToFile to(out_file("printf"));
      write_printf(r);
    }
    if (slurp(path) != slurp(out_file("printf"))) state.SkipWithError("bytes differ from printf");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["bytes"] = bytes;
}

void WritePrintf(benchmark::State& state) {
  const Report r(static_cast<int>(state.range(0)));
  const std::string path = out_file("printf");
  for (auto _ : state) {
    ToFile to(path);
    write_printf(r);
  }
  state.SetBytesProcessed(state.iterations() * file_size(path));
}

void WriteRaw(benchmark::State& state) {
  const Report r(static_cast<int>(state.range(0)));
  {
    ToFile to(out_file("ours"));
    write_ours(r);
  }
  const std::string bytes = slurp(out_file("ours"));
  const std::string path = out_file("raw");
  for (auto _ : state) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<long>(bytes.size()));
}

}  // namespace

BENCHMARK(ReadOurs)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAtof)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadRaw)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteOurs)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WritePrintf)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WriteRaw)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
