#include "dunverra/cloud/sites.hpp"

#include "json_read.hpp"

namespace dunverra_cloud::sites {

using namespace json_read;

tl::expected<EntitlementState, types::JsonError> entitlement_state_from_json(
    const nlohmann::json& value, std::string_view pointer) {
  return enumeration<EntitlementState>(value, pointer);
}

tl::expected<EntitlementSource, types::JsonError> entitlement_source_from_json(
    const nlohmann::json& value, std::string_view pointer) {
  return enumeration<EntitlementSource>(value, pointer);
}

tl::expected<Account, types::JsonError> Account::from_json(const nlohmann::json& value,
                                                           std::string_view pointer) {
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

}  // namespace dunverra_cloud::sites
