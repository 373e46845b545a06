/*
 * Tests helpers that setup relies on: reading or making the installation id in a data folder,
 * detecting the host with a fallback on failure, and judging a sign-in site. The id tests write
 * raw bytes with write and read them back with content, to see whether a file was left exactly as
 * it was.
 */
#include "dunverra/desktop/setup.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_desktop_launcher {
namespace {

namespace fs = std::filesystem;

std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Fresh ids are 32 lower-case hex digits, which tells them apart from kUpper, a valid id kept only
// because a file held it.
bool is_new_id(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF";

TEST(InstallationId, AValidFileIsReadTrimmedWithItsCaseAndNotRewritten) {
  // White space around the id, Unicode spaces and separators included, is trimmed for reading
  // while the file keeps its bytes.
  const std::string kept[] = {
      kUpper, "  " + kUpper + " \n", "\t\r\n" + kUpper + "\n\n",
      "\u00a0\u3000" + kUpper + "\u2029",  // Unicode white space, not only ASCII
  };
  for (const std::string& text : kept) {
    dunverra_testing::TempDir dir;
    write(dir.path() / "installation-id", text);
    EXPECT_EQ(installation_id(dir.path()), kUpper) << text;
    EXPECT_EQ(content(dir.path() / "installation-id"), text);  // untouched
  }
}

TEST(InstallationId, AMissingOrInvalidFileIsReplacedWithoutALineEnd) {
  // Each is refused: 31 or 33 digits, a non-hex digit, 30 digits plus a two-byte é making 32
  // bytes, bytes that are not UTF-8, a space inside, or nothing.
  const std::string replaced[] = {
      kUpper.substr(1),                  // 31 digits
      kUpper + "0",                      // 33
      kUpper.substr(1) + "g",            // not hexadecimal
      kUpper.substr(2) + "\xc3\xa9",     // 32 bytes, not 32 digits
      std::string("\xff\xfe") + kUpper,  // not UTF-8
      kUpper.substr(0, 16) + " " + kUpper.substr(16),
      "",
  };
  for (const std::string& text : replaced) {
    dunverra_testing::TempDir dir;
    write(dir.path() / "installation-id", text);
    const std::string id = installation_id(dir.path());
    EXPECT_TRUE(is_new_id(id)) << id;
    EXPECT_EQ(content(dir.path() / "installation-id"), id);
  }
  dunverra_testing::TempDir dir;
  const fs::path nested = dir.path() / "a" / "b";
  const std::string id = installation_id(nested);  // folders created on the way
  EXPECT_TRUE(is_new_id(id));
  EXPECT_EQ(content(nested / "installation-id"), id);
  EXPECT_EQ(installation_id(nested), id);  // and kept from then on
}

TEST(InstallationId, AnUnwritableDataDirectoryStillGivesAFreshIdEachRun) {
  dunverra_testing::TempDir dir;
  write(dir.path() / "file", "x");
  const fs::path impossible = dir.path() / "file" / "data";
  // No folder can be made under a regular file, so nothing is saved and each call makes a
  // different id.
  const std::string first = installation_id(impossible);
  const std::string second = installation_id(impossible);
  EXPECT_TRUE(is_new_id(first));
  EXPECT_TRUE(is_new_id(second));
  EXPECT_NE(first, second);

  // A folder named installation-id is neither read as the id nor replaced; a fresh id is still
  // given and the folder left alone.
  fs::create_directories(dir.path() / "data" / "installation-id");  // a folder in its place
  EXPECT_TRUE(is_new_id(installation_id(dir.path() / "data")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "installation-id"));
}

class BrokenHost final : public dunverra_core::platform::HostInfo {
 public:
  tl::expected<dunverra_core::target::HostTarget, dunverra_core::platform::PlatformError>
  host_target() override {
    return tl::unexpected(dunverra_core::platform::PlatformError::failed("uname", "broken"));
  }
};

TEST(DetectedHost, AFailureFallsBackToMacosOnArmWithVersionZeroAfterOneLine) {
  BrokenHost host;
  ::testing::internal::CaptureStderr();
  // A failed detection prints one line to standard error and falls back to macOS on arm64 with
  // version 0.
  const auto found = detected_host(host);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[dunverra] host detection failed: uname failed: broken\n");
  EXPECT_EQ(found.os_version, *dunverra_core::target::OsVersion::parse("0"));
  EXPECT_EQ(found.os, dunverra_core::target::Os::macos);
  EXPECT_EQ(found.arch, dunverra_core::target::HostArch::arm64);
}

TEST(SignInSite, OnlyAddressesTheBrowserMayOpenWithoutQueryFragmentOrUser) {
  // Accepted: https with a host only, or http to the loopback address with a port.
  for (const char* site : {"https://account.dunverra.com", "http://127.0.0.1:47811"}) {
    EXPECT_TRUE(sign_in_site_usable(site)) << site;
  }
  // Refused: a fragment, a query, user info, http to a named host, another scheme, and the empty
  // string.
  for (const char* site : {"https://account.dunverra.com/#x", "https://account.dunverra.com?x",
                           "https://user@account.dunverra.com", "http://account.dunverra.com",
                           "ftp://account.dunverra.com", ""}) {
    EXPECT_FALSE(sign_in_site_usable(site)) << site;
  }
}

}  // namespace
}  // namespace dunverra_desktop_launcher
