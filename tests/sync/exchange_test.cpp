/*
 * Defines one empty test, which passes whenever this test binary builds and runs.
 */
#include <gtest/gtest.h>

TEST(exchangePending, Builds) {}
