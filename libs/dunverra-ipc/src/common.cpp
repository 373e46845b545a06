/*
 * Turns shared IPC values into their wire forms and takes a command's arguments out of its
 * payload. args_value finds the "args" member, and invalid_args words every refusal as plain text
 * naming the command. rejection_value builds the error object with nlohmann::json, while the
 * writers emit their fixed keys through a JsonWriter.
 */
#include "dunverra/ipc/common.hpp"

#include "record_reader.hpp"

namespace dunverra_ipc::common {

// Every issue gets the same three keys: a missing offset becomes JSON null rather than being left
// out. An error with no issues yields an empty "issues" array.
nlohmann::json rejection_value(const IpcError& error) {
  nlohmann::json issues = nlohmann::json::array();
  for (const FieldIssue& issue : error.issues) {
    issues.push_back({{"code", issue.code},
                      {"pointer", issue.pointer},
                      {"offset", issue.offset ? nlohmann::json(*issue.offset) : nullptr}});
  }
  return {{"code", dunverra_core::to_text(error.code)},
          {"retryable", error.retryable},
          {"issues", std::move(issues)}};
}

// The catalog item supplies only reference and alt, so url starts empty.
MediaRef media_ref(const dunverra_core::manifest::product::MediaItem& item) {
  return {item.reference, item.alt, std::nullopt};
}

void write_json(json::JsonWriter& w, const AppInfo& info) {
  w.begin_object();
  w.member("product_name", info.product_name);
  w.member("version", info.version);
  w.member("identifier", info.identifier);
  w.member("build_channel", info.build_channel);
  w.member("synthetic_data", info.synthetic_data);
  w.end_object();
}

void write_json(json::JsonWriter& w, const MediaRef& media) {
  w.begin_object();
  w.member("reference", media.reference);
  w.member("alt", media.alt);
  w.member("url", media.url);
  w.end_object();
}

void write_json(json::JsonWriter& w, const DataSource& source) {
  w.begin_object();
  w.member("synthetic", source.synthetic);
  w.member("offline", source.offline);
  w.member("fetched_at", source.fetched_at);
  w.member("origin", source.origin);
  w.end_object();
}

// A table of one field rule: its lambda reads product_id as a string at the given pointer and
// stores it in the record being built.
json::ReadResult<ProductArgs> read_product_args(const nlohmann::json& value) {
  static constexpr std::array<json::FieldRule<ProductArgs>, 1> kFields = {{
      {"product_id", true,
       [](ProductArgs& args, const nlohmann::json& v, const json::Pointer& at) {
         return json::assign(args.product_id, json::read_string(v, at));
       }},
  }};
  return json::read_record(value, json::Pointer(), "ProductArgs", kFields);
}

// Example: command "get_product" with reason "x" gives: invalid args "args" for command
// "get_product": x.
std::string invalid_args(std::string_view command, std::string_view reason) {
  return "invalid args \"args\" for command \"" + std::string(command) +
         "\": " + std::string(reason);
}

// A raw-bytes payload is refused outright; a JSON payload that is not an object, or is an object
// without "args", gets the missing-key refusal. The returned pointer points into the payload, so
// it is valid only while the payload lives.
tl::expected<const nlohmann::json*, std::string> args_value(std::string_view command,
                                                            const InvokePayload& payload) {
  const auto* value = std::get_if<nlohmann::json>(&payload);
  if (value == nullptr) {
    return tl::unexpected(invalid_args(command, "expected a JSON payload, got raw bytes"));
  }
  if (value->is_object()) {
    if (auto args = value->find("args"); args != value->end()) return &*args;
  }
  return tl::unexpected(invalid_args(command, "missing required key \"args\""));
}

}  // namespace dunverra_ipc::common
