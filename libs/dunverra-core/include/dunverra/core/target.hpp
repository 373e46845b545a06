// What a build targets and what a machine is: operating system, architecture
// and OS version. The enumerations are written to JSON as their texts
// (enum_text.hpp) and `Os` is read back with enum_json::read_enum.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "dunverra/core/enum_text.hpp"

namespace dunverra_core::target {

enum class Os { windows, macos };
// The architecture of a build; a universal build is one macOS build for both kinds of Mac.
enum class Arch { x64, arm64, universal };
// The architecture of a machine; it matches the build architecture of the same name.
enum class HostArch { x64, arm64 };

Arch build_arch(HostArch arch);

// 1 to 4 dot-separated numbers of 1 to 6 digits, no leading zero. Keeps its
// text; orders and compares equal by the numbers alone (missing ones are 0).
class OsVersion {
 public:
  using Parts = std::array<std::uint32_t, 4>;

  static std::optional<OsVersion> parse(std::string_view text);

  const std::string& text() const { return text_; }
  const Parts& parts() const { return parts_; }

  friend bool operator==(const OsVersion& a, const OsVersion& b) { return a.parts_ == b.parts_; }
  friend std::strong_ordering operator<=>(const OsVersion& a, const OsVersion& b) {
    return a.parts_ <=> b.parts_;
  }

 private:
  OsVersion(std::string text, Parts parts) : text_(std::move(text)), parts_(parts) {}
  std::string text_;
  Parts parts_{};
};

std::ostream& operator<<(std::ostream& out, const OsVersion& version);

// The machine for which builds are selected and product actions computed.
struct HostTarget {
  OsVersion os_version;
  Os os;
  HostArch arch;
  friend bool operator==(const HostTarget&, const HostTarget&) = default;
};

}  // namespace dunverra_core::target

template <>
struct dunverra_core::EnumTexts<dunverra_core::target::Os> {
  static constexpr std::array<std::string_view, 2> values{"windows", "macos"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::target::Arch> {
  static constexpr std::array<std::string_view, 3> values{"x64", "arm64", "universal"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::target::HostArch> {
  static constexpr std::array<std::string_view, 2> values{"x64", "arm64"};
};
