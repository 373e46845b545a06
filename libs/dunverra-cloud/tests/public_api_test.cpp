/*
 * Tests the readers and writers of the public API's JSON documents: catalog snapshot, download
 * request and grant, account library, error body and health. Each reader takes raw text and
 * returns either a typed value or an error with a message and a JSON-pointer location. Most cases
 * start from a valid document built by a helper, change one value, and compare the exact error
 * message or, when marked, only its prefix. The StrictParse tests cover rules of the underlying
 * parser shared by the readers: duplicate keys in records, trailing content, NUL bytes, nesting
 * depth and numbers too large for a double. The writers are checked for compact output in a fixed
 * key order that reads back equal.
 */
#include "dunverra/cloud/public_api.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace dunverra_cloud::public_api {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 64 lowercase hex characters. The same length in uppercase is refused below.
const std::string kSha = std::string(64, 'a');
// 43 characters from the base64url alphabet. The cases below refuse 42 or 44 characters, and '+'
// or '/'.
const std::string kGrantId = std::string(40, 'G') + "-_9";

// A valid document as a generic value, to be changed by each case.
json snapshot_value() {
  // Products are generic values that may hold any keys, while releases are records with exactly
  // their two fields. The second release has a null manifest and the smallest rollout step used
  // here.
  return json::parse(R"({
    "schema_version": 1, "environment": "staging", "revision": 7,
    "generated_at": "2024-05-01T12:00:00.5Z",
    "products": [{"product_id": "a", "anything": [1, 2]}],
    "releases": [{"manifest": {}, "rollout_percent": 100},
                 {"manifest": null, "rollout_percent": 5}],
    "announcements": []
  })");
}

// account is optional. Tests below set it to null or remove it.
json grant_value() {
  return json{
      {"schema_version", 1},     {"grant", kGrantId},  {"expires_at", "2024-05-01T13:00:00Z"},
      {"max_requests", 3},       {"signed", false},    {"account", true},
      {"file_name", "Verb.pkg"}, {"size_bytes", 1024}, {"sha256", kSha}};
}

// Returns an empty string on success, so an unexpected success still fails the comparison with an
// expected message.
std::string error_of(const Read<Snapshot>& read) {
  return read ? "" : read.error().message;
}

TEST(SnapshotReader, ReadsAValidSnapshotAndKeepsEntriesAsGenericValues) {
  const auto snapshot = read_snapshot(snapshot_value().dump());
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  EXPECT_EQ(snapshot->environment, types::Environment::staging);
  EXPECT_EQ(snapshot->revision, 7u);
  EXPECT_EQ(snapshot->generated_at.text(), "2024-05-01T12:00:00.5Z");
  ASSERT_EQ(snapshot->products.size(), 1u);
  // Product entries are kept as parsed JSON without checking their contents.
  EXPECT_EQ(snapshot->products[0]["anything"], json({1, 2}));
  ASSERT_EQ(snapshot->releases.size(), 2u);
  EXPECT_EQ(snapshot->releases[0].manifest, json::object());
  EXPECT_TRUE(snapshot->releases[1].manifest.is_null());
  // 5 maps to a named rollout step. 50 is no step and is refused below.
  EXPECT_EQ(snapshot->releases[1].rollout_percent, types::RolloutStep::five);
}

TEST(SnapshotReader, RefusesTheWholeDocumentForOneBadRecordValue) {
  struct Case {
    const char* what;
    void (*change)(json&);
    std::string message;  // exact, or a prefix when it ends in "*"
  };
  // Each case breaks one thing. Revision must be nonzero and an integer. Schema must be 1. Every
  // field is required. Unknown keys are refused both at the top level and in release entries. The
  // offset form of a timestamp is refused although the Z form is accepted. The environment must be
  // a known variant, and products must be a list.
  const Case cases[] = {
      {"revision 0", [](json& s) { s["revision"] = 0; }, "invalid value: integer `0`*"},
      {"schema 2", [](json& s) { s["schema_version"] = 2; }, "invalid schema_version"},
      {"no announcements", [](json& s) { s.erase("announcements"); },
       "missing field `announcements`"},
      {"extra key", [](json& s) { s["extra"] = true; }, "unknown field `extra`*"},
      {"rollout 50", [](json& s) { s["releases"][0]["rollout_percent"] = 50; },
       "invalid rollout_percent"},
      {"no rollout", [](json& s) { s["releases"][0].erase("rollout_percent"); },
       "missing field `rollout_percent`"},
      {"extra entry key", [](json& s) { s["releases"][0]["channel"] = "beta"; },
       "unknown field `channel`*"},
      {"bad timestamp", [](json& s) { s["generated_at"] = "2024-05-01T12:00:00+00:00"; },
       "invalid timestamp"},
      {"environment", [](json& s) { s["environment"] = "prod"; }, "unknown variant `prod`*"},
      {"revision float", [](json& s) { s["revision"] = 7.0; }, "invalid type: floating point*"},
      {"products not a list", [](json& s) { s["products"] = json::object(); },
       "invalid type: map*"},
  };
  for (const auto& c : cases) {
    json document = snapshot_value();
    c.change(document);
    const std::string message = error_of(read_snapshot(document.dump()));
    // A trailing '*' marks a prefix: it is cut off and only the start of the message is compared.
    if (c.message.back() == '*') {
      EXPECT_THAT(message, StartsWith(c.message.substr(0, c.message.size() - 1))) << c.what;
    } else {
      EXPECT_EQ(message, c.message) << c.what;
    }
  }
}

TEST(SnapshotReader, PointsAtTheValueThatFailed) {
  json document = snapshot_value();
  document["releases"][1]["rollout_percent"] = 50;
  const auto read = read_snapshot(document.dump());
  ASSERT_FALSE(read);
  // The location is a JSON pointer that includes the array index of the failing release.
  EXPECT_EQ(read.error().location, "/releases/1/rollout_percent");
  EXPECT_EQ(read.error().display(), "invalid rollout_percent at /releases/1/rollout_percent");
}

TEST(StrictParse, RefusesRepeatedKeysOfRecordsButNotOfEntries) {
  const std::string body = snapshot_value().dump();
  // Repeated at the top level: refused.
  std::string repeated = body;
  // Inserted at index 1, right after the opening brace, so revision appears twice in the top-level
  // object.
  repeated.insert(1, R"("revision":3,)");
  EXPECT_EQ(error_of(read_snapshot(repeated)), "duplicate field `revision`");
  // Repeated inside a release entry: refused.
  repeated = body;
  // 14 is the length of `{"manifest":{}`. The dump writes keys sorted, so manifest comes first in
  // the first release.
  repeated.replace(repeated.find(R"({"manifest":{})"), 14, R"({"manifest":{},"manifest":{})");
  EXPECT_EQ(error_of(read_snapshot(repeated)), "duplicate field `manifest`");
  // Repeated inside a product, which is a generic value: the last one stays.
  repeated = body;
  // 16 is the length of `"product_id":"a"`.
  repeated.replace(repeated.find(R"("product_id":"a")"), 16,
                   R"("product_id":"a","product_id":"b")");
  const auto read = read_snapshot(repeated);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->products[0]["product_id"], "b");
}

TEST(StrictParse, RefusesWhatIsNotExactlyOneJsonValue) {
  const std::string body = snapshot_value().dump();
  // Trailing whitespace is allowed. Trailing text, a second value, a leading BOM, a truncated text
  // and an empty text are each refused. A syntax error names its line.
  EXPECT_TRUE(read_snapshot(body + " \n\t\r"));
  EXPECT_FALSE(read_snapshot(body + "x"));
  EXPECT_FALSE(read_snapshot(body + "{}"));
  EXPECT_FALSE(read_snapshot("\xEF\xBB\xBF" + body));
  EXPECT_FALSE(read_snapshot(body.substr(0, body.size() - 1)));
  EXPECT_FALSE(read_snapshot(""));
  EXPECT_THAT(error_of(read_snapshot("{\"a\":tru}")), HasSubstr("line 1"));
  // A number too large for a double would not survive being written back.
  std::string huge = body;
  // 1e400 is beyond the largest double, and the message quotes the literal.
  huge.replace(huge.find("[1,2]"), 5, "[1e400]");
  EXPECT_THAT(error_of(read_snapshot(huge)), HasSubstr("1e400"));
}

TEST(StrictParse, RefusesANulOutsideAStringAtItsPlace) {
  // The parser alone would take the NUL for the end of the text.
  const std::string grant = grant_value().dump();
  const std::string nul(1, '\0');
  const types::JsonError after{"a NUL byte is not allowed outside a string",
                               "line 1, column " + std::to_string(grant.size() + 1)};
  EXPECT_EQ(read_download_grant(grant + nul + "garbage").error(), after);
  EXPECT_EQ(read_download_grant(grant + nul).error(), after);
  EXPECT_EQ(read_download_grant(grant + "\n " + nul).error(),
            (types::JsonError{"a NUL byte is not allowed outside a string", "line 2, column 2"}));
  EXPECT_EQ(read_download_grant("{\"grant\":" + nul + "1}").error(),
            (types::JsonError{"a NUL byte is not allowed outside a string", "line 1, column 10"}));
  // Inside a string it is an unescaped control character; a fault before it
  // stays the one reported.
  EXPECT_THAT(read_download_grant("{\"grant\":\"a" + nul + "\"}").error().message,
              HasSubstr("control character U+0000"));
  // The invalid literal x comes before the NUL and is the error reported.
  EXPECT_THAT(read_download_grant("{\"grant\":x" + nul + "}").error().message,
              HasSubstr("invalid literal"));
}

TEST(StrictParse, AllowsOneHundredTwentySevenLevelsOfNesting) {
  const auto nested = [](int levels) {
    json document = snapshot_value();
    // `levels` brackets opened and closed, placed inside the two levels already present: 125 makes
    // 127 levels and is accepted, 126 makes 128 and is refused.
    std::string deep = std::string(levels, '[') + std::string(levels, ']');
    std::string text = document.dump();
    // Two levels already: the snapshot object and its "products" list.
    const std::string product = R"({"anything":[1,2],"product_id":"a"})";
    text.replace(text.find(product), product.size(), deep);
    return text;
  };
  EXPECT_TRUE(read_snapshot(nested(125)));
  const auto too_deep = read_snapshot(nested(126));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
  // 100000 unclosed brackets are refused once the depth limit is hit, without using deep
  // recursion.
  EXPECT_FALSE(read_snapshot(std::string(100000, '[')));  // no stack overflow either
}

TEST(SnapshotWriter, WritesCompactJsonInDeclarationOrderThatReadsBackEqual) {
  const auto snapshot = read_snapshot(snapshot_value().dump());
  ASSERT_TRUE(snapshot);
  std::string written;
  write_snapshot(*snapshot, written);
  // Top-level and release keys follow the record's declaration order, while the product keeps the
  // key order of its generic value.
  EXPECT_EQ(
      written,
      R"({"schema_version":1,"environment":"staging","revision":7,)"
      R"("generated_at":"2024-05-01T12:00:00.5Z","products":[{"anything":[1,2],"product_id":"a"}],)"
      R"("releases":[{"manifest":{},"rollout_percent":100},{"manifest":null,"rollout_percent":5}],)"
      R"("announcements":[]})");
  // Reading the written text back gives a value equal to the first read.
  EXPECT_EQ(read_snapshot(written), *snapshot);
}

TEST(DownloadRequestWriter, WritesTheFourKeysInOrder) {
  const DownloadRequest request{
      *types::ProductId::try_from("room-verb"), *types::Semver::try_from("1.2.0-beta.1"),
      dunverra_core::target::Os::macos, dunverra_core::target::Arch::universal};
  std::string written;
  write_download_request(request, written);
  EXPECT_EQ(
      written,
      R"({"product_id":"room-verb","version":"1.2.0-beta.1","os":"macos","arch":"universal"})");
}

TEST(DownloadGrantReader, ValidatesEveryField) {
  const auto grant = read_download_grant(grant_value().dump());
  ASSERT_TRUE(grant) << grant.error().display();
  EXPECT_EQ(grant->grant.text(), kGrantId);
  EXPECT_EQ(grant->account, true);
  EXPECT_EQ(grant->size_bytes, 1024u);

  struct Case {
    const char* key;
    json value;
    std::string message;  // empty: accepted
  };
  // The grant token must be exactly 43 base64url characters. size_bytes must be nonzero.
  // max_requests must fit in 32 bits, so 4294967295 passes and 4294967296 does not. account may be
  // null. sha256 must be lowercase. file_name may hold no '/'. signed must be a real boolean.
  const Case cases[] = {
      {"grant", std::string(42, 'G'), "invalid download grant"},
      {"grant", std::string(44, 'G'), "invalid download grant"},
      {"grant", std::string(42, 'G') + "+", "invalid download grant"},
      {"grant", std::string(42, 'G') + "/", "invalid download grant"},
      {"size_bytes", 0, "invalid value: integer `0`, expected a nonzero u64"},
      {"max_requests", 4294967296u, "invalid value: integer `4294967296`, expected u32"},
      {"max_requests", 4294967295u, ""},
      {"account", nullptr, ""},
      {"sha256", std::string(64, 'A'), "invalid sha256"},
      {"file_name", "a/b.pkg", "invalid file name"},
      {"signed", "false", "invalid type: string \"false\", expected a boolean"},
  };
  for (const auto& c : cases) {
    json document = grant_value();
    // Overwrites the valid value of that key in a fresh copy.
    document[c.key] = c.value;
    const auto read = read_download_grant(document.dump());
    EXPECT_EQ(read ? "" : read.error().message, c.message) << c.key << " " << c.value;
  }
  json without_account = grant_value();
  without_account.erase("account");
  EXPECT_EQ(read_download_grant(without_account.dump())->account, std::nullopt);
}

TEST(LibraryReader, ReadsAccountAndItems) {
  // Optional account fields are absent, and the second item's granted_at is null, not missing.
  const std::string body = R"({
    "schema_version": 1,
    "account": {"id": "0a1b2c3d-4e5f-6789-abcd-ef0123456789", "email_verified": true},
    "items": [
      {"product_id": "room-verb", "site_product_slug": "room-verb-site", "state": "active",
       "source": "free_claim", "held": true},
      {"product_id": "echo", "site_product_slug": "echo", "state": "refunded",
       "source": "purchase", "granted_at": null, "held": false}
    ],
    "checked_at": "2024-05-01T12:00:00Z"
  })";
  const auto library = read_me_library(body);
  ASSERT_TRUE(library) << library.error().display();
  EXPECT_EQ(library->account.email, std::nullopt);
  EXPECT_EQ(library->account.display_name, std::nullopt);
  EXPECT_EQ(library->account.avatar_url, std::nullopt);
  ASSERT_EQ(library->items.size(), 2u);
  EXPECT_EQ(library->items[0].source, sites::EntitlementSource::free_claim);
  EXPECT_EQ(library->items[1].state, sites::EntitlementState::refunded);
  EXPECT_EQ(library->items[1].granted_at, std::nullopt);

  // Replaces only the first occurrence of `from`, so each edit targets one value.
  const auto with = [&](std::string_view from, std::string_view to) {
    std::string changed = body;
    changed.replace(changed.find(from), from.size(), to);
    const auto read = read_me_library(changed);
    return read ? std::string() : read.error().message;
  };
  // The site slug is checked with the product id rules, so an uppercase letter is refused with
  // that message.
  EXPECT_EQ(with("room-verb-site", "Room-verb"), "invalid product_id");
  // The account id must be a lowercase UUID with hyphens in their fixed places.
  EXPECT_EQ(with("0a1b2c3d-4e5f", "0A1B2C3D-4E5F"), "invalid account id");
  EXPECT_EQ(with("0a1b2c3d-4e5f", "0a1b2c3-d4e5f"), "invalid account id");
  EXPECT_THAT(with("\"free_claim\"", "\"gift\""), StartsWith("unknown variant `gift`"));
}

TEST(ErrorBodyReader, DefaultsIssuesButRefusesNull) {
  // A missing issues list defaults to empty, but an explicit null is refused.
  const auto body = read_error_body(
      R"({"error":{"code":"not_found","message":"gone","request_id":"req-12345678"}})");
  ASSERT_TRUE(body) << body.error().display();
  EXPECT_EQ(body->error.code, ApiErrorCode::not_found);
  EXPECT_TRUE(body->error.issues.empty());

  const auto issues = read_error_body(
      R"({"error":{"code":"invalid_input","message":"m","request_id":"req-12345678",)"
      R"("issues":[{"code":"too_long","pointer":"/title","offset":81}]}})");
  ASSERT_TRUE(issues);
  EXPECT_EQ(issues->error.issues, (std::vector<types::Issue>{{"too_long", "/title", 81u}}));

  EXPECT_FALSE(read_error_body(
      R"({"error":{"code":"internal","message":"m","request_id":"req-12345678","issues":null}})"));
  // "req-" with eight characters passes. A three-character suffix and an underscore separator are
  // each refused.
  EXPECT_EQ(read_error_body(R"({"error":{"code":"internal","message":"m","request_id":"req-123"}})")
                .error()
                .message,
            "invalid request_id");
  EXPECT_EQ(
      read_error_body(R"({"error":{"code":"internal","message":"m","request_id":"req_12345678"}})")
          .error()
          .message,
      "invalid request_id");
}

TEST(HealthReader, AcceptsOnlyTheServiceItKnows) {
  const json health = {{"status", "ok"},          {"service", "dunverra-desktop-api"},
                       {"api_version", "v1"},     {"environment", "production"},
                       {"admin_api", "disabled"}, {"time", "2024-05-01T12:00:00Z"}};
  const auto read = read_health(health.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->environment, types::Environment::production);
  EXPECT_EQ(read->admin_api, AdminApiState::disabled);
  // service, api_version and status each accept only their known value. Any other value is refused
  // as an unknown variant.
  for (const auto& [key, value] :
       {std::pair{"service", "another-api"}, {"api_version", "v2"}, {"status", "degraded"}}) {
    json changed = health;
    changed[key] = value;
    EXPECT_THAT(read_health(changed.dump()).error().message, StartsWith("unknown variant")) << key;
  }
}

}  // namespace
}  // namespace dunverra_cloud::public_api
