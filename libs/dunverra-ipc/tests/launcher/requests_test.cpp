/*
 * Checks the readers that turn a command's "args" value into a request record, plus the reader
 * that takes a licence source from text. Each record reader is driven through common::read_args
 * with a payload built as {"args": ...}. A refusal is compared to the exact text
 * common::invalid_args makes from the command name and a reason. A reason starts with a
 * JSON-pointer path to the faulty value when there is one. The cases pin down several rules:
 * records also read from a positional array, unknown keys are ignored, null leaves an optional
 * field absent, and enum values can be a bare name or a single-key map whose value is null.
 */
#include "dunverra/ipc/launcher/requests.hpp"

#include <gtest/gtest.h>

#include "dunverra/ipc/common.hpp"
#include "dunverra/testing/print_expected.hpp"

namespace dunverra_ipc::launcher {
namespace {

using Json = nlohmann::json;

// The refusal text of a command whose "args" hold `args_text`.
template <class Record>
tl::expected<Record, std::string> read(common::RecordReader<Record> reader,
                                       std::string_view command, std::string_view args_text) {
  // A malformed test input fails the expectation here, but the call still goes on with null args
  // through value_or, so the reader's own refusal shows up too.
  const auto args = json::parse_value(args_text);
  EXPECT_TRUE(args) << args_text;
  // Nests the args under the "args" key, matching the payload shape that read_args expects for a
  // real invoke.
  const common::InvokePayload payload = Json{{"args", args.value_or(Json())}};
  return common::read_args(command, payload, reader);
}

// Builds the expected refusal with the same helper the readers use, so the tests pin only the
// reason and not the surrounding wording.
std::string refusal(std::string_view command, std::string_view reason) {
  return common::invalid_args(command, reason);
}

// An empty object gives a default-constructed query, whose sort is Newest. Each key present in the
// args overrides only its own field.
TEST(CatalogQuery, ReadsKeysAndDefaultsTheRest) {
  using dunverra_core::manifest::product::Category;
  using dunverra_core::manifest::product::Format;
  using dunverra_core::manifest::product::ProductKind;
  using dunverra_core::target::Os;
  const auto query = [](std::string_view args) {
    return read(&read_catalog_query, "get_catalog", args);
  };
  EXPECT_EQ(query("{}"), CatalogQuery{});
  EXPECT_EQ(query("{}")->sort, CatalogSort::Newest);

  // The kinds list keeps the duplicate plugin entry and the given order, so the reader does not
  // dedupe or sort lists.
  const CatalogQuery full{"verb",
                          {ProductKind::plugin, ProductKind::plugin},
                          {Os::macos},
                          {Format::au, Format::vst3},
                          {Category::restoration},
                          {LicenseFilter::NotOwned, LicenseFilter::Free},
                          CatalogSort::Title};
  // The unknown "page" key, with its deeply nested value, is skipped without affecting the result.
  EXPECT_EQ(query(R"({"text": "verb", "kinds": ["plugin", "plugin"], "os": ["macos"],)"
                  R"( "formats": ["au", "vst3"], "categories": ["restoration"],)"
                  R"( "license": ["not_owned", "free"], "sort": "title",)"
                  R"( "page": {"deep": [[[[{"x": null}]]]]}})"),
            full);

  CatalogQuery eq;
  eq.text = "eq";
  // The array form fills fields by position. A one-element array sets only text, and the other six
  // fields keep their defaults.
  EXPECT_EQ(query(R"(["eq"])"), eq);
  CatalogQuery title;
  title.sort = CatalogSort::Title;
  // The sort also accepts the single-key map form, whose key names the variant and whose value
  // must be null.
  EXPECT_EQ(query(R"({"sort": {"title": null}})"), title);
}

TEST(CatalogQuery, Refusals) {
  // Each reason is prefixed with the path of the bad value. For example, /formats/1 is the second
  // list element. The last array case has 8 elements against the record's 7 fields and is refused
  // as a whole.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"text": null})", "/text: invalid type: null, expected a string"},
      {R"({"kinds": null})", "/kinds: invalid type: null, expected a sequence"},
      {R"({"os": "macos"})", R"(/os: invalid type: string "macos", expected a sequence)"},
      {R"({"formats": ["vst3", null]})",
       "/formats/1: invalid type: null, expected variant identifier one of `vst3`, `au`, `clap`, "
       "`standalone`"},
      {R"({"categories": ["eq", "synth"]})",
       "/categories/1: unknown variant `synth`, expected one of `dynamics`, `eq`, `reverb`, "
       "`delay`, `modulation`, `pitch`, `mastering`, `instrument`, `sampler`, `utility`, "
       "`restoration`"},
      {R"({"license": ["owned", "paid"]})",
       "/license/1: unknown variant `paid`, expected one of `owned`, `not_owned`, `free`"},
      {R"({"sort": null})",
       "/sort: invalid type: null, expected variant identifier `newest` or `title`"},
      {R"({"sort": "Title"})", "/sort: unknown variant `Title`, expected `newest` or `title`"},
      {R"({"sort": {"title": 1}})", "/sort: invalid type: integer `1`, expected unit variant"},
      {R"({"sort": {}})",
       "/sort: invalid value: map with 0 keys, expected a map with a single key"},
      {R"({"sort": {"title": null, "newest": null}})",
       "/sort: invalid value: map with 2 keys, expected a map with a single key"},
      {R"(["", [], [], [], [], [], "newest", 1])",
       "invalid length 8, expected struct CatalogQuery with at most 7 elements"},
      {"null", "invalid type: null, expected struct CatalogQuery"},
  };
  // The args text is streamed on failure so a broken case can be identified.
  for (const auto& [args, reason] : refused) {
    EXPECT_EQ(read(&read_catalog_query, "get_catalog", args),
              tl::unexpected(refusal("get_catalog", reason)))
        << args;
  }
  // The key "args" is required even though every key of the record is optional.
  const common::InvokePayload no_args = Json::object();
  // read_args is called directly because the read helper always adds the "args" key.
  EXPECT_EQ(common::read_args("get_catalog", no_args, &read_catalog_query),
            tl::unexpected(refusal("get_catalog", R"(missing required key "args")")));
}

// Task ids and URLs are taken as given: an empty id and a non-URL string both pass. The extra "x"
// key is ignored.
TEST(TaskArgs, ReadsTheTaskIdUnchecked) {
  EXPECT_EQ(read(&read_task_args, "pause_download", R"({"task_id": ""})"), TaskArgs{""});
  EXPECT_EQ(read(&read_task_args, "pause_download", R"(["t1"])"), TaskArgs{"t1"});
  EXPECT_EQ(read(&read_link_args, "open_external_link", R"({"url": "not a url", "x": 1})"),
            LinkArgs{"not a url"});

  // TaskArgs has one required field, so an array form must have exactly one element. Both 0 and 2
  // elements are refused.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"task": "t1"})", R"(missing field "task_id")"},
      {R"({"task_id": 7})", "/task_id: invalid type: integer `7`, expected a string"},
      {"[]", "invalid length 0, expected struct TaskArgs with 1 element"},
      {R"(["t1", "t2"])", "invalid length 2, expected struct TaskArgs with 1 element"},
      {"null", "invalid type: null, expected struct TaskArgs"},
  };
  for (const auto& [args, reason] : refused) {
    EXPECT_EQ(read(&read_task_args, "pause_download", args),
              tl::unexpected(refusal("pause_download", reason)))
        << args;
  }
  // LinkArgs needs its "url" key, just as TaskArgs needs "task_id".
  EXPECT_EQ(read(&read_link_args, "open_external_link", "{}"),
            tl::unexpected(refusal("open_external_link", R"(missing field "url")")));
}

// Every patch field is optional. A key set to null, like "offline" here, leaves its field absent,
// the same as leaving the key out.
TEST(DevStatePatch, ReadsPresentFieldsAndLeavesTheRestAbsent) {
  const auto patch = [](std::string_view args) {
    return read(&read_dev_state_patch, "update_dev_state", args);
  };
  EXPECT_EQ(patch("{}"), DevStatePatch{});

  DevStatePatch latency;
  latency.latency_ms = 60000;
  EXPECT_EQ(patch(R"({"offline": null, "latency_ms": 60000})"), latency);

  DevStatePatch host;
  host.host = HostPreset::MacosArm64;
  host.session_expired = true;
  // "demo_clock" is not read into the patch, so its value "x" is ignored rather than refused.
  EXPECT_EQ(patch(R"({"host": "macos_arm64", "session_expired": true, "demo_clock": "x"})"), host);
  host.host = HostPreset::WindowsArm64;
  // The host can be given as a single-key map. Only the host field changes from the previous case.
  EXPECT_EQ(patch(R"({"host": {"windows_arm64": null}, "session_expired": true})"), host);

  // The positional form follows field order. Here the second element is null, so that field stays
  // absent, and 5 lands in latency_ms as in the keyed case above.
  const DevStatePatch all{true,  std::nullopt, 5u,  HostPreset::Detected, false, false,
                          false, false,        true};
  EXPECT_EQ(patch(R"([true, null, 5, "detected", false, false, false, false, true])"), all);
}

TEST(DevStatePatch, Refusals) {
  // The four-key host object is refused: host in a patch takes only a preset name. Negative
  // latency falls outside the unsigned 32-bit range, and 10 elements exceed the 9 fields.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"host": {"preset": "detected", "os": "macos", "arch": "arm64", "os_version": "14"}})",
       "/host: invalid value: map with 4 keys, expected a map with a single key"},
      {R"({"host": "linux_x64"})",
       "/host: unknown variant `linux_x64`, expected one of `detected`, `windows_x64`, "
       "`windows_arm64`, `macos_arm64`, `macos_x64`"},
      {R"({"offline": "true"})", "/offline: invalid type: string \"true\", expected a boolean"},
      {R"({"server_error": 1})", "/server_error: invalid type: integer `1`, expected a boolean"},
      {R"({"latency_ms": -1})",
       "/latency_ms: invalid value: integer `-1`, expected an unsigned 32-bit integer (0 to "
       "4294967295)"},
      {"[1,2,3,4,5,6,7,8,9,10]",
       "invalid length 10, expected struct DevStatePatch with at most 9 elements"},
      {"null", "invalid type: null, expected struct DevStatePatch"},
      {"true", "invalid type: boolean `true`, expected struct DevStatePatch"},
  };
  for (const auto& [args, reason] : refused) {
    EXPECT_EQ(read(&read_dev_state_patch, "update_dev_state", args),
              tl::unexpected(refusal("update_dev_state", reason)))
        << args;
  }
}

// "download_dir" is skipped entirely, so a settings patch never carries a download directory, even
// when one is sent.
TEST(SettingsPatch, ReadsPresentFieldsAndSkipsTheDownloadDirectory) {
  const auto patch = [](std::string_view args) {
    return read(&read_settings_patch, "update_settings", args);
  };
  SettingsPatch autostart;
  autostart.autostart = true;
  SettingsPatch limit;
  // 4294967295 is the largest accepted limit and reads exactly.
  limit.bandwidth_limit_kbps = 4294967295u;
  SettingsPatch italian;
  italian.language = UiLanguage::It;
  EXPECT_EQ(patch("{}"), SettingsPatch{});
  EXPECT_EQ(patch(R"({"download_dir": "/tmp/elsewhere"})"), SettingsPatch{});
  EXPECT_EQ(patch(R"({"channel": null, "autostart": true})"), autostart);
  EXPECT_EQ(patch(R"({"bandwidth_limit_kbps": 4294967295})"), limit);
  EXPECT_EQ(patch(R"({"language": "it"})"), italian);

  // Shared tail of the out-of-range messages, which name the accepted range.
  const std::string range = "expected an unsigned 32-bit integer (0 to 4294967295)";
  // 4294967296 is one past the bound. Integers too large for 64 bits are still reported as
  // integers. Floats are refused even when integral, like 512.0, and so are numeric strings.
  // Variant names are case-sensitive, and "it" is the only language.
  const std::pair<std::string_view, std::string> refused[] = {
      {R"({"bandwidth_limit_kbps": 4294967296})",
       "/bandwidth_limit_kbps: invalid value: integer `4294967296`, " + range},
      {R"({"bandwidth_limit_kbps": -1})",
       "/bandwidth_limit_kbps: invalid value: integer `-1`, " + range},
      {R"({"bandwidth_limit_kbps": 100000000000000000000})",
       "/bandwidth_limit_kbps: invalid value: integer `100000000000000000000`, " + range},
      {R"({"bandwidth_limit_kbps": 1e20})",
       "/bandwidth_limit_kbps: invalid type: floating point `1e20`, expected an unsigned 32-bit "
       "integer"},
      {R"({"bandwidth_limit_kbps": 512.0})",
       "/bandwidth_limit_kbps: invalid type: floating point `512.0`, expected an unsigned 32-bit "
       "integer"},
      {R"({"bandwidth_limit_kbps": "512"})",
       "/bandwidth_limit_kbps: invalid type: string \"512\", expected an unsigned 32-bit integer"},
      {R"({"language": "en"})", "/language: unknown variant `en`, expected `it`"},
      {R"({"plugin_folder": "User"})",
       "/plugin_folder: unknown variant `User`, expected `system` or `user`"},
      {"null", "invalid type: null, expected struct SettingsPatch"},
  };
  for (const auto& [args, reason] : refused) {
    EXPECT_EQ(patch(args), tl::unexpected(refusal("update_settings", reason))) << args;
  }
}

// The enum order follows this name list: the i-th name reads as the enumerator with value i.
TEST(LicenseSource, ReadsEveryNameFromAValue) {
  const std::string_view names[] = {"purchase", "redeem", "free_claim", "bundle", "test_device"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(read_license_source(Json(names[i])), static_cast<LicenseSource>(i));
  }
}

// license_source_from_text reads one value after leading white space and leaves the text after it
// alone, including a NUL byte. A NUL before the value ends is refused with its place. Other faults
// get a line and column; empty text reports column 0. Text that starts with the three bytes shown
// is refused at column 1, as the expected message says, and a duplicate key is also refused.
TEST(LicenseSource, FromTextReadsOneValueAndPlacesRefusals) {
  const std::string names =
      "expected one of `purchase`, `redeem`, `free_claim`, `bundle`, `test_device`";
  const struct {
    std::string_view text;
    std::optional<LicenseSource> value;
    std::string message;
  } cases[] = {
      {R"("free_claim")", LicenseSource::FreeClaim, ""},
      {" \t\r\n {\"bundle\": null} , \"the rest of the document\"", LicenseSource::Bundle, ""},
      {std::string_view("\"bundle\"\0 left alone", 20), LicenseSource::Bundle, ""},
      {std::string_view("{\"bundle\":\0null}", 16),
       {},
       "a NUL byte is not allowed outside a string at line 1 column 11"},
      {R"("Purchase")", {}, "unknown variant `Purchase`, " + names + " at line 1 column 10"},
      {"", {}, "unexpected end of input at line 1 column 0"},
      {"  \n ", {}, "unexpected end of input at line 2 column 1"},
      {"\n\n 5", {}, "expected a string or a map naming a variant at line 3 column 2"},
      {"\xEF\xBB\xBF\"bundle\"",
       {},
       "expected a string or a map naming a variant at line 1 column 1"},
      {R"({"bundle": 1})",
       {},
       "invalid type: integer `1`, expected unit variant at line 1 column 13"},
      {R"({"bundle": null, "redeem": null})",
       {},
       "invalid value: map with 2 keys, expected a map with a single key at line 1 column 32"},
      {R"({"bundle": null, "bundle": null})",
       {},
       R"(duplicate field "bundle" at line 1 column 25)"},
      {R"("bund)",
       {},
       R"(syntax error while parsing value - invalid string: missing closing quote; last read: )"
       R"('"bund' at line 1 column 5)"},
  };
  for (const auto& c : cases) {
    // This local `read` hides the file's read template within the loop body.
    const auto read = license_source_from_text(c.text);
    if (c.value) {
      EXPECT_EQ(read, *c.value) << c.text;
    } else {
      EXPECT_EQ(read, tl::unexpected(c.message)) << c.text;
    }
  }
}

}  // namespace
}  // namespace dunverra_ipc::launcher
