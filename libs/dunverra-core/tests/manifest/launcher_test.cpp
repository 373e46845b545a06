/*
 * Tests for launcher_update_manifest_from_value. Each test starts from a fresh valid document
 * built by launcher_json and update_json, applies one change, and then checks either the parsed
 * fields or the single ManifestError reported. The error table fixes which problem wins when
 * several are present, gives the JSON-pointer path each error is reported at, and pins the exact
 * limits on text, URL, signature and number fields. The boundary test is the counterpart: values
 * just inside each limit must parse.
 */
#include "dunverra/core/manifest/launcher.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "error_cases.hpp"

namespace dunverra_core::manifest::launcher {
namespace {

using error_cases::ErrorCase;
using error_cases::expect_errors;
using json::Value;

// Sixty-four lowercase hex characters, the shape the sha256 member requires; the round trip
// through to_hex in the first test only matches because it is already lowercase.
constexpr const char* kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// One valid per-platform entry with all four members. The error cases break exactly one of these
// members at a time, so every other member must stay valid here.
Value update_json(const std::string& url = "https://downloads.dunverra.com/launcher/1.0.1.pkg") {
  return {{"url", url}, {"signature", "c2lnbmF0dXJl+/=="}, {"sha256", kDigest}, {"size_bytes", 42}};
}

// Holds only the required members, with two known platforms. OptionalMembersMayBeAbsent relies on
// notes, minimum_supported_version and rollout_percent being left out.
Value launcher_json() {
  return {{"schema_version", 1},
          {"version", "1.0.1"},
          {"channel", "stable"},
          {"pub_date", "2024-05-01T12:00:00Z"},
          {"platforms",
           {{"darwin-x86_64", update_json("https://downloads.dunverra.com/x86.pkg")},
            {"windows-x86_64", update_json("https://downloads.dunverra.com/win.exe")}}}};
}

// Builds an expected error; the path is a JSON pointer where "" means the document root, and most
// cases use the default invalid_value code.
ManifestError error(const std::string& path, const std::string& message,
                    ErrorCode code = ErrorCode::invalid_value) {
  return {path, message, code};
}

// Adds every optional member and a third platform. Platform keys are inserted as darwin-x86_64,
// windows-x86_64, darwin-aarch64-app, but the expected result order below is neither that order
// nor alphabetical.
TEST(LauncherUpdateManifest, ReadsEveryMemberInPlatformOrder) {
  Value document = launcher_json();
  document["notes"] = "New *sign-in* page.";
  document["minimum_supported_version"] = "0.9.0";
  document["rollout_percent"] = 25;
  document["platforms"]["darwin-aarch64-app"] = update_json();
  const auto update = launcher_update_manifest_from_value(document);
  // ASSERT rather than EXPECT, so the dereferences below never run when the result holds an error;
  // the streamed error names the problem in the failure output.
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->schema_version, 1u);
  EXPECT_EQ(update->version.to_string(), "1.0.1");
  EXPECT_EQ(update->channel, release::Channel::stable);
  EXPECT_EQ(update->pub_date, "2024-05-01T12:00:00Z");
  EXPECT_EQ(update->notes, "New *sign-in* page.");
  ASSERT_TRUE(update->minimum_supported_version);
  EXPECT_EQ(update->minimum_supported_version->to_string(), "0.9.0");
  EXPECT_EQ(update->rollout_percent, 25);
  ASSERT_EQ(update->platforms.size(), 3u);
  EXPECT_EQ(update->platforms[0].first, LauncherPlatform::windows_x86_64);
  EXPECT_EQ(update->platforms[0].second.url, "https://downloads.dunverra.com/win.exe");
  EXPECT_EQ(update->platforms[1].first, LauncherPlatform::darwin_aarch64_app);
  EXPECT_EQ(update->platforms[2].first, LauncherPlatform::darwin_x86_64);
  const PlatformUpdate& mac = update->platforms[2].second;
  EXPECT_EQ(mac.url, "https://downloads.dunverra.com/x86.pkg");
  EXPECT_EQ(mac.signature, "c2lnbmF0dXJl+/==");
  EXPECT_EQ(mac.sha256.to_hex(), kDigest);
  EXPECT_EQ(mac.size_bytes, 42u);
}

TEST(LauncherUpdateManifest, OptionalMembersMayBeAbsent) {
  const auto update = launcher_update_manifest_from_value(launcher_json());
  ASSERT_TRUE(update) << update.error();
  EXPECT_FALSE(update->notes);
  EXPECT_FALSE(update->minimum_supported_version);
  EXPECT_FALSE(update->rollout_percent);
}

// Each case names one change to the valid document and the one error expected from it. When a
// change makes several things wrong, the expected error shows which check runs first.
TEST(LauncherUpdateManifest, ReportsTheFirstProblemWhereItIs) {
  // Scheme-only, embedded space, plain http, non-ASCII and over-long URLs all share this single
  // message, so the cases below check only the path.
  const auto url_message = "url must be an https:// URL of printable ASCII characters";
  const std::vector<ErrorCase> cases = {
      {"not an object", [](Value& d) { d = 1; }, error("", "the manifest must be a JSON object")},
      {"schema 1.5", [](Value& d) { d["schema_version"] = 1.5; },
       error("/schema_version", "unsupported schema_version 1.5; this build understands 1",
             ErrorCode::unsupported_schema_version)},
      {"missing platforms", [](Value& d) { d.erase("platforms"); },
       error("/platforms", "missing required field \"platforms\"", ErrorCode::missing_field)},
      {"unknown member", [](Value& d) { d["sig"] = ""; },
       error("/sig", "unknown field \"sig\"", ErrorCode::unknown_field)},
      {"version v1", [](Value& d) { d["version"] = "v1.0.0"; },
       error("/version",
             "not a valid semantic version: unexpected character 'v' while parsing major")},
      {"channel alpha", [](Value& d) { d["channel"] = "alpha"; },
       error("/channel", "unsupported channel")},
      {"channel number", [](Value& d) { d["channel"] = 1; },
       error("/channel", "unsupported channel")},
      {"pub_date lower z", [](Value& d) { d["pub_date"] = "2024-05-01T12:00:00z"; },
       error("/pub_date", "pub_date must be an RFC 3339 UTC timestamp ending in Z")},
      {"pub_date null", [](Value& d) { d["pub_date"] = nullptr; },
       error("/pub_date", "must be a string")},
      {"notes 20001", [](Value& d) { d["notes"] = std::string(20001, 'a'); },
       error("/notes", "text is longer than 20000 characters")},
      {"notes link", [](Value& d) { d["notes"] = "see [here](https://evil.example/)"; },
       error("/notes", "links must point to https URLs on an allowlisted host",
             ErrorCode::disallowed_link)},
      {"notes html", [](Value& d) { d["notes"] = "<b>bold</b>"; },
       error("/notes", "HTML is not allowed: '<' cannot be followed by a letter, '/', '!' or '?'",
             ErrorCode::unsafe_markup)},
      {"minimum version number", [](Value& d) { d["minimum_supported_version"] = 1; },
       error("/minimum_supported_version", "must be a string")},
      {"minimum version too long",
       [](Value& d) { d["minimum_supported_version"] = "1.0.0-" + std::string(60, 'a'); },
       error("/minimum_supported_version", "version is longer than 64 characters")},
      {"rollout 101", [](Value& d) { d["rollout_percent"] = 101; },
       error("/rollout_percent", "must be an integer between 0 and 100")},
      {"rollout -1", [](Value& d) { d["rollout_percent"] = -1; },
       error("/rollout_percent", "must be an integer between 0 and 100")},
      {"platforms array", [](Value& d) { d["platforms"] = Value::array(); },
       error("/platforms", "must be an object")},
      {"platforms empty", [](Value& d) { d["platforms"] = Value::object(); },
       error("/platforms", "at least one platform is required")},
      {"unknown platform before invalid known one",
       [](Value& d) {
         // The unknown key is inserted first and is the one reported, even though the known
         // platform below it has an invalid non-object value.
         d["platforms"]["linux-x86_64"] = update_json();
         d["platforms"]["darwin-aarch64"] = 1;
       },
       error("/platforms/linux-x86_64", "unknown updater platform \"linux-x86_64\"",
             ErrorCode::unknown_field)},
      {"unknown platform escaped", [](Value& d) { d["platforms"]["a/b"] = update_json(); },
       error("/platforms/a~1b", "unknown updater platform \"a/b\"", ErrorCode::unknown_field)},
      {"platform not object", [](Value& d) { d["platforms"]["windows-x86_64"] = "x"; },
       error("/platforms/windows-x86_64", "must be an object")},
      {"platform missing url", [](Value& d) { d["platforms"]["windows-x86_64"].erase("url"); },
       error("/platforms/windows-x86_64/url", "missing required field \"url\"",
             ErrorCode::missing_field)},
      {"url scheme only", [](Value& d) { d["platforms"]["darwin-x86_64"]["url"] = "https://"; },
       error("/platforms/darwin-x86_64/url", url_message)},
      {"url space", [](Value& d) { d["platforms"]["darwin-x86_64"]["url"] = "https:// x"; },
       error("/platforms/darwin-x86_64/url", url_message)},
      {"url http", [](Value& d) { d["platforms"]["darwin-x86_64"]["url"] = "http://a.b/c"; },
       error("/platforms/darwin-x86_64/url", url_message)},
      {"url non-ascii",
       [](Value& d) { d["platforms"]["darwin-x86_64"]["url"] = "https://d\xc3\xa9.com/"; },
       error("/platforms/darwin-x86_64/url", url_message)},
      {"url 2049",
       [](Value& d) {
         // Eight characters of scheme plus 2041 gives 2049, one past the 2048 accepted in the
         // boundary test.
         d["platforms"]["darwin-x86_64"]["url"] = "https://" + std::string(2041, 'a');
       },
       error("/platforms/darwin-x86_64/url", url_message)},
      {"url number", [](Value& d) { d["platforms"]["darwin-x86_64"]["url"] = 1; },
       error("/platforms/darwin-x86_64/url", "must be a string")},
      {"signature ==", [](Value& d) { d["platforms"]["darwin-x86_64"]["signature"] = "=="; },
       error("/platforms/darwin-x86_64/signature", "signature must be base64")},
      {"signature url-safe",
       [](Value& d) { d["platforms"]["darwin-x86_64"]["signature"] = "a-b_"; },
       error("/platforms/darwin-x86_64/signature", "signature must be base64")},
      {"signature 4097",
       [](Value& d) { d["platforms"]["darwin-x86_64"]["signature"] = std::string(4097, 'A'); },
       error("/platforms/darwin-x86_64/signature", "signature must be base64")},
      {"signature null", [](Value& d) { d["platforms"]["darwin-x86_64"]["signature"] = nullptr; },
       error("/platforms/darwin-x86_64/signature", "must be a string")},
      {"sha256 short", [](Value& d) { d["platforms"]["darwin-x86_64"]["sha256"] = "abc"; },
       error("/platforms/darwin-x86_64/sha256",
             "sha256 must be 64 lowercase hexadecimal characters")},
      {"size 0", [](Value& d) { d["platforms"]["darwin-x86_64"]["size_bytes"] = 0; },
       error("/platforms/darwin-x86_64/size_bytes",
             "must be an integer between 1 and 9007199254740991")},
  };
  // The parser and the untouched base document are passed separately, so each case mutates its own
  // copy of the base.
  expect_errors(launcher_update_manifest_from_value, launcher_json(), cases);
}

TEST(LauncherUpdateManifest, AcceptsTheBoundaryValues) {
  const struct {
    const char* name;
    std::function<void(Value&)> change;
  } cases[] = {
      {"rollout 0", [](Value& d) { d["rollout_percent"] = 0; }},
      {"rollout 100.0", [](Value& d) { d["rollout_percent"] = 100.0; }},
      {"notes 20000", [](Value& d) { d["notes"] = std::string(20000, 'a'); }},
      {"url 2048",
       [](Value& d) {
         // 8 + 2040 = 2048 characters, the largest URL length accepted.
         d["platforms"]["darwin-x86_64"]["url"] = "https://" + std::string(2040, 'a');
       }},
      {"url any host", [](Value& d) { d["platforms"]["darwin-x86_64"]["url"] = "https://x"; }},
      {"signature without padding",
       [](Value& d) { d["platforms"]["darwin-x86_64"]["signature"] = "QQ"; }},
      {"signature 4096",
       [](Value& d) { d["platforms"]["darwin-x86_64"]["signature"] = std::string(4096, 'A'); }},
  };
  // EXPECT rather than ASSERT, so one failing case does not hide the rest; the case name in the
  // message identifies which one failed.
  for (const auto& c : cases) {
    Value document = launcher_json();
    c.change(document);
    const auto update = launcher_update_manifest_from_value(document);
    // googletest evaluates the streamed message only when the expectation fails, so error() is
    // called only on a result that holds an error.
    EXPECT_TRUE(update) << c.name << ": " << update.error();
  }
}

}  // namespace
}  // namespace dunverra_core::manifest::launcher
