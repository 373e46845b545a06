// What the launcher may offer for one product on one machine: its library
// state, one primary call to action, secondary actions, the reason behind
// them and the installed and available versions. A pure function of its inputs.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "dunverra/core/enum_json.hpp"
#include "dunverra/core/enum_text.hpp"
#include "dunverra/core/manifest/product.hpp"
#include "dunverra/core/manifest/release.hpp"
#include "dunverra/core/target.hpp"
#include "dunverra/core/version.hpp"

namespace dunverra_core::actions {

// The customer's right to the product, as the backend determined it.
enum class Entitlement {
  signed_out,
  not_owned,
  active,
  revoked,
  pending_verification,
  account_unavailable,
};

// What the download engine is doing for the product; input only.
enum class DownloadActivity { none, queued, downloading, paused, verifying, installing, failed };

enum class LibraryState {
  ownership_unknown,
  not_owned,
  owned,
  installed,
  updatable,
  not_compatible,
  revoked,
  pending_verification,
  unavailable,
};

enum class PrimaryAction {
  buy_on_site,
  sign_in,
  claim_free,
  install,
  update,
  open,
  view_included,
  pause,
  resume,
  retry,
  queued,
  verifying,
  installing,
  installed,
  not_compatible,
  license_revoked,
  pending_verification,
  unavailable,
  account_unavailable,
};

enum class SecondaryAction { view_on_site, sign_in, open, uninstall, cancel_download };

enum class ReasonCode {
  signed_out,
  account_unavailable,
  not_owned,
  not_claimed,
  no_site_page,
  not_listed,
  archived,
  revoked,
  pending_verification,
  offline,
  no_releases,
  beta_only,
  no_build_for_os,             // carries the host's Os
  architecture_not_supported,  // carries the host's HostArch
  os_too_old,                  // carries the required OS version text
  ambiguous_artifacts,
  ready_to_install,
  update_available,
  up_to_date,
  installed_is_newer,
  bundle_includes_products,
  queued,
  download_in_progress,
  download_paused,
  download_failed,
  verifying,
  installing,
};

// A reason code with the data three of the codes carry.
class Reason {
 public:
  using Detail = std::variant<std::monostate, target::Os, target::HostArch, std::string>;

  // Any code but the three that carry data.
  explicit Reason(ReasonCode code) : code_(code) {}
  static Reason no_build_for_os(target::Os os) { return Reason(ReasonCode::no_build_for_os, os); }
  static Reason architecture_not_supported(target::HostArch arch) {
    return Reason(ReasonCode::architecture_not_supported, arch);
  }
  static Reason os_too_old(std::string required) {
    return Reason(ReasonCode::os_too_old, std::move(required));
  }

  ReasonCode code() const { return code_; }
  // Os for no_build_for_os, HostArch for architecture_not_supported, the
  // minimum OS version text for os_too_old; nothing otherwise.
  const Detail& detail() const { return detail_; }

  friend bool operator==(const Reason&, const Reason&) = default;

 private:
  Reason(ReasonCode code, Detail detail) : code_(code), detail_(std::move(detail)) {}
  ReasonCode code_;
  Detail detail_;
};

struct Cta {
  PrimaryAction action;
  bool enabled;
  friend bool operator==(const Cta&, const Cta&) = default;
};

struct ProductActions {
  LibraryState state;
  Cta primary;
  std::vector<SecondaryAction> secondary;  // in display order, no repeats
  Reason reason;
  std::optional<version::Version> installed_version;
  std::optional<version::Version> available_version;
  friend bool operator==(const ProductActions&, const ProductActions&) = default;
};

struct ProductActionInputs {
  std::string product_id;
  // May hold releases of other products; they are ignored.
  std::span<const manifest::release::ReleaseManifest> releases;
  std::optional<version::Version> installed;
  target::HostTarget host;
  DownloadActivity activity = DownloadActivity::none;
  Entitlement entitlement = Entitlement::signed_out;
  manifest::product::ProductStatus status = manifest::product::ProductStatus::published;
  manifest::product::ProductKind kind = manifest::product::ProductKind::plugin;
  manifest::product::Access access = manifest::product::Access::paid;
  bool site_page = false;   // the product has a page on the maker's site
  bool allow_beta = false;  // beta releases may be offered
  bool offline = false;     // no connection to the cloud service
};

// Whether the machine can install the product, and which version.
namespace decision {
struct Unavailable {
  Reason reason;  // no_releases, beta_only, no_build_for_os, ...
  friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct Bundle {  // releases are not consulted for a bundle
  friend bool operator==(const Bundle&, const Bundle&) = default;
};
struct Available {
  version::Version version;  // of the newest installable release
  friend bool operator==(const Available&, const Available&) = default;
};
}  // namespace decision

struct Decision {
  std::variant<decision::Unavailable, decision::Bundle, decision::Available> outcome;

  // The reason of an Unavailable decision; nothing for the others.
  std::optional<Reason> incompatibility() const;
  friend bool operator==(const Decision&, const Decision&) = default;
};

// The compatibility step of product_actions on its own.
Decision compatibility(const ProductActionInputs& inputs);

ProductActions product_actions(const ProductActionInputs& inputs);

// JSON forms, members in their declared order. Only the ordered JSON type is
// accepted, so that no sorted value can reorder them.
void to_json(nlohmann::ordered_json& json, const Reason& reason);
void to_json(nlohmann::ordered_json& json, const Cta& cta);
void to_json(nlohmann::ordered_json& json, const ProductActions& actions);

// A JSON string with one of the six texts, or a one-key object naming one of
// them with a null value; anything else fails with a message listing them.
tl::expected<Entitlement, enum_json::EnumJsonError> entitlement_from_json(
    const nlohmann::json& value);
tl::expected<Entitlement, enum_json::EnumJsonError> entitlement_from_json_text(
    std::string_view json_text);

}  // namespace dunverra_core::actions

template <>
struct dunverra_core::EnumTexts<dunverra_core::actions::Entitlement> {
  static constexpr std::array<std::string_view, 6> values{
      "signed_out",           "not_owned",          "active", "revoked",
      "pending_verification", "account_unavailable"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::actions::LibraryState> {
  static constexpr std::array<std::string_view, 9> values{
      "ownership_unknown", "not_owned",      "owned",   "installed",
      "updatable",         "not_compatible", "revoked", "pending_verification",
      "unavailable"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::actions::PrimaryAction> {
  static constexpr std::array<std::string_view, 19> values{"buy_on_site",
                                                           "sign_in",
                                                           "claim_free",
                                                           "install",
                                                           "update",
                                                           "open",
                                                           "view_included",
                                                           "pause",
                                                           "resume",
                                                           "retry",
                                                           "queued",
                                                           "verifying",
                                                           "installing",
                                                           "installed",
                                                           "not_compatible",
                                                           "license_revoked",
                                                           "pending_verification",
                                                           "unavailable",
                                                           "account_unavailable"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::actions::SecondaryAction> {
  static constexpr std::array<std::string_view, 5> values{"view_on_site", "sign_in", "open",
                                                          "uninstall", "cancel_download"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_core::actions::ReasonCode> {
  static constexpr std::array<std::string_view, 27> values{"signed_out",
                                                           "account_unavailable",
                                                           "not_owned",
                                                           "not_claimed",
                                                           "no_site_page",
                                                           "not_listed",
                                                           "archived",
                                                           "revoked",
                                                           "pending_verification",
                                                           "offline",
                                                           "no_releases",
                                                           "beta_only",
                                                           "no_build_for_os",
                                                           "architecture_not_supported",
                                                           "os_too_old",
                                                           "ambiguous_artifacts",
                                                           "ready_to_install",
                                                           "update_available",
                                                           "up_to_date",
                                                           "installed_is_newer",
                                                           "bundle_includes_products",
                                                           "queued",
                                                           "download_in_progress",
                                                           "download_paused",
                                                           "download_failed",
                                                           "verifying",
                                                           "installing"};
};
