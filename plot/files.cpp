#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "escape.h"

namespace plot {

bool writeall(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

namespace {

// Where a path leads, for clash(): a regular file by device and inode, a
// path that does not exist by its resolved directory and name; anything
// else leads nowhere that could be overwritten.
struct Place {
  bool file = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string unborn;  // the resolved path of a file yet to be made
};

Place placeof(const std::string& path, int stream) {
  Place p;
  struct stat st;
  const int got = path == "-" ? ::fstat(stream, &st) : ::stat(path.c_str(), &st);
  if (got == 0) {
    p.file = S_ISREG(st.st_mode);
    p.dev = st.st_dev;
    p.ino = st.st_ino;
    return p;
  }
  if (path == "-" || errno != ENOENT) return p;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char* real = ::realpath(dir.c_str(), nullptr);
  p.unborn = (real ? std::string(real) : dir) + "/" + base;
  std::free(real);
  return p;
}

bool same(const Place& a, const Place& b) {
  if (a.file && b.file) return a.dev == b.dev && a.ino == b.ino;
  return !a.unborn.empty() && a.unborn == b.unborn;
}

std::string nameof(const NamedPath& np, const char* stream) {
  const std::string where = np.path == "-" ? std::string(stream) : escaped(np.path.c_str());
  if (np.role.empty()) return where;
  return np.role + (np.path == "-" ? " (" + where + ")" : " " + where);
}


}  // namespace

std::string clash(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs) {
  std::vector<Place> in, out;
  for (const NamedPath& np : inputs) in.push_back(placeof(np.path, 0));
  for (const NamedPath& np : outputs) out.push_back(placeof(np.path, 1));
  for (std::size_t o = 0; o < outputs.size(); ++o) {
    const std::string output = nameof(outputs[o], "standard output");
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (same(out[o], in[i]))
        return output + " is " + nameof(inputs[i], "standard input") +
               ": writing it would replace that input (write the output to another file)";
    for (std::size_t k = 0; k < o; ++k)
      if (same(out[o], out[k]))
        return output + " is " + nameof(outputs[k], "standard output") +
               ": one output would replace the other (give each output its own file)";
  }
  return "";
}

// Writes `data` to `path` whole or not at all: into a temporary file in the
// same directory, renamed into place once it is complete.  A device or a
// pipe given as FILE is written in place, since it cannot be replaced.
std::string writewhole(const std::string& given, const std::string& data) {
  // A symbolic link is followed, so that the file it names is replaced
  // rather than the link.
  std::string path = given;
  struct stat st;
  if (lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(given.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  const std::string name = escaped(given.c_str());
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return "cannot write " + name + ": " + std::strerror(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || !writeall(fd, data) || ::close(fd) != 0) return "cannot write " + name + ": " + std::strerror(errno);
    return "";
  }
  // The rename below needs only the directory's permission: a file that may
  // not be written must not be replaced either.
  if (exists && ::access(path.c_str(), W_OK) != 0) return "cannot write " + name + ": " + std::strerror(errno);
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return "cannot write " + name + ": " + std::strerror(errno);
  // The new file gets the mode of the one it replaces, or the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
  bool ok = ::fchmod(fd, mode) == 0 && writeall(fd, data);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return "cannot write " + name + ": " + std::strerror(err);
  }
  return "";
}

}  // namespace plot
