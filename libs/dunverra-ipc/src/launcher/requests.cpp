/*
 * Reads the launcher's request records from parsed JSON, and a LicenseSource from raw text. Each
 * record reader lists its fields in a static FieldRule table: a name, a required flag, and a
 * function that reads the value into the record. json::read_record then walks the value against
 * that table, starting at the root pointer. Patch fields are read into optionals through
 * assign_unless_null. license_source_from_text checks the first significant character itself, then
 * parses with parse_text and reports each failure with a line and column.
 */
#include "dunverra/ipc/launcher/requests.hpp"

#include "../json_text.hpp"
#include "../record_reader.hpp"

namespace dunverra_ipc::launcher {
namespace {

using json::FieldRule;
using json::Pointer;
using Json = nlohmann::json;

// Shared by every boolean field of both patch records; each such field is an optional<bool> read
// with read_boolean.
constexpr auto kBooleanPatch = [](std::optional<bool>& field, const Json& v, const Pointer& at) {
  return json::assign_unless_null(field, v, at, json::read_boolean);
};

// Reads a JSON list in which every element must read as an enumerator of E, then assigns the
// resulting vector to the field.
template <class E>
json::FieldResult enum_list(std::vector<E>& field, const Json& v, const Pointer& at) {
  return json::assign(field, json::read_list<E>(v, at, json::read_enum<E>));
}

// The four characters JSON allows as whitespace between tokens; used here to find the first
// significant byte before parsing.
bool is_json_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

json::ReadResult<CatalogQuery> read_catalog_query(const Json& value) {
  using Query = CatalogQuery;
  // No CatalogQuery field is required (the second member is false). The five list fields share
  // enum_list, and sort is a single enumerator. The array size must equal the number of entries.
  static constexpr std::array<FieldRule<Query>, 7> kFields = {{
      {"text", false,
       [](Query& q, const Json& v, const Pointer& at) {
         return json::assign(q.text, json::read_string(v, at));
       }},
      {"kinds", false,
       [](Query& q, const Json& v, const Pointer& at) { return enum_list(q.kinds, v, at); }},
      {"os", false,
       [](Query& q, const Json& v, const Pointer& at) { return enum_list(q.os, v, at); }},
      {"formats", false,
       [](Query& q, const Json& v, const Pointer& at) { return enum_list(q.formats, v, at); }},
      {"categories", false,
       [](Query& q, const Json& v, const Pointer& at) { return enum_list(q.categories, v, at); }},
      {"license", false,
       [](Query& q, const Json& v, const Pointer& at) { return enum_list(q.license, v, at); }},
      {"sort", false,
       [](Query& q, const Json& v, const Pointer& at) {
         return json::assign(q.sort, json::read_enum<CatalogSort>(v, at));
       }},
  }};
  return json::read_record(value, json::Pointer(), "CatalogQuery", kFields);
}

// task_id is the only field and is required, so an object without it is refused.
json::ReadResult<TaskArgs> read_task_args(const Json& value) {
  static constexpr std::array<FieldRule<TaskArgs>, 1> kFields = {{
      {"task_id", true,
       [](TaskArgs& args, const Json& v, const Pointer& at) {
         return json::assign(args.task_id, json::read_string(v, at));
       }},
  }};
  return json::read_record(value, json::Pointer(), "TaskArgs", kFields);
}

json::ReadResult<LinkArgs> read_link_args(const Json& value) {
  static constexpr std::array<FieldRule<LinkArgs>, 1> kFields = {{
      {"url", true,
       [](LinkArgs& args, const Json& v, const Pointer& at) {
         return json::assign(args.url, json::read_string(v, at));
       }},
  }};
  return json::read_record(value, json::Pointer(), "LinkArgs", kFields);
}

json::ReadResult<SettingsPatch> read_settings_patch(const Json& value) {
  using Patch = SettingsPatch;
  using dunverra_core::select::ChannelPreference;
  // The same eight names appear in kKeys in the settings file code. A key added here but not there
  // is skipped when a settings file is read, because parse_text drops top-level members that
  // is_settings_key refuses.
  static constexpr std::array<FieldRule<Patch>, 8> kFields = {{
      {"channel", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return json::assign_unless_null(p.channel, v, at, json::read_enum<ChannelPreference>);
       }},
      {"autostart", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.autostart, v, at);
       }},
      {"notifications", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.notifications, v, at);
       }},
      {"auto_download_updates", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.auto_download_updates, v, at);
       }},
      {"bandwidth_limit_kbps", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         // The limit must read as an unsigned 32-bit number through read_u32.
         return json::assign_unless_null(p.bandwidth_limit_kbps, v, at, json::read_u32);
       }},
      {"plugin_folder", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return json::assign_unless_null(p.plugin_folder, v, at, json::read_enum<PluginFolder>);
       }},
      {"language", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return json::assign_unless_null(p.language, v, at, json::read_enum<UiLanguage>);
       }},
      {"reduce_motion", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return json::assign_unless_null(p.reduce_motion, v, at, json::read_enum<ReduceMotion>);
       }},
  }};
  return json::read_record(value, json::Pointer(), "SettingsPatch", kFields);
}

json::ReadResult<DevStatePatch> read_dev_state_patch(const Json& value) {
  using Patch = DevStatePatch;
  static constexpr std::array<FieldRule<Patch>, 9> kFields = {{
      {"offline", false,
       [](Patch& p, const Json& v, const Pointer& at) { return kBooleanPatch(p.offline, v, at); }},
      {"server_error", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.server_error, v, at);
       }},
      {"latency_ms", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         // Like the bandwidth limit, the latency is read through read_u32.
         return json::assign_unless_null(p.latency_ms, v, at, json::read_u32);
       }},
      {"host", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return json::assign_unless_null(p.host, v, at, json::read_enum<HostPreset>);
       }},
      {"large_catalog", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.large_catalog, v, at);
       }},
      {"empty_account", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.empty_account, v, at);
       }},
      {"fail_next_download", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.fail_next_download, v, at);
       }},
      {"fail_next_verification", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.fail_next_verification, v, at);
       }},
      {"session_expired", false,
       [](Patch& p, const Json& v, const Pointer& at) {
         return kBooleanPatch(p.session_expired, v, at);
       }},
  }};
  return json::read_record(value, json::Pointer(), "DevStatePatch", kFields);
}

json::ReadResult<LicenseSource> read_license_source(const Json& value) {
  // Reads the whole value as a LicenseSource, with errors placed at the root pointer.
  return json::read_enum<LicenseSource>(value, json::Pointer());
}

tl::expected<LicenseSource, std::string> license_source_from_text(std::string_view text) {
  // Skips leading JSON whitespace so that the checks below look at the value's first byte.
  std::size_t start = 0;
  while (start < text.size() && is_json_whitespace(text[start])) ++start;
  if (start == text.size()) {
    return tl::unexpected(json::with_line_column("unexpected end of input", text, start));
  }
  // Only a string or a one-key object can name a variant.
  if (text[start] != '"' && text[start] != '{') {
    return tl::unexpected(
        json::with_line_column("expected a string or a map naming a variant", text, start + 1));
  }
  // to_end is false, so nothing after the value is checked here.
  auto parsed = json::parse_text(text, false);
  if (!parsed) {
    return tl::unexpected(
        json::with_line_column(parsed.error().message, text, parsed.error().offset));
  }
  auto source = read_license_source(parsed->value);
  if (!source) {
    // A value that parses but does not name a valid variant is reported at end_offset, the count
    // of bytes read when parsing stopped.
    return tl::unexpected(
        json::with_line_column(json::to_string(source.error()), text, parsed->end_offset));
  }
  return *source;
}

}  // namespace dunverra_ipc::launcher
