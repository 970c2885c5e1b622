/*
 * Checks mag on one vector whose length, sqrt(9 + 16) = 5, is exact in doubles.
 */
#include <gtest/gtest.h>
#include "utils.h"
TEST(Smoke, Mag) { double v[2] = {3, 4}; EXPECT_EQ(mag(v, 2), 5.0); }
