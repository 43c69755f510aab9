#include "system/version.h"

#include <gtest/gtest.h>

namespace {

// On Windows this reads the version resource compiled into the test program itself.
TEST(ProgramVersion, TheExecutablesFileVersionIsTheProjectVersion) {
    EXPECT_EQ(rk50::ProgramFileVersion(), rk50::kProgramVersion);
    EXPECT_STRNE(rk50::kProgramVersion, "");
}

} // namespace
