/*
 * Tests release selection. select_artifact picks the one artifact of a release that fits a host,
 * or says why none does. select_latest picks the newest fitting release of a product.
 * rollout_bucket maps a subject to a stable bucket, and ChannelPreference round-trips through
 * JSON. Releases come from release_fixtures and hosts from host, and artifacts are compared by
 * index, so expected values stay short.
 */
#include "dunverra/core/select.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dunverra/core/enum_json.hpp"
#include "release_fixtures.hpp"

namespace dunverra_core::select {
namespace {

using manifest::release::Artifact;
using manifest::release::ArtifactFormat;
using manifest::release::Channel;
using manifest::release::ReleaseManifest;
using release_fixtures::build;
using release_fixtures::release;
using target::Arch;
using target::HostArch;
using target::HostTarget;
using target::Os;
using target::OsVersion;

// Hosts default to OS version 14.5; value() throws on a bad version literal.
HostTarget host(Os os, HostArch arch, const char* os_version = "14.5") {
  return HostTarget{OsVersion::parse(os_version).value(), os, arch};
}

const HostTarget kMacArm = host(Os::macos, HostArch::arm64);

// The index of the selected artifact, or the error.
tl::expected<std::size_t, SelectError> index_of(const ReleaseManifest& r, const HostTarget& h,
                                                bool allow_beta = false) {
  // Subtracting the start of the array from the returned pointer gives the artifact's index, since
  // select_artifact points into r.artifacts.
  return select_artifact(r, h, allow_beta).map([&](const Artifact* a) {
    return static_cast<std::size_t>(a - r.artifacts.data());
  });
}

TEST(SelectArtifact, DecidesByChannelOsArchitectureAndMinimumOs) {
  // Wraps an error so it compares with the expected result type.
  const auto error = [](SelectError e) { return tl::unexpected(std::move(e)); };
  // The cases fix the order of the checks. A beta release is refused first, even one with no build
  // for the host. Then the OS must match, then the architecture: the host's own beats universal,
  // and universal is never taken on Windows. Last comes the minimum OS: a build whose minimum is
  // unmet drops out, and when all drop out, the smallest minimum among the host's architecture is
  // reported. A minimum equal to the host counts as met, even when written differently, and two
  // builds left over give Ambiguous.
  const struct {
    const char* name;
    ReleaseManifest release;
    HostTarget host;
    bool allow_beta;
    tl::expected<std::size_t, SelectError> expected;
  } cases[] = {
      {"beta refused before anything else",
       release("1.0.0", {build(Os::windows, Arch::x64)}, Channel::beta), kMacArm, false,
       error(select_error::BetaOnly{})},
      {"beta allowed", release("1.0.0", {build(Os::macos, Arch::arm64)}, Channel::beta), kMacArm,
       true, 0},
      {"only windows on a mac",
       release("1.0.0", {build(Os::windows, Arch::x64), build(Os::windows, Arch::arm64)}), kMacArm,
       false, error(select_error::NoBuildForOs{Os::macos})},
      {"only macos on windows", release("1.0.0", {build(Os::macos, Arch::x64)}),
       host(Os::windows, HostArch::x64), false, error(select_error::NoBuildForOs{Os::windows})},
      {"own architecture before universal",
       release("1.0.0", {build(Os::macos, Arch::universal), build(Os::macos, Arch::arm64)}),
       kMacArm, false, 1},
      {"universal when none for the own architecture",
       release("1.0.0", {build(Os::macos, Arch::x64), build(Os::macos, Arch::universal)}), kMacArm,
       false, 1},
      {"only x64 on an arm mac", release("1.0.0", {build(Os::macos, Arch::x64)}), kMacArm, false,
       error(select_error::NotSupported{HostArch::arm64})},
      {"only x64 on arm windows", release("1.0.0", {build(Os::windows, Arch::x64)}),
       host(Os::windows, HostArch::arm64), false,
       error(select_error::NotSupported{HostArch::arm64})},
      {"pkg and dmg both fit",
       release("1.0.0", {build(Os::macos, Arch::arm64, nullptr, ArtifactFormat::pkg),
                         build(Os::macos, Arch::arm64, nullptr, ArtifactFormat::dmg)}),
       kMacArm, false, error(select_error::Ambiguous{})},
      {"the one whose minimum is met",
       release("1.0.0", {build(Os::macos, Arch::arm64, "15", ArtifactFormat::pkg),
                         build(Os::macos, Arch::arm64, nullptr, ArtifactFormat::dmg)}),
       kMacArm, false, 1},
      {"smallest minimum reported",
       release("1.0.0",
               {build(Os::macos, Arch::arm64, "14.1"), build(Os::macos, Arch::arm64, "13")}),
       host(Os::macos, HostArch::arm64, "12.6"), false,
       error(select_error::OsTooOld{*OsVersion::parse("13")})},
      {"minimum equal to the host", release("1.0.0", {build(Os::macos, Arch::arm64, "12.6")}),
       host(Os::macos, HostArch::arm64, "12.6.0"), false, 0},
      {"universal on windows is never taken",
       release("1.0.0", {build(Os::windows, Arch::universal)}), host(Os::windows, HostArch::x64),
       false, error(select_error::NotSupported{HostArch::x64})},
      {"minimum of other architectures ignored",
       release("1.0.0", {build(Os::macos, Arch::x64, "11"), build(Os::macos, Arch::arm64, "16")}),
       kMacArm, false, error(select_error::OsTooOld{*OsVersion::parse("16")})},
  };
  for (const auto& c : cases) {
    // The case name is printed on failure.
    EXPECT_EQ(index_of(c.release, c.host, c.allow_beta), c.expected) << c.name;
  }
}

TEST(SelectArtifact, OfEqualMinimumsTheFirstTextIsReported) {
  const auto r = release(
      "1.0.0", {build(Os::macos, Arch::arm64, "13.0"), build(Os::macos, Arch::arm64, "13")});
  // 13.0 and 13 are equal minimums; the first in the list is reported with its own text, not
  // rewritten.
  const auto result = select_artifact(r, host(Os::macos, HostArch::arm64, "12.6"), false);
  ASSERT_FALSE(result);
  EXPECT_EQ(std::get<select_error::OsTooOld>(result.error()).required.text(), "13.0");
}

TEST(SelectLatest, PicksTheGreatestInstallableVersion) {
  const auto mac = build(Os::macos, Arch::arm64);
  // 1.10.0 must beat 1.2.0 as numbers, not as text. The beta is skipped on the stable channel, and
  // the other product's release and the Windows-only release are ignored.
  const std::vector<ReleaseManifest> releases = {
      release("1.2.0", {mac}),
      release("1.10.0-beta.1", {mac}, Channel::beta),
      release("1.10.0", {mac}),
      release("9.0.0", {mac}, Channel::stable, "other"),
      release("5.0.0", {build(Os::windows, Arch::x64)}),
      release("1.10.0", {mac}),
  };
  const auto stable = select_latest(releases, "aurora", kMacArm, false);
  ASSERT_TRUE(stable);
  EXPECT_EQ(stable->release, &releases[2]);  // the first of the two 1.10.0
  EXPECT_EQ(stable->artifact, &releases[2].artifacts[0]);

  // Only 1.2.0 and the beta remain. With beta allowed, the beta wins as the higher version;
  // without it, 1.2.0 does.
  const std::vector<ReleaseManifest> without_final(releases.begin(), releases.begin() + 2);
  const auto beta = select_latest(without_final, "aurora", kMacArm, true);
  ASSERT_TRUE(beta);
  EXPECT_EQ(beta->release->version.to_string(), "1.10.0-beta.1");
  // select_latest returns pointers into the vector passed in, so results are compared by address.
  EXPECT_EQ(select_latest(without_final, "aurora", kMacArm, false)->release, &without_final[0]);
}

TEST(SelectLatest, NothingWhenNoReleaseQualifies) {
  const std::vector<ReleaseManifest> releases = {
      release("2.0.0", {build(Os::windows, Arch::x64)}),
      release("3.0.0", {build(Os::macos, Arch::arm64)}, Channel::stable, "other"),
  };
  // A Windows-only release and another product's release give nothing, as an empty list does.
  EXPECT_FALSE(select_latest(releases, "aurora", kMacArm, true));
  EXPECT_FALSE(select_latest({}, "aurora", kMacArm, true));
}

TEST(RolloutBucket, SeparatesTheFieldsWithZeroBytes) {
  // Both calls join to the same three letters yet give different buckets, so the field boundaries
  // are part of the input.
  EXPECT_EQ(rollout_bucket("a", "b", "c"), 90);
  EXPECT_EQ(rollout_bucket("abc", "", ""), 87);
}

TEST(RolloutBucket, IsStableAndBelowOneHundred) {
  // For 2000 subjects, each bucket is below 100 and the same on a second call.
  for (int i = 0; i < 2000; ++i) {
    const std::string subject = std::to_string(i);
    const auto bucket = rollout_bucket(subject, "product", "1.0.0");
    EXPECT_LT(bucket, 100);
    EXPECT_EQ(bucket, rollout_bucket(subject, "product", "1.0.0"));
  }
}

TEST(ChannelPreferenceJson, WritesAndReadsTexts) {
  // Variants are written and read as lowercase text. Reading is case-sensitive, and the error
  // lists the accepted spellings.
  EXPECT_EQ(nlohmann::json(ChannelPreference::beta).dump(), R"("beta")");
  EXPECT_EQ(enum_json::read_enum<ChannelPreference>("stable"), ChannelPreference::stable);
  EXPECT_EQ(enum_json::read_enum_text<ChannelPreference>(R"("beta")"), ChannelPreference::beta);
  EXPECT_EQ(enum_json::read_enum<ChannelPreference>("Beta").error().message,
            "unknown variant `Beta`, expected `stable` or `beta`");
}

}  // namespace
}  // namespace dunverra_core::select
