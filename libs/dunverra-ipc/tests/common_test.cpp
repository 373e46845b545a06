/*
 * Tests the shared IPC records: the JSON that rejection_value builds for an IpcError, the text of
 * every error code, golden JSON for AppInfo, MediaRef and DataSource, and how read_args and
 * read_product_args accept or refuse arguments. Refusal messages are compared as whole strings, so
 * any change to their wording shows up here.
 */
#include "dunverra/ipc/common.hpp"

#include <gtest/gtest.h>

#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::common {
namespace {

using Json = nlohmann::json;
using json::to_json_text;

TEST(IpcError, RejectionValueListsKeysInSortedOrder) {
  const IpcError offline{IpcErrorCode::Offline, true, {}};
  // The rejection value's keys come out alphabetically sorted (code, issues, retryable), because
  // dump writes an nlohmann object in its sorted key order. The records written by to_json_text
  // below keep declaration order instead.
  EXPECT_EQ(rejection_value(offline).dump(), R"({"code":"offline","issues":[],"retryable":true})");

  // Each issue holds a code, a pointer and an optional offset. An empty offset is written as null
  // and the offset 7 as the number 7, again with sorted keys.
  const IpcError limit{
      IpcErrorCode::InvalidInput,
      false,
      {{"invalid_value", "/bandwidth_limit_kbps", std::nullopt}, {"invalid_value", "/x", 7u}}};
  EXPECT_EQ(rejection_value(limit).dump(),
            R"({"code":"invalid_input","issues":[)"
            R"({"code":"invalid_value","offset":null,"pointer":"/bandwidth_limit_kbps"},)"
            R"({"code":"invalid_value","offset":7,"pointer":"/x"}],"retryable":false})");
}

TEST(IpcError, EveryCodeHasItsText) {
  const std::pair<IpcErrorCode, std::string_view> cases[] = {
      {IpcErrorCode::Offline, "offline"},
      {IpcErrorCode::ServerUnavailable, "server_unavailable"},
      {IpcErrorCode::NotFound, "not_found"},
      {IpcErrorCode::InvalidInput, "invalid_input"},
      {IpcErrorCode::NotSignedIn, "not_signed_in"},
      {IpcErrorCode::NotEntitled, "not_entitled"},
      {IpcErrorCode::NotCompatible, "not_compatible"},
      {IpcErrorCode::Conflict, "conflict"},
      {IpcErrorCode::ConfirmationRequired, "confirmation_required"},
      {IpcErrorCode::NotAllowed, "not_allowed"},
      {IpcErrorCode::UnknownCommand, "unknown_command"},
      {IpcErrorCode::Internal, "internal"},
  };
  // Only the "code" member is checked, so the retryable flag and the issues do not affect the text
  // of a code.
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(rejection_value(IpcError{code, false, {}})["code"], text);
  }
}

TEST(CommonRecords, GoldenJson) {
  // to_json_text writes fields in declaration order, not sorted, and writes the channel enumerator
  // as lowercase text.
  EXPECT_EQ(to_json_text(AppInfo{"DUNVERRA DESKTOP", "1.0.1", "com.dunverra.desktop",
                                 BuildChannel::Release, false}),
            R"({"product_name":"DUNVERRA DESKTOP","version":"1.0.1",)"
            R"("identifier":"com.dunverra.desktop","build_channel":"release",)"
            R"("synthetic_data":false})");
  EXPECT_EQ(to_json_text(MediaRef{"media/a.png", "Icona", std::nullopt}),
            R"({"reference":"media/a.png","alt":"Icona","url":null})");
  // An empty alt stays the empty string rather than null; only the optional url can become null.
  EXPECT_EQ(to_json_text(MediaRef{"media/a.png", "", "dnvmedia://localhost/media/a.png"}),
            R"({"reference":"media/a.png","alt":"","url":"dnvmedia://localhost/media/a.png"})");
  EXPECT_EQ(to_json_text(DataSource{true, false, "2026-10-23T12:00:00Z", DataOrigin::Embedded}),
            R"({"synthetic":true,"offline":false,"fetched_at":"2026-10-23T12:00:00Z",)"
            R"("origin":"embedded"})");
}

// Extra keys are skipped even when their values are deeply nested. A one-element array fills the
// field by position. The id is taken as given, without trimming or a non-empty check.
TEST(ProductArgs, ReadsAnObjectOrAOneElementArray) {
  const struct {
    std::string_view args;
    std::string_view id;
  } accepted[] = {
      {R"({"product_id": "abc", "extra": [1, {"deep": true}]})", "abc"},
      {R"(["abc"])", "abc"},
      {R"({"product_id": ""})", ""},
      {R"({"product_id": " a/b "})", " a/b "},
  };
  for (const auto& c : accepted) {
    EXPECT_EQ(read_product_args(Json::parse(c.args)), ProductArgs{std::string(c.id)}) << c.args;
  }
}

TEST(ProductArgs, RefusalsNameTheCommandTheKeyAndTheField) {
  // Every refusal carries the command name and the key "args" as a prefix. A pointer such as
  // /product_id or /0 appears only when the error lies inside the record, not at its top level.
  const std::string prefix = R"(invalid args "args" for command "get_product": )";
  const struct {
    std::string_view args;
    std::string reason;
  } refused[] = {
      {"{}", R"(missing field "product_id")"},
      {R"({"product_id": 5})", "/product_id: invalid type: integer `5`, expected a string"},
      {R"({"product_id": null})", "/product_id: invalid type: null, expected a string"},
      {"[]", "invalid length 0, expected struct ProductArgs with 1 element"},
      {R"(["a", "b"])", "invalid length 2, expected struct ProductArgs with 1 element"},
      {"[5]", "/0: invalid type: integer `5`, expected a string"},
      {R"("abc")", R"(invalid type: string "abc", expected struct ProductArgs)"},
      {"null", "invalid type: null, expected struct ProductArgs"},
  };
  for (const auto& c : refused) {
    // Wraps the parsed text under "args", so read_args reaches these values only after finding
    // that key.
    const InvokePayload payload = Json{{"args", Json::parse(c.args)}};
    EXPECT_EQ(read_args("get_product", payload, &read_product_args),
              tl::unexpected(prefix + c.reason))
        << c.args;
  }
}

TEST(ReadArgs, NeedsAJsonPayloadWithTheKeyArgs) {
  const auto read = [](const InvokePayload& payload) {
    return read_args("get_product", payload, &read_product_args);
  };
  const std::string prefix = R"(invalid args "args" for command "get_product": )";
  // Raw bytes are refused before any JSON is examined. A JSON array, an empty object and an object
  // without "args" all give the same missing-key message. Other keys next to "args" are ignored.
  EXPECT_EQ(read(RawBytes{{'{', '}'}}),
            tl::unexpected(prefix + "expected a JSON payload, got raw bytes"));
  EXPECT_EQ(read(Json::object()), tl::unexpected(prefix + R"(missing required key "args")"));
  EXPECT_EQ(read(Json{{"product_id", "abc"}}),
            tl::unexpected(prefix + R"(missing required key "args")"));
  EXPECT_EQ(read(Json::array()), tl::unexpected(prefix + R"(missing required key "args")"));
  EXPECT_EQ(read(Json{{"args", {{"product_id", "abc"}}}, {"other", 1}}), ProductArgs{"abc"});
}

}  // namespace
}  // namespace dunverra_ipc::common
