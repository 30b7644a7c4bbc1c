/*
 * Follows a Codex configuration from TOML text into the protected record and back.
 * codex_capture_view cuts the text down to JSON, the remember functions store it as slots under
 * "original", and read_state shows what was kept. The last test goes the other way and applies
 * slots to an editable TOML document. Tests that reach the disk create a TempUser first, because
 * the record and the backups are looked up through that user's folders.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "memory/capture.h"
#include "memory/slots.h"
#include "memory/store.h"
#include "platform/fs.h"
#include "testing/test_env.h"
#include "toml/document.h"
#include "toml/plain.h"

namespace zephra {
namespace {
namespace fs = std::filesystem;
using testing::TempUser;
using testing::write_bytes;

const std::string kKey = "zp_live_CodexCaptureKey";

// The default null makes slot(false) the exact form of an absent key, {"present": false, "value":
// null}.
Json slot(bool present, const Json& value = nullptr) {
  return Json::object({{"present", present}, {"value", value}});
}

// Three dates sit outside the captured values: the root key when, azure's since and the work
// profile's started. Converting one of them would throw, so the test also proves that they are
// skipped. The provider name "azure" is kept while its table is dropped, and the missing
// model_catalog_json gets no member at all.
TEST(CodexCaptureView, KeepsOnlyWhatTheCaptureReads) {
  const Json view = codex_capture_view(R"(# mine
model = "o3"
approval_policy = "never"
when = 1979-05-27T07:32:00Z
model_provider = "azure"
profile = "zephra"

[model_providers.azure]
name = "Azure"
since = 2024-01-01

[model_providers.zephra]
base_url = "https://x/v1"
headers = { a = "b" }

[profiles.zephra]
model = "m"

[profiles.work]
started = 2020-01-01
)");
  EXPECT_EQ(view, parse_json(R"({"model": "o3", "model_provider": "azure", "profile": "zephra",
      "model_providers": {"zephra": {"base_url": "https://x/v1", "headers": {"a": "b"}}},
      "profiles": {"zephra": {"model": "m"}}})"));
}

// The refusals come from different steps: a date reaching the JSON conversion in the first and
// third, the table check in the second, the TOML parser in the fourth.
TEST(CodexCaptureView, RefusesWhatCannotBeCaptured) {
  EXPECT_THROW(codex_capture_view("model = 1979-05-27\n"), MalformedDataError);
  EXPECT_THROW(codex_capture_view("model_providers = \"x\"\n"), MalformedDataError);
  EXPECT_THROW(codex_capture_view("[model_providers.zephra]\nsince = 2024-01-01\n"), MalformedDataError);
  EXPECT_THROW(codex_capture_view("model = \n"), MalformedDataError);
  // A profiles key of another kind holds no profile of ours.
  EXPECT_EQ(codex_capture_view("profiles = 3\n"), Json::object());
}

TEST(CodexCapture, CapturesTheFourRootKeysAndBothTables) {
  TempUser user;
  const Json view = codex_capture_view(R"(model = "gpt-5"
model_provider = "openai"
[model_providers.zephra]
name = "old"
)");
  remember_connection("codex", kKey, "gpt-6-astra[1m]", view);
  const Json record = read_state("codex");
  EXPECT_EQ(record["original"], parse_json(R"({
      "root": {"model": {"present": true, "value": "gpt-5"},
               "model_provider": {"present": true, "value": "openai"},
               "model_catalog_json": {"present": false, "value": null},
               "profile": {"present": false, "value": null}},
      "provider": {"present": true, "value": {"name": "old"}},
      "profile": {"present": false, "value": null}})"));
  // Comparing the dumped text as well pins the order of the members, root before provider before
  // profile.
  EXPECT_EQ(record["original"].dump(), parse_json(R"({
      "root": {"model": {"present": true, "value": "gpt-5"},
               "model_provider": {"present": true, "value": "openai"},
               "model_catalog_json": {"present": false, "value": null},
               "profile": {"present": false, "value": null}},
      "provider": {"present": true, "value": {"name": "old"}},
      "profile": {"present": false, "value": null}})")
                                           .dump());
}

// The backups are tried from the newest modification time down: 5000 and 4000 are on the gateway,
// 3500 does not parse, so 3000 is taken and 2000 is never needed. The numbers in the names run the
// other way, so choosing the highest number would wrongly give "older".
TEST(CodexCapture, OnTheGatewayComesFromTheNewestTomlBackupNotOnTheGateway) {
  TempUser user;
  auto backup = [&](const std::string& name, const std::string& text, long long seconds) {
    const fs::path path = user.codex_home() / name;
    write_bytes(path, text);
    platform::set_modification_time_ns(path, seconds * 1000000000LL);
  };
  backup("config.toml.bak-zephra-1", "model_provider = \"zephra\"\nmodel = \"gw-1\"\n", 5000);
  backup("config.toml.bak-zephra-2", "model_provider = \"zephra\"\nmodel = \"gw-2\"\n", 4000);
  backup("config.toml.bak-zephra-3", "model = = broken\n", 3500);
  // This backup must be found despite the different letter case of its name, and read despite its
  // byte order mark, CRLF line ends and a date in a table that is not captured.
  backup("Config.Toml.BAK-ZEPHRA-4",
         "\xEF\xBB\xBFmodel = \"user\"\r\nmodel_provider = \"openai\"\r\n[model_providers.other]\r\nsince = "
         "2020-01-01\r\n",
         3000);
  backup("config.toml.bak-zephra-5", "model = \"older\"\n", 2000);
  // The current configuration is itself on the gateway, so its model "now" must not end up in the
  // capture.
  remember_connection("codex", kKey, "m", Json::object({{"model_provider", "zephra"}, {"model", "now"}}));
  const Json original = read_state("codex")["original"];
  EXPECT_EQ(original["root"]["model"], slot(true, "user"));
  EXPECT_EQ(original["root"]["model_provider"], slot(true, "openai"));
  EXPECT_EQ(original["provider"], slot(false));
}

TEST(CodexCapture, FromTextConvertsValuesOnlyForANewCapture) {
  TempUser user;
  const std::string dated = "model = \"o3\"\n[model_providers.zephra]\nsince = 2024-01-01\n";
  // A date among the captured values: the first capture fails with a text of
  // its own (not the generic failure), nothing saved.
  EXPECT_THROW(remember_codex_connection(kKey, "m", dated), ZephraEngineError);
  // The view fails before anything is saved, so a first connection that is refused leaves no
  // record file.
  EXPECT_FALSE(fs::exists(_state_path("codex")));
  // Text that is not TOML is refused whatever the record holds.
  EXPECT_THROW(remember_codex_connection(kKey, "m", "model = \n"), MalformedDataError);

  remember_codex_connection(kKey, "first", "model = \"o3\"\nstarted = 2020-01-01T00:00:00Z\n");
  const Json original = read_state("codex")["original"];
  EXPECT_EQ(original["root"]["model"], slot(true, "o3"));
  // The capture exists: the same dated text no longer matters.
  remember_codex_connection("zp_live_Second", "second", dated);
  EXPECT_EQ(read_state("codex")["original"], original);
  EXPECT_EQ(read_state("codex")["api_key"], "zp_live_Second");
  // The earlier refusal ran without a record; this one shows that an existing capture does not
  // skip the parsing.
  EXPECT_THROW(remember_codex_connection(kKey, "m", "model = \n"), MalformedDataError);
}

TEST(TomlRestore, PutsBackInPlaceAddsAndRemoves) {
  auto document = toml::Document::parse(R"(# top
model = "ours"  # picked by us
model_provider = "zephra"
model_catalog_json = "/x/zephra-models.json"

[model_providers.openai]
name = "OpenAI"
)");
  // The profile slot has no "value", which is fine because _restore reads it only when "present"
  // is set. The document has no profile either, so that removal changes nothing.
  Json slots = parse_json(R"({"model": {"present": true, "value": "gpt-5"},
      "model_provider": {"present": true, "value": "openai"},
      "model_catalog_json": {"present": false, "value": null},
      "profile": {"present": false}})");
  _restore(document.root(), slots);
  EXPECT_EQ(document.render(), R"(# top
model = "gpt-5"  # picked by us
model_provider = "openai"

[model_providers.openai]
name = "OpenAI"
)");
  // This is a reference into the document, so what _restore writes through it shows up in
  // document.to_plain() below.
  toml::Table& providers = *document.root().get_table("model_providers");
  _restore(providers, parse_json(R"({"zephra": {"present": true, "value": {"name": "Z", "n": 1}}})"));
  const Json plain = toml::to_json(document.to_plain());
  EXPECT_EQ(plain["model_providers"]["zephra"], parse_json(R"({"name": "Z", "n": 1})"));
  EXPECT_THROW(_restore(document.root(), parse_json(R"({"x": {"present": true, "value": null}})")),
               MalformedDataError);
}

}  // namespace
}  // namespace zephra
