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

namespace {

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

}  // namespace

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
