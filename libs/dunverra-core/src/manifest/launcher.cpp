/*
 * Reads a launcher update manifest from a parsed JSON value into a LauncherUpdateManifest. It
 * checks schema_version first, then the allowed and required top-level keys, then reads each field
 * in a fixed order and returns the first error. That order decides which problem gets reported.
 * platforms is an object keyed by platform name, and platform_update reads each entry with the
 * url, signature, sha256 and size_bytes checks. The result lists platforms in the order of
 * EnumTexts<LauncherPlatform>::values, not in the document's order.
 */
#include "dunverra/core/manifest/launcher.hpp"

#include "dunverra/core/manifest/rules.hpp"
#include "manifest/fields.hpp"

namespace dunverra_core::manifest::launcher {
namespace {

using json::Object;
using json::Result;
using json::Value;

// These are all the keys the top level may carry. kLauncherRequired is a subset, so notes,
// minimum_supported_version and rollout_percent are optional.
constexpr std::string_view kLauncherKeys[] = {
    "schema_version",  "version",  "channel", "pub_date", "notes", "minimum_supported_version",
    "rollout_percent", "platforms"};
constexpr std::string_view kLauncherRequired[] = {"schema_version", "version", "channel",
                                                  "pub_date", "platforms"};
// Passed as both the allowed and the required list, so a platform entry must have exactly these
// four keys.
constexpr std::string_view kPlatformUpdateKeys[] = {"url", "signature", "sha256", "size_bytes"};

constexpr std::size_t kMaxNotesChars = 20000;
constexpr std::size_t kMaxUrlChars = 2048;
constexpr std::size_t kMaxSignatureChars = 4096;
constexpr std::string_view kHttpsScheme = "https://";

ManifestError invalid(std::string path, std::string message) {
  return json::err(ErrorCode::invalid_value, std::move(path), std::move(message));
}

// "https://" and at least one more character, all printable ASCII without the
// space; being ASCII, its length in bytes is its length in characters.
bool is_update_url(std::string_view text) {
  if (text.size() > kMaxUrlChars || text.size() <= kHttpsScheme.size()) return false;
  if (!text.starts_with(kHttpsScheme)) return false;
  for (char c : text.substr(kHttpsScheme.size())) {
    // Space, control bytes and every byte above 126 fail here, whether char is signed or unsigned.
    if (c < 33 || c > 126) return false;
  }
  return true;
}

Result<std::string> url(const Object& object, std::string_view path) {
  auto text = json::string(object, path, "url");
  // A string() error passes through unchanged; only a string with the wrong shape gets this
  // message.
  if (!text || is_update_url(*text)) return text;
  return tl::unexpected(invalid(json::child(path, "url"),
                                "url must be an https:// URL of printable ASCII characters"));
}

Result<std::string> signature(const Object& object, std::string_view path) {
  auto text = json::string(object, path, "signature");
  // Base64 is ASCII, so the byte count is the character count.
  if (!text || (text->size() <= kMaxSignatureChars && rules::is_base64(*text))) return text;
  return tl::unexpected(invalid(json::child(path, "signature"), "signature must be base64"));
}

// Reads one entry of platforms. path is the entry's own pointer, so each error points inside it.
// Fields are read in order: url, signature, sha256, size_bytes.
Result<PlatformUpdate> platform_update(const Value& value, std::string_view path) {
  const auto object = json::object(value, path, kPlatformUpdateKeys, kPlatformUpdateKeys);
  if (!object) return tl::unexpected(object.error());
  const Object& members = **object;

  auto address = url(members, path);
  if (!address) return tl::unexpected(address.error());
  auto signed_by = signature(members, path);
  if (!signed_by) return tl::unexpected(signed_by.error());
  const auto digest = fields::sha256(members, path, "sha256");
  if (!digest) return tl::unexpected(digest.error());
  const auto size = fields::size_bytes(members, path);
  if (!size) return tl::unexpected(size.error());
  return PlatformUpdate{std::move(*address), std::move(*signed_by), *digest, *size};
}

// A non-string value and an unlisted string both fail with the same message at /channel.
Result<release::Channel> channel(const Object& object) {
  const auto value = json::lookup(object, "", "channel");
  if (!value) return tl::unexpected(value.error());
  if (const auto* text = (*value)->get_ptr<const Value::string_t*>()) {
    if (const auto parsed = parse_text<release::Channel>(*text)) return *parsed;
  }
  return tl::unexpected(invalid("/channel", "unsupported channel"));
}

// An absent key reads as an empty optional, not as an error. A present value must be a whole
// number from 0 to 100, which fits in uint8_t. E.g. 101 and 50.5 both fail.
Result<std::optional<std::uint8_t>> rollout_percent(const Object& object) {
  if (!json::find(object, "rollout_percent")) return std::nullopt;
  return json::integer_in_range(object, "", "rollout_percent", 0, 100)
      .map([](std::uint64_t percent) { return std::optional(static_cast<std::uint8_t>(percent)); });
}

Result<std::vector<std::pair<LauncherPlatform, PlatformUpdate>>> platforms(const Object& object) {
  const auto value = json::lookup(object, "", "platforms");
  if (!value) return tl::unexpected(value.error());
  const auto* members = (*value)->get_ptr<const Object*>();
  if (!members) return tl::unexpected(invalid("/platforms", "must be an object"));
  // An empty object is rejected here rather than producing an empty list.
  if (members->empty()) {
    return tl::unexpected(invalid("/platforms", "at least one platform is required"));
  }
  // Names outside the list are reported first, the smallest in byte order.
  for (const auto& [name, update] : *members) {
    if (!parse_text<LauncherPlatform>(name)) {
      return tl::unexpected(json::err(ErrorCode::unknown_field, json::child("/platforms", name),
                                      "unknown updater platform \"" + name + "\""));
    }
  }
  std::vector<std::pair<LauncherPlatform, PlatformUpdate>> result;
  const auto& names = EnumTexts<LauncherPlatform>::values;
  // Walks the known names rather than the JSON members, so the result follows the list's order.
  // The index i becomes the enum value, so each text's position in values must equal its
  // enumerator.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Value* update = json::find(*members, names[i]);
    if (!update) continue;
    auto read = platform_update(*update, json::child("/platforms", names[i]));
    if (!read) return tl::unexpected(read.error());
    result.emplace_back(static_cast<LauncherPlatform>(i), std::move(*read));
  }
  return result;
}

}  // namespace

tl::expected<LauncherUpdateManifest, ManifestError> launcher_update_manifest_from_value(
    const Value& value) {
  // The schema check runs before the key check, so a manifest with another schema version fails on
  // that alone, even if it has unknown keys.
  if (auto ok = json::check_schema_version(value); !ok) return tl::unexpected(ok.error());
  const auto object = json::object(value, "", kLauncherKeys, kLauncherRequired);
  if (!object) return tl::unexpected(object.error());
  const Object& members = **object;

  auto version = fields::semantic_version(members, "", "version");
  if (!version) return tl::unexpected(version.error());
  const auto update_channel = channel(members);
  if (!update_channel) return tl::unexpected(update_channel.error());
  auto pub_date = fields::timestamp_text(members, "", "pub_date");
  if (!pub_date) return tl::unexpected(pub_date.error());
  auto notes = json::optional_rich_text(members, "", "notes", kMaxNotesChars);
  if (!notes) return tl::unexpected(notes.error());
  auto minimum =
      json::if_present(members, "", "minimum_supported_version", fields::semantic_version);
  if (!minimum) return tl::unexpected(minimum.error());
  const auto percent = rollout_percent(members);
  if (!percent) return tl::unexpected(percent.error());
  auto updates = platforms(members);
  if (!updates) return tl::unexpected(updates.error());

  // 1 is the schema version that check_schema_version has just required.
  return LauncherUpdateManifest{1,
                                std::move(*version),
                                *update_channel,
                                std::move(*pub_date),
                                std::move(*notes),
                                std::move(*minimum),
                                *percent,
                                std::move(*updates)};
}

}  // namespace dunverra_core::manifest::launcher
