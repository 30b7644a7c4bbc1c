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
  std::atomic<bool> stop{false};
  std::atomic<long> mismatches{0}, reads{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 20000; ++i) select_root((i + w) % 2 ? primary : legacy);
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      while (!stop) {
        SelectedRoot s = selected_root();
        if (s.api_v1 != s.base_url + "/v1" || (s.base_url != primary && s.base_url != legacy)) ++mismatches;
        ++reads;
      }
    });
  for (int w = 0; w < 2; ++w) threads[w].join();
  stop = true;
  for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(reads.load(), 0);
  select_root(primary);
}

}  // namespace
}  // namespace zephra
