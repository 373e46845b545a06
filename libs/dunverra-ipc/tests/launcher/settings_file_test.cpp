/*
 * Checks how launcher settings are written to text, read back, and kept on disk.
 * settings_file_text writes every patch field in a fixed order, with null for an absent one.
 * read_settings_file reads that text or other accepted forms back into a patch, refuses the whole
 * text on any fault, and reports the line and column. save_settings_file replaces the file with
 * exactly that text. load_settings_file refuses anything that is not a regular file within
 * kSettingsFileLimit, using one "cannot read" message.
 */
#include "dunverra/ipc/launcher/settings_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "dunverra/testing/fifo.hpp"
#include "dunverra/testing/print_expected.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_ipc::launcher {
namespace {

using dunverra_core::select::ChannelPreference;

// A patch with three fields set, used to check that unset fields are still written as null.
SettingsPatch beta_limit_motion() {
  SettingsPatch patch;
  patch.channel = ChannelPreference::beta;
  patch.bandwidth_limit_kbps = 2500;
  patch.reduce_motion = ReduceMotion::On;
  return patch;
}

// Sets all eight fields in written order: channel, autostart, notifications,
// auto_download_updates, bandwidth limit, plugin folder, language, reduce motion.
SettingsPatch every_field() {
  return {ChannelPreference::stable,
          true,
          false,
          true,
          4294967295u,
          PluginFolder::System,
          UiLanguage::It,
          ReduceMotion::Off};
}

// Ten lines means the two braces plus the eight keys. Absent fields appear as null instead of
// being left out, and the closing brace ends the text.
TEST(SettingsFileText, WritesTenLinesWithoutAFinalLineFeed) {
  EXPECT_EQ(settings_file_text(SettingsPatch{}),
            "{\n"
            "  \"channel\": null,\n"
            "  \"autostart\": null,\n"
            "  \"notifications\": null,\n"
            "  \"auto_download_updates\": null,\n"
            "  \"bandwidth_limit_kbps\": null,\n"
            "  \"plugin_folder\": null,\n"
            "  \"language\": null,\n"
            "  \"reduce_motion\": null\n"
            "}");
  EXPECT_EQ(settings_file_text(beta_limit_motion()),
            "{\n"
            "  \"channel\": \"beta\",\n"
            "  \"autostart\": null,\n"
            "  \"notifications\": null,\n"
            "  \"auto_download_updates\": null,\n"
            "  \"bandwidth_limit_kbps\": 2500,\n"
            "  \"plugin_folder\": null,\n"
            "  \"language\": null,\n"
            "  \"reduce_motion\": \"on\"\n"
            "}");
}

// Round trip: whatever the writer produces, including all-null and all-set patches, reads back to
// an equal patch.
TEST(ReadSettingsFile, ReadsWhatTheWriterWrites) {
  for (const SettingsPatch& patch : {SettingsPatch{}, beta_limit_motion(), every_field()}) {
    EXPECT_EQ(read_settings_file(settings_file_text(patch)), patch);
  }
}

TEST(ReadSettingsFile, AcceptedForms) {
  SettingsPatch autostart;
  autostart.autostart = true;
  SettingsPatch beta;
  beta.channel = ChannelPreference::beta;
  // Duplicate "download_dir" keys pass because that key is skipped, while a duplicate known key is
  // refused below. The unknown "future" value, with its repeated inner key, is skipped whole. The
  // array form fills fields by position.
  const std::pair<std::string, SettingsPatch> cases[] = {
      {"{}", {}},
      {" \t\r\n{}\n\n  ", {}},
      {R"({"download_dir": "/x", "download_dir": 1, "channel": null})", {}},
      {R"({"autostart": true, "future": {"a": [1, {"b": null}], "a": 2}})", autostart},
      {R"({"channel": {"beta": null}})", beta},
      {R"([null, true])", autostart},
      {R"(["stable", true, false, true, 4294967295, "system", "it", "off"])", every_field()},
  };
  for (const auto& [text, patch] : cases) EXPECT_EQ(read_settings_file(text), patch) << text;
}

// A 100000-deep unknown value must be skipped without failing, and the known field before it is
// still read.
TEST(ReadSettingsFile, SkipsADeepUnknownValueWithoutBuildingIt) {
  const std::size_t depth = 100000;
  const std::string text = R"({"notifications": false, "deep": )" + std::string(depth, '[') +
                           std::string(depth, ']') + "}";
  SettingsPatch quiet;
  quiet.notifications = false;
  EXPECT_EQ(read_settings_file(text), quiet);
}

// Any fault refuses the file, and the place is reported as line and column. Unlike
// license_source_from_text, text after the value is refused, whether it is another value or junk.
// A NUL inside a string gets the parser's own message, and 9 array elements exceed the 8 fields.
TEST(ReadSettingsFile, RefusesTheWholeFileWithThePlaceOfTheFault) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"",
       "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct SettingsPatch at line 1 column 1"},
      // The parser alone would take the NUL for the end of the text.
      {std::string_view("{\"channel\":\"beta\"}\0{\"channel\":", 30),
       "a NUL byte is not allowed outside a string at line 1 column 19"},
      {std::string_view("{\"channel\":\"beta\"}\n\0", 20),
       "a NUL byte is not allowed outside a string at line 2 column 1"},
      {std::string_view("{\"channel\":\0\"beta\"}", 19),
       "a NUL byte is not allowed outside a string at line 1 column 12"},
      {std::string_view("{\"channel\":\"be\0ta\"}", 19),
       "syntax error while parsing value - invalid string: control character U+0000 (NUL) must "
       "be escaped to \\u0000; last read: '\"be<U+0000>' at line 1 column 15"},
      {std::string_view("{\"channel\":x\0}", 14),
       "syntax error while parsing value - invalid literal; last read: '\"channel\":x' at line 1 "
       "column 12"},
      {"\xEF\xBB\xBF{}", "expected a JSON value, found a byte-order mark at line 1 column 1"},
      {"{\n  \"autostart\": true,\n  \"channel\": \"Beta\"\n}",
       "/channel: unknown variant `Beta`, expected `stable` or `beta` at line 3 column 19"},
      {R"({"bandwidth_limit_kbps": -5})",
       "/bandwidth_limit_kbps: invalid value: integer `-5`, expected an unsigned 32-bit integer "
       "(0 to 4294967295) at line 1 column 28"},
      {R"({"bandwidth_limit_kbps": 1e20})",
       "/bandwidth_limit_kbps: invalid type: floating point `1e20`, expected an unsigned 32-bit "
       "integer at line 1 column 30"},
      {R"({"bandwidth_limit_kbps": 1.5})",
       "/bandwidth_limit_kbps: invalid type: floating point `1.5`, expected an unsigned 32-bit "
       "integer at line 1 column 29"},
      {R"({"language": "en", "autostart": true})",
       "/language: unknown variant `en`, expected `it` at line 1 column 17"},
      {R"({"channel": "beta", "channel": "beta"})",
       R"(duplicate field "channel" at line 1 column 29)"},
      {"{} x",
       "syntax error while parsing value - invalid literal; last read: '{} x'; expected end "
       "of input at line 1 column 4"},
      {"{}{}",
       "syntax error while parsing value - unexpected '{'; expected end of input at line "
       "1 column 3"},
      {"[1,2,3,4,5,6,7,8,9]",
       "invalid length 9, expected struct SettingsPatch with at most 8 elements at line 1 column "
       "19"},
      {"null", "invalid type: null, expected struct SettingsPatch at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(read_settings_file(text), tl::unexpected(std::string(message))) << text;
  }
}

// Loading a missing file fails. Saving over a file that held an unknown download_dir replaces it,
// and the bytes on disk then equal settings_file_text exactly.
TEST(SettingsFileOnDisk, SaveReplacesTheFileAndLoadReadsItBack) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "settings.json";
  EXPECT_FALSE(load_settings_file(path));

  std::ofstream(path) << "{\"channel\": \"beta\", \"download_dir\": \"/old\"}\n";
  ASSERT_TRUE(save_settings_file(path, every_field()));
  EXPECT_EQ(load_settings_file(path), every_field());
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, settings_file_text(every_field()));
  // Exactly one entry means the save leaves no extra file beside settings.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // Truncating to zero bytes gives a file that reads like the empty text refused above.
  std::ofstream(path, std::ios::trunc).flush();
  EXPECT_FALSE(load_settings_file(path));  // an empty file is not a settings object
}

// Oversized files, directories and FIFOs all give the same "cannot read <path>" refusal, with no
// parse detail.
TEST(SettingsFileOnDisk, AnythingButASmallRegularFileIsUnreadable) {
  dunverra_testing::TempDir dir;
  const auto path = dir.path() / "settings.json";
  const tl::expected<SettingsPatch, std::string> unreadable =
      tl::unexpected("cannot read " + path.string());

  // Valid settings, padded with white space past the bound.
  std::ofstream(path) << "{\"channel\": \"beta\"}" << std::string(kSettingsFileLimit, ' ');
  // The text alone is valid, so this refusal comes from the size bound and not from parsing.
  EXPECT_EQ(load_settings_file(path), unreadable);

  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_EQ(load_settings_file(path), unreadable);

  std::filesystem::remove(path);
  ASSERT_TRUE(dunverra_testing::make_fifo(path));
  // Opening a FIFO with no writer can block, so the load runs under without_blocking_on to keep
  // the test from hanging.
  EXPECT_EQ(dunverra_testing::without_blocking_on(path, [&] { return load_settings_file(path); }),
            unreadable);
}

}  // namespace
}  // namespace dunverra_ipc::launcher
