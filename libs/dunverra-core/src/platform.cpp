/*
 * Error types with readable messages, the plug-in folder name for each format, reading
 * KeyProtection from JSON, and the rule for which URLs may go to a browser. Both message() methods
 * visit a variant and turn each cause into a sentence.
 */
#include "dunverra/core/platform.hpp"

#include <nlohmann/json.hpp>

#include "dunverra/core/ascii.hpp"
#include "dunverra/core/overloaded.hpp"

namespace dunverra_core::platform {
namespace {

constexpr std::size_t kMinUrlBytes = 8;
constexpr std::size_t kMaxUrlBytes = 4096;
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

// Rejects spaces, control bytes and anything above '~'. Where char is signed, bytes from 0x80 up
// are negative and fail the first test.
bool printable_ascii_without_space(std::string_view text) {
  for (const char c : text) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

PlatformError PlatformError::failed(std::string operation, std::string detail) {
  return PlatformError{Failed{std::move(operation), std::move(detail)}};
}

PlatformError PlatformError::not_implemented(std::string what, std::string platform) {
  return PlatformError{NotImplemented{std::move(what), std::move(platform)}};
}

std::string PlatformError::message() const {
  // For example, Failed{"uname", "x"} reads "uname failed: x".
  return std::visit(
      Overloaded{
          [](const Failed& f) { return f.operation + " failed: " + f.detail; },
          [](const NotImplemented& n) { return n.what + " is not implemented on " + n.platform; },
      },
      cause);
}

std::string_view folder_name(PluginFormat format) {
  // Every format other than vst3 maps to "Components".
  return format == PluginFormat::vst3 ? "VST3" : "Components";
}

std::string InstallerError::message() const {
  return std::visit(
      Overloaded{
          [](const PlatformError& e) { return e.message(); },
          [](const DigestMismatch&) { return std::string("the package's SHA-256 does not match"); },
          [](const Declined&) { return std::string("the installation was declined"); },
      },
      cause);
}

tl::expected<KeyProtection, enum_json::EnumJsonError> key_protection_from_json(
    const nlohmann::json& value) {
  return enum_json::read_enum<KeyProtection>(value, enum_json::UnitObjects::Accepted);
}

bool browser_url_allowed(std::string_view url) {
  if (url.empty() || !printable_ascii_without_space(url)) return false;
  if (url.size() < kMinUrlBytes || url.size() > kMaxUrlBytes) return false;
  if (ascii::istarts_with(url, "https://")) return true;
  return ascii::istarts_with(url, kLoopbackPrefix);
}

}  // namespace dunverra_core::platform
