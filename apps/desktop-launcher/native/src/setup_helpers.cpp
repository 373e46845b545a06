// The parts of the start-up that stand alone: the host, the installation id
// and the check of the sign-in site.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

#include "dunverra/cloud/types.hpp"
#include "dunverra/core/ascii.hpp"
#include "dunverra/core/file.hpp"
#include "dunverra/core/platform/linux_host.hpp"
#include "dunverra/core/utf8.hpp"
#include "dunverra/desktop/setup.hpp"

namespace dunverra_desktop_launcher {
namespace {

namespace target = dunverra_core::target;

constexpr std::string_view kInstallationIdFile = "installation-id";
// Far more than 32 digits and any white space a person would put around them.
constexpr std::size_t kInstallationIdLimit = 4096;

// Strips Unicode white space from both ends of valid UTF-8.
std::string_view trim_white_space(std::string_view text) {
  // ICU's macros take 32-bit offsets; here the input is at most kInstallationIdLimit bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    // A negative c marks an ill-formed sequence, which ends the trim like any non-space character.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c = 0;
    // U8_PREV never steps below start, so the two loops can't cross; all-space input gives an
    // empty view.
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool is_installation_id(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    // Lowering first lets upper-case digits pass, and the id is returned as written, so "ABC…"
    // stays upper-case.
    if (!dunverra_core::ascii::is_lower_hex(dunverra_core::ascii::to_lower(c))) return false;
  }
  return true;
}

}  // namespace

target::HostTarget detected_host(dunverra_core::platform::HostInfo& host) {
  auto found = host.host_target();
  if (found) return *found;
  std::fprintf(stderr, "[dunverra] host detection failed: %s\n", found.error().message().c_str());
  // A detection failure is logged and replaced by this fixed target, so start-up goes on.
  return target::HostTarget{*target::OsVersion::parse("0"), target::Os::macos,
                            target::HostArch::arm64};
}

target::HostTarget detected_host() {
  dunverra_core::platform::linux_host::LinuxPlatform platform;
  return detected_host(platform);
}

std::string installation_id(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / kInstallationIdFile;
  // The stored id is reused only if the file reads within the limit, is valid UTF-8 and trims to
  // exactly 32 hex digits. Anything else gets a new id.
  if (auto bytes = dunverra_core::file::read_small_file(file, kInstallationIdLimit);
      bytes && dunverra_core::utf8::is_valid(*bytes)) {
    const std::string_view trimmed = trim_white_space(*bytes);
    if (is_installation_id(trimmed)) return std::string(trimmed);
  }
  std::string id = dunverra_cloud::types::random_hex_128().value_or(std::string(32, '0'));
  std::error_code ignored;
  std::filesystem::create_directories(data_dir, ignored);
  // The write is tried only when the directory exists; directory errors are ignored.
  if (std::filesystem::is_directory(data_dir, ignored)) {
    (void)dunverra_core::file::replace_file(file, id);  // a failed write keeps the id for this run
  }
  return id;
}

bool sign_in_site_usable(std::string_view site) {
  // Any '#', '?' or '@' rejects the site before the platform's check.
  return site.find_first_of("#?@") == std::string_view::npos &&
         dunverra_core::platform::browser_url_allowed(site);
}

}  // namespace dunverra_desktop_launcher
