#include "dunverra/core/select.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dunverra/core/enum_json.hpp"

namespace dunverra_core::select {
namespace {

TEST(RolloutBucket, SeparatesTheFieldsWithZeroBytes) {
  EXPECT_EQ(rollout_bucket("a", "b", "c"), 90);
  EXPECT_EQ(rollout_bucket("abc", "", ""), 87);
}

TEST(RolloutBucket, IsStableAndBelowOneHundred) {
  for (int i = 0; i < 2000; ++i) {
    const std::string subject = std::to_string(i);
    const auto bucket = rollout_bucket(subject, "product", "1.0.0");
    EXPECT_LT(bucket, 100);
    EXPECT_EQ(bucket, rollout_bucket(subject, "product", "1.0.0"));
  }
}

TEST(ChannelPreferenceJson, WritesAndReadsTexts) {
  EXPECT_EQ(nlohmann::json(ChannelPreference::beta).dump(), R"("beta")");
  EXPECT_EQ(enum_json::read_enum<ChannelPreference>("stable"), ChannelPreference::stable);
  EXPECT_EQ(enum_json::read_enum_text<ChannelPreference>(R"("beta")"), ChannelPreference::beta);
  EXPECT_EQ(enum_json::read_enum<ChannelPreference>("Beta").error().message,
            "unknown variant `Beta`, expected `stable` or `beta`");
}

}  // namespace
}  // namespace dunverra_core::select
