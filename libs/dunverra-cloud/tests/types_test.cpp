/*
 * Checks the cloud API's text value types, which validate their text in try_from and keep it
 * unchanged. Also covered are JSON reading of the schema version, rollout steps, environment and
 * issue objects, JSON writing, and random_hex_128. Most rules go through one table of texts, each
 * paired with the answer its type must give. Error texts are compared exactly where a rule names
 * itself, and by prefix or substring where the JSON layer reports a type error.
 */
#include "dunverra/cloud/types.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace dunverra_cloud::types {
namespace {

using nlohmann::json;

template <class T>
bool accepts(std::string text) {
  return T::try_from(std::move(text)).has_value();
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Five characters eight times plus three gives 43, all from the base64url alphabet.
const std::string kToken43 = repeat("aZ0-_", 8) + "xyz";  // 43 characters

TEST(TextValues, RulesAcceptAndRefuseTheirTexts) {
  struct Case {
    bool (*check)(std::string);
    std::string text;
    bool accepted;
  };
  // Sha256Hex and AccountId want lowercase hex, and tokens want their prefix plus exactly 43
  // base64url characters; swapping the last token character for "+" or "/" keeps 43, so only the
  // alphabet fails. RequestId passes at 8 and 64 characters, not 7 or 65. FileName counts
  // characters, not bytes: 255 two-byte characters pass at 510 bytes, 256 fail. Separators,
  // control characters and broken UTF-8 fail while ".." passes. Timestamps need Z, Semver refuses
  // build metadata and a v prefix, and GrantId refuses padding.
  const Case cases[] = {
      {accepts<Sha256Hex>, repeat("ab", 32), true},
      {accepts<Sha256Hex>, repeat("AB", 32), false},
      {accepts<Sha256Hex>, repeat("a", 63), false},
      {accepts<Sha256Hex>, repeat("a", 65), false},
      {accepts<AccountId>, "00000000-0000-0000-0000-000000000000", true},
      {accepts<AccountId>, "0a1b2c3d-4e5f-6789-abcd-ef0123456789", true},
      {accepts<AccountId>, "0A1B2C3D-4E5F-6789-ABCD-EF0123456789", false},
      {accepts<AccountId>, "{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", false},
      {accepts<AccountId>, "0a1b2c3-d4e5f-6789-abcd-ef0123456789", false},
      {accepts<DesktopAccessToken>, "dat_" + kToken43, true},
      {accepts<DesktopAccessToken>, "dat_" + kToken43.substr(1) + "+", false},
      {accepts<DesktopAccessToken>, "dat_" + kToken43.substr(1) + "/", false},
      {accepts<DesktopAccessToken>, "dat_" + kToken43.substr(1), false},
      {accepts<DesktopAccessToken>, "dat_" + kToken43 + "a", false},
      {accepts<DesktopRefreshToken>, "drt_" + kToken43, true},
      {accepts<DesktopRefreshToken>, "dat_" + kToken43, false},
      {accepts<RequestId>, "req-1234", true},
      {accepts<RequestId>, "req-123", false},
      {accepts<RequestId>, "req_1234", false},
      {accepts<RequestId>, repeat("a", 64), true},
      {accepts<RequestId>, repeat("a", 65), false},
      {accepts<FileName>, repeat("\xC3\xA9", 255), true},  // 510 bytes, 255 characters
      {accepts<FileName>, repeat("\xC3\xA9", 256), false},
      {accepts<FileName>, "", false},
      {accepts<FileName>, "a/b", false},
      {accepts<FileName>, "a\\b", false},
      {accepts<FileName>, "a\tb", false},
      {accepts<FileName>, "a\x7f", false},
      {accepts<FileName>, "..", true},
      {accepts<FileName>, "R\xC3\xA9verb Suite 1.2.pkg", true},
      {accepts<FileName>, "bad\xFFutf8", false},
      {accepts<Timestamp>, "2024-05-01T12:00:00.25Z", true},
      {accepts<Timestamp>, "2024-05-01T12:00:00+00:00", false},
      {accepts<Semver>, "1.2.3-beta.2", true},
      {accepts<Semver>, "1.2.3+build.5", false},
      {accepts<Semver>, "v1.2.3", false},
      {accepts<ProductId>, "room-verb", true},
      {accepts<ProductId>, "Room-verb", false},
      {accepts<GrantId>, kToken43, true},
      {accepts<GrantId>, kToken43.substr(1), false},
      {accepts<GrantId>, kToken43 + "a", false},
      {accepts<GrantId>, kToken43.substr(1) + "=", false},
  };
  for (const auto& c : cases) {
    // Printing the text identifies the failing case.
    EXPECT_EQ(c.check(c.text), c.accepted) << c.text;
  }
}

TEST(TextValues, KeepTheirTextAndNameTheirRuleInTheError) {
  // The text is kept as given, with the fraction ".250" not shortened, and streaming prints the
  // same text.
  const auto timestamp = Timestamp::try_from("2024-05-01T12:00:00.250Z");
  ASSERT_TRUE(timestamp);
  EXPECT_EQ(timestamp->text(), "2024-05-01T12:00:00.250Z");
  std::ostringstream shown;
  shown << *timestamp;
  EXPECT_EQ(shown.str(), "2024-05-01T12:00:00.250Z");
  EXPECT_EQ(Semver::try_from("1.0.0-rc.1")->text(), "1.0.0-rc.1");

  // try_from errors carry only the rule's message; from_json adds the JSON pointer passed in,
  // displayed as "message at pointer".
  EXPECT_EQ(FileName::try_from("a/b").error().message(), "invalid file name");
  const auto digest = Sha256Hex::from_json(json(repeat("A", 64)), "/sha256");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error(), (JsonError{"invalid sha256", "/sha256"}));
  EXPECT_EQ(digest.error().display(), "invalid sha256 at /sha256");
  // A value of another JSON type is the JSON layer's type error, not the rule's.
  const auto number = Sha256Hex::from_json(json(5));
  ASSERT_FALSE(number);
  EXPECT_THAT(number.error().message, ::testing::HasSubstr("invalid type: integer `5`"));
}

TEST(SchemaVersionAndRollout, AcceptOnlyTheirNumbers) {
  // Only the integer 1 passes; other integers fail the rule, while a string or a floating value
  // fails as the wrong JSON type.
  EXPECT_TRUE(SchemaVersion1::from_json(json(1)));
  EXPECT_EQ(SchemaVersion1::from_json(json(2)).error().message, "invalid schema_version");
  EXPECT_EQ(SchemaVersion1::from_json(json(0)).error().message, "invalid schema_version");
  EXPECT_THAT(SchemaVersion1::from_json(json("1")).error().message,
              ::testing::StartsWith("invalid type"));
  EXPECT_THAT(SchemaVersion1::from_json(json(1.0)).error().message,
              ::testing::StartsWith("invalid type"));

  // Of the numbers tried, only 5, 25 and 100 read as steps; 50 is a plain integer that names no
  // step.
  EXPECT_EQ(rollout_step_from_json(json(5)), RolloutStep::five);
  EXPECT_EQ(rollout_step_from_json(json(25)), RolloutStep::twenty_five);
  EXPECT_EQ(rollout_step_from_json(json(100)), RolloutStep::hundred);
  EXPECT_EQ(rollout_step_from_json(json(50)).error().message, "invalid rollout_percent");
  // 300 and -1 fail with some message other than the step rule's.
  for (const json& outside : {json(300), json(-1)}) {
    const auto step = rollout_step_from_json(outside);
    ASSERT_FALSE(step);
    EXPECT_NE(step.error().message, "invalid rollout_percent");
  }
}

TEST(Environment, ReadsItsThreeTexts) {
  EXPECT_EQ(environment_from_json(json("staging")), Environment::staging);
  // An unknown text lists all three accepted names.
  EXPECT_EQ(environment_from_json(json("prod")).error().message,
            "unknown variant `prod`, expected one of `local`, `staging`, `production`");
  EXPECT_THAT(environment_from_json(json(1)).error().message,
              ::testing::HasSubstr("expected variant identifier"));
  EXPECT_EQ(dunverra_core::to_text(Environment::production), "production");
}

TEST(JsonWriting, WritesValuesInTheirJsonForms) {
  // ordered_json keeps insertion order, so the dump compares as one string; the schema version
  // writes as 1, environment and grant as strings, and the rollout step as its percent.
  const nlohmann::ordered_json written{{"schema_version", SchemaVersion1{}},
                                       {"environment", Environment::staging},
                                       {"grant", *GrantId::try_from(kToken43)},
                                       {"rollout_percent", RolloutStep::twenty_five}};
  EXPECT_EQ(written.dump(), R"({"schema_version":1,"environment":"staging","grant":")" + kToken43 +
                                R"(","rollout_percent":25})");
}

TEST(Issue, ReadsAClosedObjectWithAnOptionalOffset) {
  // An absent offset and a null offset both read as nullopt; an unknown field, a missing pointer
  // or a non-object is refused.
  EXPECT_EQ(Issue::from_json(json::parse(R"({"code":"c","pointer":"/a"})")),
            (Issue{"c", "/a", std::nullopt}));
  EXPECT_EQ(Issue::from_json(json::parse(R"({"code":"c","pointer":"/a","offset":null})")),
            (Issue{"c", "/a", std::nullopt}));
  EXPECT_EQ(Issue::from_json(json::parse(R"({"code":"c","pointer":"/a","offset":7})")),
            (Issue{"c", "/a", 7u}));
  EXPECT_THAT(
      Issue::from_json(json::parse(R"({"code":"c","pointer":"/a","extra":1})")).error().message,
      ::testing::StartsWith("unknown field `extra`"));
  EXPECT_EQ(Issue::from_json(json::parse(R"({"code":"c"})")).error().message,
            "missing field `pointer`");
  EXPECT_THAT(Issue::from_json(json::parse(R"([1])")).error().message,
              ::testing::HasSubstr("expected struct Issue"));
}

TEST(RandomHex, GivesThirtyTwoLowerCaseDigitsThatDiffer) {
  std::set<std::string> seen;
  // Sixteen results, each 32 lowercase hex digits (128 bits), must all differ.
  for (int i = 0; i < 16; ++i) {
    const auto text = random_hex_128();
    ASSERT_TRUE(text);
    EXPECT_THAT(*text, ::testing::MatchesRegex("[0-9a-f]{32}"));
    seen.insert(*text);
  }
  EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
}  // namespace dunverra_cloud::types
