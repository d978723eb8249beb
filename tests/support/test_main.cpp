// Test main: every test starts on a fresh headless console, and a failing test prints the
// screen it left.
#include <gtest/gtest.h>

#include <cstdio>

#include "harness.h"

namespace {

class ScreenDumpOnFailure : public ::testing::EmptyTestEventListener {
    bool dumped_ = false;
    void OnTestStart(const ::testing::TestInfo&) override {
        dumped_ = false;
        harness::Start();
    }
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (!result.failed() || dumped_) return;
        dumped_ = true;
        std::fprintf(stderr, "screen at the failure:\n%s", harness::Dump().c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenDumpOnFailure);
    return RUN_ALL_TESTS();
}
