/*
 * Tests release_manifest_from_value, which turns a JSON value into a typed release manifest with
 * its artifacts, or else returns one ManifestError made of a JSON Pointer path, a message and a
 * code. Every test starts from the valid document built by release_json and artifact_json, changes
 * one thing, and then checks either the parsed fields or the exact first error. The error tables
 * go through expect_errors, which gets the parser, the base document and cases of name, change and
 * expected error. The cases also fix the order of checks: schema_version comes before other
 * missing members, missing members come before unknown ones, and artifacts are checked in array
 * order, each one's own members before the rule that links os and arch.
 */
#include "dunverra/core/manifest/release.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "error_cases.hpp"

namespace dunverra_core::manifest::release {
namespace {

using error_cases::ErrorCase;
using error_cases::expect_errors;
using json::Value;

// The parsed sha256 must print back to exactly this text through to_hex. It is all lowercase, so
// the upper-case case below can build an invalid variant from it.
constexpr const char* kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Builds one valid artifact object. The defaults give a macOS arm64 pkg, and callers pass os and
// arch to change the platform. Any member added beyond these fails the parse with unknown_field.
Value artifact_json(const char* os = "macos", const char* arch = "arm64") {
  return {{"os", os},
          {"arch", arch},
          {"format", "pkg"},
          {"install_method", "approved-installer-adapter"},
          {"size_bytes", 1024},
          {"sha256", kDigest},
          {"download_reference", "packages/aurora/1.2.0/aurora.pkg"}};
}

// The baseline valid manifest that every test changes: schema 1, a beta pre-release version, and
// two artifacts on different platforms, both without min_os so tests can add it.
Value release_json() {
  return {{"schema_version", 1},
          {"product_id", "aurora-verb"},
          {"version", "1.2.0-beta.1"},
          {"channel", "beta"},
          {"published_at", "2024-05-01T12:00:00Z"},
          {"notes", "Fixes **crackles** on load."},
          {"artifacts", Value::array({artifact_json(), artifact_json("windows", "x64")})}};
}

// Shorthand for an expected error. The code defaults to invalid_value because most value checks
// report it; only the missing, unknown, schema, install-method and reference cases pass another
// code.
ManifestError error(const std::string& path, const std::string& message,
                    ErrorCode code = ErrorCode::invalid_value) {
  return {path, message, code};
}

TEST(ReleaseManifest, ReadsEveryMember) {
  Value document = release_json();
  // min_os is set on the first artifact only, so the test can see it parsed there and left empty
  // on the second.
  document["artifacts"][0]["min_os"] = "11.0";
  const auto release = release_manifest_from_value(document);
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->schema_version, 1u);
  EXPECT_EQ(release->product_id, "aurora-verb");
  // to_string reproduces the pre-release suffix, so the parsed version keeps its text exactly.
  EXPECT_EQ(release->version.to_string(), "1.2.0-beta.1");
  EXPECT_EQ(release->channel, Channel::beta);
  EXPECT_EQ(release->published_at, "2024-05-01T12:00:00Z");
  EXPECT_EQ(release->notes, "Fixes **crackles** on load.");
  ASSERT_EQ(release->artifacts.size(), 2u);
  const Artifact& mac = release->artifacts[0];
  EXPECT_EQ(mac.os, target::Os::macos);
  EXPECT_EQ(mac.arch, target::Arch::arm64);
  EXPECT_EQ(mac.format, ArtifactFormat::pkg);
  EXPECT_EQ(mac.size_bytes, 1024u);
  // The digest parsed from hex and printed back must equal the input, which shows there is no case
  // change or truncation.
  EXPECT_EQ(mac.sha256.to_hex(), kDigest);
  EXPECT_EQ(mac.download_reference, "packages/aurora/1.2.0/aurora.pkg");
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(mac.min_os);
  EXPECT_EQ(mac.min_os->text(), "11.0");
  EXPECT_EQ(release->artifacts[1].os, target::Os::windows);
  EXPECT_FALSE(release->artifacts[1].min_os);
}

TEST(ReleaseManifest, OptionalNotesAndDuplicateBuildsAreAccepted) {
  Value document = release_json();
  // notes is optional: removing it is accepted and leaves an empty optional.
  document.erase("notes");
  // A third artifact identical to the first is still accepted, so nothing enforces one artifact
  // per os and arch.
  document["artifacts"].push_back(artifact_json());
  const auto release = release_manifest_from_value(document);
  ASSERT_TRUE(release) << release.error();
  EXPECT_FALSE(release->notes);
  EXPECT_EQ(release->artifacts.size(), 3u);
}

TEST(ReleaseManifest, ReportsTheFirstProblemWhereItIs) {
  // 65 bytes, one past the 64 allowed by product_id_message.
  const std::string long_id(65, 'a');
  // 65 valid artifacts, one past the limit, so the only failure is the count.
  const Value artifacts_65 = Value(std::vector<Value>(65, artifact_json()));
  const auto product_id_message =
      "product_id must be 1-64 lowercase letters, digits or inner hyphens";
  // Each case changes a fresh copy of the base document and expects exactly this first error; the
  // path "" means the document root. Pointers escape member names, so "x/y~z" is reported as
  // "/x~1y~0z", with "~" written as "~0" and "/" as "~1".
  const std::vector<ErrorCase> cases = {
      {"array document", [](Value& d) { d = Value::array({d}); },
       error("", "the manifest must be a JSON object")},
      {"schema 2", [](Value& d) { d["schema_version"] = 2; },
       error("/schema_version", "unsupported schema_version 2; this build understands 1",
             ErrorCode::unsupported_schema_version)},
      {"missing schema beats missing members",
       [](Value& d) {
         // Both members are removed, but the error names schema_version, because the schema is
         // checked before any other member.
         d.erase("schema_version");
         d.erase("version");
       },
       error("/schema_version", "missing required field \"schema_version\"",
             ErrorCode::missing_field)},
      {"missing before unknown",
       [](Value& d) {
         // A missing channel and an unknown member are both present; the missing required field is
         // reported first.
         d.erase("channel");
         d["extra"] = 1;
       },
       error("/channel", "missing required field \"channel\"", ErrorCode::missing_field)},
      {"unknown member", [](Value& d) { d["x/y~z"] = 1; },
       error("/x~1y~0z", "unknown field \"x/y~z\"", ErrorCode::unknown_field)},
      {"product id -a", [](Value& d) { d["product_id"] = "-a"; },
       error("/product_id", product_id_message)},
      {"product id a-", [](Value& d) { d["product_id"] = "a-"; },
       error("/product_id", product_id_message)},
      {"product id A1", [](Value& d) { d["product_id"] = "A1"; },
       error("/product_id", product_id_message)},
      {"product id empty", [](Value& d) { d["product_id"] = ""; },
       error("/product_id", product_id_message)},
      {"product id 65 bytes", [&](Value& d) { d["product_id"] = long_id; },
       error("/product_id", product_id_message)},
      {"product id number", [](Value& d) { d["product_id"] = 7; },
       error("/product_id", "must be a string")},
      {"version build metadata", [](Value& d) { d["version"] = "1.2.3+build.5"; },
       error("/version", "build metadata (`+...`) is not allowed")},
      {"version too large", [](Value& d) { d["version"] = "1000000000.0.0"; },
       error("/version", "a numeric component is larger than 999999999")},
      {"version not a string", [](Value& d) { d["version"] = 1; },
       error("/version", "must be a string")},
      {"channel alpha", [](Value& d) { d["channel"] = "alpha"; },
       error("/channel", "unsupported channel \"alpha\"")},
      {"channel null", [](Value& d) { d["channel"] = nullptr; },
       error("/channel", "unsupported channel null")},
      {"published_at offset", [](Value& d) { d["published_at"] = "2024-05-01T12:00:00+00:00"; },
       error("/published_at", "published_at must be an RFC 3339 UTC timestamp ending in Z")},
      {"published_at number", [](Value& d) { d["published_at"] = 1714564800; },
       error("/published_at", "must be a string")},
      {"notes 5001", [](Value& d) { d["notes"] = std::string(5001, 'a'); },
       error("/notes", "text is longer than 5000 characters")},
      {"notes null", [](Value& d) { d["notes"] = nullptr; }, error("/notes", "must be a string")},
      {"artifacts object", [](Value& d) { d["artifacts"] = Value::object(); },
       error("/artifacts", "must be an array")},
      {"artifacts empty", [](Value& d) { d["artifacts"] = Value::array(); },
       error("/artifacts", "must contain between 1 and 64 artifacts")},
      {"artifacts 65", [&](Value& d) { d["artifacts"] = artifacts_65; },
       error("/artifacts", "must contain between 1 and 64 artifacts")},
  };
  // Runs every case against its own copy of release_json.
  expect_errors(release_manifest_from_value, release_json(), cases);
}

TEST(ReleaseManifest, ReportsArtifactProblemsAtTheirPointer) {
  // These changes edit one artifact object; the loop below places it as the third artifact, so
  // every expected path starts with /artifacts/2. The size limit 9007199254740991 is 2^53 - 1, so
  // 2^53 and the fractional 1.5 are both refused, and so is 0.
  const std::vector<ErrorCase> cases = {
      {"not an object", [](Value& a) { a = "pkg"; }, error("/artifacts/2", "must be an object")},
      {"missing sha256", [](Value& a) { a.erase("sha256"); },
       error("/artifacts/2/sha256", "missing required field \"sha256\"", ErrorCode::missing_field)},
      {"unknown member", [](Value& a) { a["signature"] = "x"; },
       error("/artifacts/2/signature", "unknown field \"signature\"", ErrorCode::unknown_field)},
      {"os linux", [](Value& a) { a["os"] = "linux"; },
       error("/artifacts/2/os", "unsupported os \"linux\"")},
      {"arch X64", [](Value& a) { a["arch"] = "X64"; },
       error("/artifacts/2/arch", "unsupported arch \"X64\"")},
      {"format 3", [](Value& a) { a["format"] = 3; },
       error("/artifacts/2/format", "unsupported format 3")},
      {"install method 5", [](Value& a) { a["install_method"] = 5; },
       error("/artifacts/2/install_method",
             "unknown install_method 5; only methods implemented in the client are allowed",
             ErrorCode::unknown_install_method)},
      {"install method trailing space",
       [](Value& a) { a["install_method"] = "approved-installer-adapter "; },
       error("/artifacts/2/install_method",
             "unknown install_method \"approved-installer-adapter \"; only methods implemented "
             "in the client are allowed",
             ErrorCode::unknown_install_method)},
      {"size 0", [](Value& a) { a["size_bytes"] = 0; },
       error("/artifacts/2/size_bytes", "must be an integer between 1 and 9007199254740991")},
      {"size 2^53", [](Value& a) { a["size_bytes"] = 9007199254740992ull; },
       error("/artifacts/2/size_bytes", "must be an integer between 1 and 9007199254740991")},
      {"size 1.5", [](Value& a) { a["size_bytes"] = 1.5; },
       error("/artifacts/2/size_bytes", "must be an integer between 1 and 9007199254740991")},
      {"sha256 upper case",
       [](Value& a) {
         // Upper-casing the valid digest gives 64 hex digits that break only the lowercase rule.
         std::string upper = kDigest;
         // The cast to unsigned char is needed because std::toupper is undefined for negative char
         // values other than EOF.
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         a["sha256"] = upper;
       },
       error("/artifacts/2/sha256", "sha256 must be 64 lowercase hexadecimal characters")},
      {"sha256 number", [](Value& a) { a["sha256"] = 0; },
       error("/artifacts/2/sha256", "must be a string")},
      {"reference absolute", [](Value& a) { a["download_reference"] = "/packages/x.pkg"; },
       error("/artifacts/2/download_reference",
             "download_reference must be relative '/'-separated segments of [A-Za-z0-9._-] "
             "starting with a letter or digit",
             ErrorCode::unsafe_reference)},
      {"reference empty", [](Value& a) { a["download_reference"] = ""; },
       error("/artifacts/2/download_reference", "download_reference must be 1-512 characters")},
      {"min_os null", [](Value& a) { a["min_os"] = nullptr; },
       error("/artifacts/2/min_os", "min_os must be 1-4 dot-separated numbers")},
      {"min_os five numbers", [](Value& a) { a["min_os"] = "10.15.7.1.2"; },
       error("/artifacts/2/min_os", "min_os must be 1-4 dot-separated numbers")},
      {"min_os number", [](Value& a) { a["min_os"] = 11; },
       error("/artifacts/2/min_os", "min_os must be 1-4 dot-separated numbers")},
      {"universal on windows", [](Value& a) { a["os"] = "windows", a["arch"] = "universal"; },
       error("/artifacts/2/os", "arch \"universal\" requires os \"macos\"")},
      {"min_os before universal rule",
       [](Value& a) {
         // The comma operator runs both assignments in one statement.
         a["os"] = "windows", a["arch"] = "universal";
         // With min_os also invalid, the min_os error wins, so each member's own check runs before
         // the rule that universal needs macos.
         a["min_os"] = "x";
       },
       error("/artifacts/2/min_os", "min_os must be 1-4 dot-separated numbers")},
  };
  // Each change applies to a third artifact, followed by a bad one never reached.
  std::vector<ErrorCase> in_document;
  // Wraps each artifact change into a change of the whole document, keeping the case's name and
  // expected error.
  for (const ErrorCase& c : cases) {
    in_document.push_back({c.name,
                           [change = c.change](Value& document) {
                             // Starts from a valid artifact, so only the case's own change is
                             // wrong.
                             Value broken = artifact_json();
                             change(broken);
                             // Appended after the two valid artifacts, which makes it index 2.
                             document["artifacts"].push_back(broken);
                             // This element would fail at /artifacts/3 with "must be an object",
                             // so getting the index-2 error shows parsing stops at the first bad
                             // artifact.
                             document["artifacts"].push_back(Value::array());
                           },
                           c.error});
  }
  // The base document is the untouched release_json; each wrapped change adds the two extra
  // artifacts itself.
  expect_errors(release_manifest_from_value, release_json(), in_document);
}

// Each value sits exactly on the accepted side of a limit that the error tests cross from the
// other side.
TEST(ReleaseManifest, AcceptsTheBoundaryValues) {
  const struct {
    const char* name;
    std::function<void(Value&)> change;
  } cases[] = {
      {"product id a", [](Value& d) { d["product_id"] = "a"; }},
      {"product id 0-9", [](Value& d) { d["product_id"] = "0-9"; }},
      {"product id a--b", [](Value& d) { d["product_id"] = "a--b"; }},
      {"schema 1.0", [](Value& d) { d["schema_version"] = 1.0; }},
      {"universal on macos", [](Value& d) { d["artifacts"][0]["arch"] = "universal"; }},
      {"min_os 11", [](Value& d) { d["artifacts"][0]["min_os"] = "11"; }},
      {"min_os 10.15.7", [](Value& d) { d["artifacts"][0]["min_os"] = "10.15.7"; }},
      {"size 2^53-1", [](Value& d) { d["artifacts"][0]["size_bytes"] = 9007199254740991ull; }},
      {"size 1e3", [](Value& d) { d["artifacts"][0]["size_bytes"] = 1e3; }},
      {"64 artifacts",
       [](Value& d) { d["artifacts"] = Value(std::vector<Value>(64, artifact_json())); }},
      {"notes 5000", [](Value& d) { d["notes"] = std::string(5000, 'a'); }},
      {"fraction timestamp",
       [](Value& d) { d["published_at"] = "2024-02-29T10:00:00.123456789Z"; }},
  };
  // A fresh document per case, so changes never add up.
  for (const auto& c : cases) {
    Value document = release_json();
    c.change(document);
    const auto release = release_manifest_from_value(document);
    // The case name is printed because every case runs inside one test.
    EXPECT_TRUE(release) << c.name << ": " << release.error();
  }
}

TEST(ReleaseManifest, ChannelAndFormatTexts) {
  // Channel text parsing is case-sensitive, so only the exact lowercase word parses.
  EXPECT_EQ(parse_text<Channel>("stable"), Channel::stable);
  EXPECT_FALSE(parse_text<Channel>("Stable"));
  // A Value built from a Channel serializes as its text, not as a number.
  EXPECT_EQ(Value(Channel::beta).dump(), R"("beta")");
  EXPECT_EQ(to_text(ArtifactFormat::dmg), "dmg");
}

}  // namespace
}  // namespace dunverra_core::manifest::release
