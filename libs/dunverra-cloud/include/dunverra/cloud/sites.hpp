// Records of the customer's account as the cloud reports it.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/cloud/types.hpp"
#include "dunverra/core/enum_text.hpp"

namespace dunverra_cloud::sites {

struct Account {
  types::AccountId id;
  std::optional<std::string> email;
  bool email_verified = false;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;

  static tl::expected<Account, types::JsonError> from_json(const nlohmann::json& value,
                                                           std::string_view pointer = "");
  friend bool operator==(const Account&, const Account&) = default;
};

// JSON texts in order: "active", "refunded", "revoked".
enum class EntitlementState { active, refunded, revoked };
// JSON texts in order: "purchase", "free_claim", "coupon", "pass", "other".
enum class EntitlementSource { purchase, free_claim, coupon, pass, other };

tl::expected<EntitlementState, types::JsonError> entitlement_state_from_json(
    const nlohmann::json& value, std::string_view pointer = "");
tl::expected<EntitlementSource, types::JsonError> entitlement_source_from_json(
    const nlohmann::json& value, std::string_view pointer = "");

}  // namespace dunverra_cloud::sites

template <>
struct dunverra_core::EnumTexts<dunverra_cloud::sites::EntitlementState> {
  static constexpr std::array<std::string_view, 3> values{"active", "refunded", "revoked"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::sites::EntitlementSource> {
  static constexpr std::array<std::string_view, 5> values{"purchase", "free_claim", "coupon",
                                                          "pass", "other"};
};
