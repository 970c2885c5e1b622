// The kernel paths: which the processor runs, and which one a name chooses.
// Apart from the kernels themselves, so that code that only chooses (the
// exponent search) needs none of them.
#include <cstring>
#include <string>

#include "escape.h"
#include "kernels.h"

namespace {

bool has_avx2() {
#if defined(AFFIMAP_HAVE_AVX2)
  // Also asks whether the system saves the wide registers.
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const KernelPath kPaths[] = {KernelPath::plain, KernelPath::sse2, KernelPath::avx2};

}  // namespace

bool kernels_supported(KernelPath path) { return path != KernelPath::avx2 || has_avx2(); }

KernelPath kernels_best() { return has_avx2() ? KernelPath::avx2 : KernelPath::sse2; }

bool kernels_named(const char* name, KernelPath* path, std::string* err) {
  if (name == nullptr || *name == '\0') {
    *path = kernels_best();
    return true;
  }
  for (KernelPath p : kPaths)
    if (std::strcmp(name, kernels_name(p)) == 0) {
      if (!kernels_supported(p)) {
        *err = std::string("AFFIMAP_KERNELS=") + name + ": this processor cannot run the " + name + " kernels";
        return false;
      }
      *path = p;
      return true;
    }
  *err = "AFFIMAP_KERNELS=" + escaped(name) + ": expected plain, sse2 or avx2 (or unset)";
  return false;
}

const char* kernels_name(KernelPath path) {
  switch (path) {
    case KernelPath::plain:
      return "plain";
    case KernelPath::sse2:
      return "sse2";
    case KernelPath::avx2:
      return "avx2";
  }
  return "?";
}

