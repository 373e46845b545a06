// The request readers and the settings-file reader on arbitrary bytes: no
// crash, and whatever is accepted, written back, reads again to the same value.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/ipc/launcher/settings_file.hpp"

namespace {

using dunverra_ipc::common::ProductArgs;
using namespace dunverra_ipc::launcher;
using Json = nlohmann::json;

void require(bool condition) {
  if (!condition) std::abort();
}

// ---- writing a request back as the front end would send it -----------------

// Enumerations are written as their texts by their nlohmann serializer.
template <class T>
void put(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

Json request_json(const ProductArgs& args) {
  return {{"product_id", args.product_id}};
}
Json request_json(const CatalogQuery& query) {
  return {{"text", query.text},       {"kinds", query.kinds},           {"os", query.os},
          {"formats", query.formats}, {"categories", query.categories}, {"license", query.license},
          {"sort", query.sort}};
}

Json request_json(const TaskArgs& args) {
  return {{"task_id", args.task_id}};
}
Json request_json(const LinkArgs& args) {
  return {{"url", args.url}};
}

Json request_json(const SettingsPatch& patch) {
  return Json::parse(settings_file_text(patch));
}

Json request_json(const DevStatePatch& patch) {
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

template <class Record>
void check_reader(dunverra_ipc::json::ReadResult<Record> (*reader)(const Json&),
                  const Json& value) {
  const auto record = reader(value);
  if (!record) {
    require(!record.error().message.empty());
    return;
  }
  require(reader(request_json(*record)) == *record);
}

void check_settings_file(std::string_view bytes) {
  const auto patch = read_settings_file(bytes);
  if (!patch) {
    require(patch.error().find(" at line ") != std::string::npos);
    return;
  }
  const std::string text = settings_file_text(*patch);
  const auto again = read_settings_file(text);
  require(again && *again == *patch);
  require(settings_file_text(*again) == text);
}

void check_license_source(std::string_view bytes) {
  const auto source = license_source_from_text(bytes);
  if (!source) return;
  require(read_license_source(std::string(dunverra_core::to_text(*source))) == *source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_settings_file(bytes);
  check_license_source(bytes);

  const Json value = Json::parse(bytes, nullptr, false);
  if (value.is_discarded()) return 0;
  check_reader(&dunverra_ipc::common::read_product_args, value);
  check_reader(&read_catalog_query, value);
  check_reader(&read_task_args, value);
  check_reader(&read_link_args, value);
  check_reader(&read_settings_patch, value);
  check_reader(&read_dev_state_patch, value);
  return 0;
}
