#include <gtest/gtest.h>

TEST(netPending, Builds) {}
