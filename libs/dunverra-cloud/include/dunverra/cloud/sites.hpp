// Records of the customer's account as the cloud reports it, and the sign-in
// site's token records.
#pragma once

#include <array>
#include <cstdint>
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

// The account inside a token answer.
struct TokenAccount {
  types::AccountId id;
  std::string email;
  static tl::expected<TokenAccount, types::JsonError> from_json(const nlohmann::json& value,
                                                                std::string_view pointer = "");
  friend bool operator==(const TokenAccount&, const TokenAccount&) = default;
};

// Spelled "Bearer", nothing else.
enum class TokenType { Bearer };

// The answer of the token endpoint, a closed object with every key required.
struct Token {
  types::DesktopAccessToken access_token;
  TokenType token_type;
  std::uint64_t expires_in;
  types::DesktopRefreshToken refresh_token;
  types::AccountId session_id;  // validated like an account id
  TokenAccount account;
  friend bool operator==(const Token&, const Token&) = default;
};
tl::expected<Token, types::JsonError> read_token(std::string_view bytes);

// The tokens the customer account keeps.
struct Tokens {
  std::string access_token;  // empty: refresh before use
  std::string refresh_token;
  std::string account_id;
  std::optional<std::string> email;
  std::uint64_t expires_at = 0;  // Unix seconds after which the access token is not used
  friend bool operator==(const Tokens&, const Tokens&) = default;
};

inline constexpr std::uint64_t kLongestTokenLifetime = 86400;

// `expires_at` is `now` plus the token's lifetime, at most a day.
Tokens tokens_from(const Token& token, std::uint64_t now);

}  // namespace dunverra_cloud::sites

template <>
struct dunverra_core::EnumTexts<dunverra_cloud::sites::TokenType> {
  static constexpr std::array<std::string_view, 1> values{"Bearer"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::sites::EntitlementState> {
  static constexpr std::array<std::string_view, 3> values{"active", "refunded", "revoked"};
};
template <>
struct dunverra_core::EnumTexts<dunverra_cloud::sites::EntitlementSource> {
  static constexpr std::array<std::string_view, 5> values{"purchase", "free_claim", "coupon",
                                                          "pass", "other"};
};
