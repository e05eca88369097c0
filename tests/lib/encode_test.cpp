#include <gtest/gtest.h>
#include "kvencode.h"
TEST(Smoke, Base64) { const uint8_t b[3] = {'A','B','C'}; EXPECT_EQ(KvEncode::Base64Encode(b,3), "QUJD"); }
