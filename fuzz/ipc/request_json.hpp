// The request records written back as the front end would send them, so that
// a fuzzer can check that what a reader accepted reads again to the same value.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/ipc/launcher/settings_file.hpp"

namespace request_json {

using Json = nlohmann::json;
namespace launcher = dunverra_ipc::launcher;

// Enumerations are written as their texts by their nlohmann serializer.
template <class T>
void put(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

inline Json to_json(const dunverra_ipc::common::ProductArgs& args) {
  return {{"product_id", args.product_id}};
}
inline Json to_json(const launcher::CatalogQuery& query) {
  return {{"text", query.text},       {"kinds", query.kinds},           {"os", query.os},
          {"formats", query.formats}, {"categories", query.categories}, {"license", query.license},
          {"sort", query.sort}};
}
inline Json to_json(const launcher::TaskArgs& args) {
  return {{"task_id", args.task_id}};
}
inline Json to_json(const launcher::LinkArgs& args) {
  return {{"url", args.url}};
}
inline Json to_json(const launcher::SettingsPatch& patch) {
  return Json::parse(launcher::settings_file_text(patch));
}
inline Json to_json(const launcher::DevStatePatch& patch) {
  Json object = Json::object();
  put(object, "offline", patch.offline);
  put(object, "server_error", patch.server_error);
  put(object, "latency_ms", patch.latency_ms);
  put(object, "host", patch.host);
  put(object, "large_catalog", patch.large_catalog);
  put(object, "empty_account", patch.empty_account);
  put(object, "fail_next_download", patch.fail_next_download);
  put(object, "fail_next_verification", patch.fail_next_verification);
  put(object, "session_expired", patch.session_expired);
  return object;
}

}  // namespace request_json
