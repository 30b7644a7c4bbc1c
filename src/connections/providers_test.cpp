/*
 * Checks url_host and the three classifiers on small inputs built in memory. Each tool has a
 * lambda that joins the result as "mode:provider", so one string comparison covers both fields and
 * an empty provider still shows, as in "other:".
 */
#include "connections/providers.h"

#include <gtest/gtest.h>

#include "core/constants.h"
#include "sim/sim_fixture.h"
#include "testing/test_env.h"

namespace zephra {
namespace {

TEST(UrlHost, NamesTheHostOnly) {
  const std::pair<const char*, const char*> rows[] = {
      {"https://openrouter.ai/api/v1", "openrouter.ai"},
      {"https://user:pw@LLM.Example.net:8443/x?y#z", "llm.example.net"},
      {"http://[::1]:9/", "[::1]"},
      {"openrouter", "openrouter"},
      {"https://", "https:"},
  };
  for (const auto& [url, host] : rows) EXPECT_EQ(url_host(url), host) << url;
}

TEST(Providers, NameWhereEachConfigurationSendsItsRequests) {
  testing::TempUser user;
  // Must stay alive for the whole test: the rows that expect "api:zephra" from a URL take it from
  // this gateway's root.
  sim::ScopedSimulatedGateway gateway;
  auto codex = [](const char* text) {
    const ProviderView v = codex_provider(toml::parse_plain(text));
    return v.mode + ":" + v.provider;
  };
  EXPECT_EQ(codex(""), "account:openai");
  EXPECT_EQ(codex("model_provider = \"zephra\""), "api:zephra");
  EXPECT_EQ(codex("model_provider = \"ollama\""), "other:ollama");
  EXPECT_EQ(codex("model_provider = 3"), "other:");
  EXPECT_EQ(codex("profile = \"w\"\n[profiles.w]\nmodel_provider = \"azure\""), "other:azure");

  auto claude = [](const Json& settings) {
    const auto v = claude_code_provider(settings);
    return v ? v->mode + ":" + v->provider : std::string("unreadable");
  };
  EXPECT_EQ(claude(Json::object()), "account:anthropic");
  // The added "/" shows that trailing slashes are trimmed before the exact comparison with the
  // public address.
  EXPECT_EQ(claude(Json{{"env", {{"ANTHROPIC_BASE_URL", std::string(ANTHROPIC_PUBLIC_API_URL) + "/"}}}}),
            "account:anthropic");
  EXPECT_EQ(claude(Json{{"env", {{"ANTHROPIC_BASE_URL", gateway.sim().primary_root() + "/"}}}}),
            "api:zephra");
  EXPECT_EQ(claude(Json{{"env", {{"ANTHROPIC_BASE_URL", "https://openrouter.ai/api"}}}}),
            "other:openrouter.ai");
  EXPECT_EQ(claude(Json{{"env", "x"}}), "unreadable");
  EXPECT_EQ(claude(Json{{"env", {{"ANTHROPIC_BASE_URL", 5}}}}), "unreadable");

  auto desktop = [](const Json& profile) {
    const ProviderView v = desktop_profile_provider(profile);
    return v.mode + ":" + v.provider;
  };
  EXPECT_EQ(desktop(Json::object()), "account:anthropic");
  EXPECT_EQ(desktop(Json{{"inferenceProvider", "gateway"},
                         {"inferenceGatewayBaseUrl", gateway.sim().primary_root()}}),
            "api:zephra");
  EXPECT_EQ(
      desktop(Json{{"inferenceProvider", "gateway"}, {"inferenceGatewayBaseUrl", "https://gw.example.com"}}),
      "other:gw.example.com");
  EXPECT_EQ(desktop(Json{{"inferenceProvider", "bedrock"}}), "other:bedrock");
}

}  // namespace
}  // namespace zephra
