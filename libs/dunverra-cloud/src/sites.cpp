/*
 * Decodes the cloud's account and sign-in token JSON into typed records, and turns a decoded token
 * into a Tokens value. Each struct decoder opens the value as a Record with the list of keys it
 * knows. It then reads each field through DUNVERRA_JSON_TRY with a reader for that field's type,
 * and builds the struct from the dereferenced results. read_token parses raw bytes with
 * read_document and the file-local token decoder. That decoder hands the nested "account" object
 * to TokenAccount::from_json. tokens_from is then applied to a decoded Token and the current time.
 */
#include "dunverra/cloud/sites.hpp"

#include <algorithm>

#include "dunverra/cloud/json_read.hpp"

namespace dunverra_cloud::sites {

using namespace json_read;

tl::expected<EntitlementState, types::JsonError> entitlement_state_from_json(
    const nlohmann::json& value, std::string_view pointer) {
  // Both enum readers pass the pointer through unchanged to the generic enumeration reader, as
  // every reader in this file does.
  return enumeration<EntitlementState>(value, pointer);
}

tl::expected<EntitlementSource, types::JsonError> entitlement_source_from_json(
    const nlohmann::json& value, std::string_view pointer) {
  return enumeration<EntitlementSource>(value, pointer);
}

tl::expected<Account, types::JsonError> Account::from_json(const nlohmann::json& value,
                                                           std::string_view pointer) {
  // Of the five keys, "id" and "email_verified" are read as required and the other three as
  // optional strings.
  DUNVERRA_JSON_TRY(record,
                    Record::open(value, pointer, "struct Account",
                                 {"id", "email", "email_verified", "display_name", "avatar_url"}));
  DUNVERRA_JSON_TRY(id, record->required("id", read_with_from_json<types::AccountId>));
  DUNVERRA_JSON_TRY(email, record->optional("email", read_string));
  DUNVERRA_JSON_TRY(email_verified, record->required("email_verified", read_bool));
  DUNVERRA_JSON_TRY(display_name, record->optional("display_name", read_string));
  DUNVERRA_JSON_TRY(avatar_url, record->optional("avatar_url", read_string));
  return Account{std::move(*id), std::move(*email), *email_verified, std::move(*display_name),
                 std::move(*avatar_url)};
}

namespace {

json_read::Result<std::uint64_t> read_u64(const json& value, std::string_view pointer) {
  // The bound UINT64_MAX admits any unsigned integer that fits in 64 bits; "u64" is the type name
  // handed to the reader.
  return unsigned_integer(value, pointer, UINT64_MAX, "u64");
}

json_read::Result<Token> token_from_json(const json& value, std::string_view pointer) {
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct Token",
                                         {"access_token", "token_type", "expires_in",
                                          "refresh_token", "session_id", "account"}));
  DUNVERRA_JSON_TRY(
      access, record->required("access_token", read_with_from_json<types::DesktopAccessToken>));
  DUNVERRA_JSON_TRY(type, record->required("token_type", enumeration<TokenType>));
  DUNVERRA_JSON_TRY(expires_in, record->required("expires_in", read_u64));
  DUNVERRA_JSON_TRY(
      refresh, record->required("refresh_token", read_with_from_json<types::DesktopRefreshToken>));
  // "session_id" is read with the AccountId reader, as the code stands.
  DUNVERRA_JSON_TRY(session, record->required("session_id", read_with_from_json<types::AccountId>));
  // The nested "account" object goes through TokenAccount::from_json, which needs both "id" and
  // "email".
  DUNVERRA_JSON_TRY(account, record->required("account", read_with_from_json<TokenAccount>));
  return Token{std::move(*access), *type, *expires_in, std::move(*refresh), std::move(*session),
               std::move(*account)};
}

}  // namespace

tl::expected<TokenAccount, types::JsonError> TokenAccount::from_json(const nlohmann::json& value,
                                                                     std::string_view pointer) {
  DUNVERRA_JSON_TRY(record, Record::open(value, pointer, "struct TokenAccount", {"id", "email"}));
  DUNVERRA_JSON_TRY(id, record->required("id", read_with_from_json<types::AccountId>));
  DUNVERRA_JSON_TRY(email, record->required("email", read_string));
  return TokenAccount{std::move(*id), std::move(*email)};
}

tl::expected<Token, types::JsonError> read_token(std::string_view bytes) {
  // The whole byte string is one JSON document whose root is the token object.
  return read_document(bytes, token_from_json);
}

// The expiry is now plus the server's lifetime, capped at kLongestTokenLifetime. With now = 1000
// and expires_in = 3600, it is 4600 unless the cap is smaller, in which case it is 1000 plus the
// cap.
Tokens tokens_from(const Token& token, std::uint64_t now) {
  return Tokens{token.access_token.text(), token.refresh_token.text(), token.account.id.text(),
                token.account.email, now + std::min(token.expires_in, kLongestTokenLifetime)};
}

}  // namespace dunverra_cloud::sites
