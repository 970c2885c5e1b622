/* Helpers shared by the link-test programs: a fixed pseudo-random sequence
   and a dump of doubles as raw bits, so that two builds of one program can
   be compared byte for byte. */
#ifndef AFFIMAP_CLINK_BITS_H
#define AFFIMAP_CLINK_BITS_H
#include <stdio.h>
#include <string.h>

/* Each program seeds this before its first draw. */
static unsigned long long state;

/* xorshift64: a fixed sequence on every platform. */
static unsigned next(unsigned bound) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return (unsigned)(state % bound);
}

static void dump(const char* what, const double* a, int count) {
  printf("%s\n", what);
  for (int k = 0; k < count; k++) {
    unsigned long long bits;
    memcpy(&bits, &a[k], sizeof bits);
    printf("%016llx\n", bits);
  }
}
#endif
