// Runs every test and ends with one line "N passed, N failed, N skipped", so
// a CI log shows the outcome even when the executable runs under Wine.
#include <gtest/gtest.h>

#include <cstdio>

namespace {

class SummaryLine : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
    std::printf("%d passed, %d failed, %d skipped\n", unit.successful_test_count(), unit.failed_test_count(),
                unit.skipped_test_count());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new SummaryLine);
  const int status = RUN_ALL_TESTS();
  // A run that selected nothing proves nothing.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0) return 1;
  return status;
}
