#include "outputset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escape.h"
#include "files.h"

namespace plot {

namespace {

struct Staged {
  std::string path;  // where it goes (a link followed)
  std::string temp;  // the temporary file, or "" when written in place
  std::string name;  // as given, escaped for messages
  const std::string* data = nullptr;
};

std::string failed(const Staged& s, int err) { return "cannot write " + s.name + ": " + std::strerror(err); }

// Writes s's data into a temporary file beside its path, or marks it to be
// written in place.
std::string stage(Staged& s, const std::string& given) {
  s.name = given == "-" ? std::string("standard output") : escaped(given.c_str());
  if (given == "-") return "";
  s.path = given;
  struct stat st;
  if (lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      s.path = real;
      std::free(real);
    }
  const bool exists = stat(s.path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failed(s, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return "";  // a device or a pipe: in place, later
  // The rename needs only the directory's permission: a file that may not
  // be written must not be replaced either.
  if (exists && ::access(s.path.c_str(), W_OK) != 0) return failed(s, errno);
  const std::size_t slash = s.path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : s.path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? s.path : s.path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return failed(s, errno);
  s.temp = temp;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
  bool ok = ::fchmod(fd, mode) == 0 && writeall(fd, *s.data);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok ? "" : failed(s, err);
}

// Standard output, a device or a pipe.
std::string in_place(const Staged& s) {
  if (s.path.empty()) {
    if (std::fwrite(s.data->data(), 1, s.data->size(), stdout) != s.data->size() || std::fflush(stdout) != 0)
      return failed(s, errno);
    return "";
  }
  const int fd = ::open(s.path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return failed(s, errno);
  const bool ok = writeall(fd, *s.data);
  const int err = errno;
  if (::close(fd) != 0 || !ok) return failed(s, ok ? errno : err);
  return "";
}

void discard(const std::vector<Staged>& staged) {
  for (const Staged& s : staged)
    if (!s.temp.empty()) ::unlink(s.temp.c_str());
}

}  // namespace

std::string write_all_or_none(const std::vector<Output>& outputs) {
  std::vector<Staged> staged(outputs.size());
  for (std::size_t k = 0; k < outputs.size(); k++) {
    staged[k].data = &outputs[k].data;
    const std::string err = stage(staged[k], outputs[k].path);
    if (!err.empty()) {
      discard(staged);
      return err;
    }
  }
  for (const Staged& s : staged) {
    if (!s.temp.empty()) continue;
    const std::string err = in_place(s);
    if (!err.empty()) {
      discard(staged);
      return err;
    }
  }
  for (std::size_t k = 0; k < staged.size(); k++) {
    const Staged& s = staged[k];
    if (s.temp.empty() || std::rename(s.temp.c_str(), s.path.c_str()) == 0) continue;
    const int err = errno;
    for (std::size_t m = k; m < staged.size(); m++)
      if (!staged[m].temp.empty()) ::unlink(staged[m].temp.c_str());
    return failed(s, err);
  }
  return "";
}

}  // namespace plot
