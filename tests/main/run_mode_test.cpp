#include "main/run_mode.hpp"
#include <gtest/gtest.h>
TEST(RunMode, Smoke) { const char* a[] = {"x", "--server"}; EXPECT_EQ(snakko::run_mode_from_args(2, a), snakko::RunMode::Server); }
