/*
 * Creates a uniquely named file under /tmp holding the given text and deletes it on destruction;
 * path_ stays empty if creation fails, so nothing is removed then.
 */
#include "helpers.h"

#include <cstdlib>
#include <unistd.h>

namespace testutil {

TempFile::TempFile(const std::string& text) {
  char name[] = "/tmp/affimap_test_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create a temporary file";
    return;
  }
  path_ = name;
  std::FILE* f = fdopen(fd, "w");
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) ADD_FAILURE() << "cannot write " << path_;
  std::fclose(f);
}

TempFile::~TempFile() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace testutil
