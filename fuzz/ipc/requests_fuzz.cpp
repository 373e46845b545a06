// The request readers and the settings-file reader on arbitrary bytes: no
// crash, and whatever is accepted, written back, reads again to the same value.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "dunverra/core/enum_text.hpp"
#include "dunverra/ipc/common.hpp"
#include "dunverra/ipc/launcher/requests.hpp"
#include "dunverra/ipc/launcher/settings_file.hpp"
#include "ipc/request_json.hpp"

namespace {

using namespace dunverra_ipc::launcher;
using Json = nlohmann::json;

void require(bool condition) {
  if (!condition) std::abort();
}

// A reader may reject a value, but then it must say why; an accepted record, written back by
// request_json::to_json, must read again to an equal record.
template <class Record>
void check_reader(dunverra_ipc::json::ReadResult<Record> (*reader)(const Json&),
                  const Json& value) {
  const auto record = reader(value);
  if (!record) {
    require(!record.error().message.empty());
    return;
  }
  require(reader(request_json::to_json(*record)) == *record);
}

void check_settings_file(std::string_view bytes) {
  const auto patch = read_settings_file(bytes);
  if (!patch) {
    // A rejected settings file must name the line of its fault.
    require(patch.error().find(" at line ") != std::string::npos);
    return;
  }
  const std::string text = settings_file_text(*patch);
  const auto again = read_settings_file(text);
  require(again && *again == *patch);
  // Writing the reread patch gives the same text, so a second pass changes nothing.
  require(settings_file_text(*again) == text);
}

void check_license_source(std::string_view bytes) {
  const auto source = license_source_from_text(bytes);
  if (!source) return;
  // The text of an accepted license source must read back to the same source through the other
  // reader.
  require(read_license_source(std::string(dunverra_core::to_text(*source))) == *source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_settings_file(bytes);
  check_license_source(bytes);

  // With no callback and exceptions off, invalid JSON gives a discarded value instead of throwing;
  // the settings and license checks above have already seen those bytes.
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
