/*
 * Checks the reset to the primary root and, with threads calling select_root and selected_root at
 * once, that no mixed pair is read. Both tests work on the same process-wide state. The first
 * therefore sets the roots itself, and the second ends by selecting the primary root again.
 */
#include "core/gateway_roots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/constants.h"

namespace zephra {
namespace {

TEST(GatewayRoots, StartOnThePrimaryRoot) {
  set_gateway_roots(default_gateway_roots());
  EXPECT_EQ(selected_root().base_url, ZEPHRA_PRIMARY_URL);
  EXPECT_EQ(selected_root().api_v1, std::string(ZEPHRA_PRIMARY_URL) + "/v1");
  EXPECT_EQ(gateway_roots().deployment_id.size(), 46u);
}

TEST(GatewayRoots, ThePairIsReplacedAsOneUnitUnderConcurrency) {
  const std::string primary(ZEPHRA_PRIMARY_URL), legacy(ZEPHRA_LEGACY_URL);
  constexpr int kReaders = 2, kWriters = 2;
  constexpr long kReadsEach = 2000;
  // The writers go on until every reader has read often and seen both roots
  // while they were writing, so the overlap does not depend on scheduling.
  struct Reader {
    // Atomic because the reader thread updates these while the writers poll them through done().
    std::atomic<long> reads{0};
    std::atomic<bool> saw_primary{false}, saw_legacy{false};
    bool done() const { return reads >= kReadsEach && saw_primary && saw_legacy; }
  };
  Reader readers[kReaders];
  std::atomic<bool> writing{true};
  std::atomic<long> mismatches{0};
  std::atomic<bool> gave_up{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      auto all_done = [&] {
        for (const Reader& r : readers)
          if (!r.done()) return false;
        return true;
      };
      for (long i = 0; i < 20000 || !all_done(); ++i) {
        // Bounds the wait, so that the test fails through gave_up instead of hanging.
        if (i > 50'000'000) {  // something stops the readers from seeing the replacements
          gave_up = true;
          return;
        }
        // The two writers start on opposite roots: at i = 0, w = 0 picks legacy and w = 1 picks
        // primary.
        select_root((i + w) % 2 ? primary : legacy);
      }
    });
  for (Reader& reader : readers)
    threads.emplace_back([&] {
      while (writing) {
        const SelectedRoot s = selected_root();
        if (s.api_v1 != s.base_url + "/v1" || (s.base_url != primary && s.base_url != legacy)) ++mismatches;
        (s.base_url == primary ? reader.saw_primary : reader.saw_legacy) = true;
        ++reader.reads;
      }
    });
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  // Readers loop until this is false, so it must be cleared before they are joined below; they sit
  // in `threads` after the kWriters writers.
  writing = false;
  for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  EXPECT_FALSE(gave_up) << "the readers never saw both roots";
  EXPECT_EQ(mismatches.load(), 0);
  select_root(primary);
}

}  // namespace
}  // namespace zephra
