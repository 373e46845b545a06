/*
 * Turns a parsed JSON value into a ReleaseManifest. It checks the schema version, the allowed and
 * required keys, and then each field in a fixed order, and it stops at the first failure with that
 * error and its JSON path. The top-level function checks the release fields and then hands the
 * artifacts array to artifacts(). That function runs each item through artifact(), which uses
 * check_install_method and min_os for the two fields that need custom rules. Error paths are built
 * from the parent path plus the key or array index, so a failure deep in an item points at that
 * item.
 */
#include "dunverra/core/manifest/release.hpp"

#include "manifest/fields.hpp"

namespace dunverra_core::manifest::release {
namespace {

using json::Object;
using json::Result;
using json::Value;

// Every key the release object may have. json::object checks the object against this list and the
// required list, so "notes" is the only optional key.
constexpr std::string_view kReleaseKeys[] = {"schema_version", "product_id", "version",  "channel",
                                             "published_at",   "notes",      "artifacts"};
constexpr std::string_view kReleaseRequired[] = {"schema_version", "product_id",   "version",
                                                 "channel",        "published_at", "artifacts"};
// The same pairing for each artifact: "min_os" is allowed but not required.
constexpr std::string_view kArtifactKeys[] = {
    "os",    "arch", "format", "install_method", "size_bytes", "sha256", "download_reference",
    "min_os"};
constexpr std::string_view kArtifactRequired[] = {
    "os", "arch", "format", "install_method", "size_bytes", "sha256", "download_reference"};

// The one accepted install_method. Any other string, and any value that is not a string, fails
// with unknown_install_method.
constexpr std::string_view kApprovedInstallMethod = "approved-installer-adapter";
constexpr std::size_t kMaxNotesChars = 5000;
// The artifacts array must hold 1 to 64 items; 0 or 65 items fails.
constexpr std::size_t kMaxArtifacts = 64;

// A lookup failure is passed on unchanged. The error for a wrong value quotes it in compact JSON,
// so a number or an object shows as written.
Result<void> check_install_method(const Object& object, std::string_view path) {
  const auto value = json::lookup(object, path, "install_method");
  if (!value) return tl::unexpected(value.error());
  const auto* text = (*value)->get_ptr<const Value::string_t*>();
  if (text && *text == kApprovedInstallMethod) return {};
  return tl::unexpected(json::err(ErrorCode::unknown_install_method,
                                  json::child(path, "install_method"),
                                  "unknown install_method " + json::compact(**value) +
                                      "; only methods implemented in the client are allowed"));
}

// Absent is fine; any present value that is not an OS-version string fails.
Result<std::optional<target::OsVersion>> min_os(const Object& object, std::string_view path) {
  const Value* value = json::find(object, "min_os");
  if (!value) return std::nullopt;
  if (const auto* text = value->get_ptr<const Value::string_t*>()) {
    if (auto parsed = target::OsVersion::parse(*text)) return parsed;
  }
  return tl::unexpected(json::err(ErrorCode::invalid_value, json::child(path, "min_os"),
                                  "min_os must be 1-4 dot-separated numbers"));
}

// Checks the fields in this order: os, arch, format, install_method, size_bytes, sha256,
// download_reference, min_os. The first failure is returned, so an artifact with a bad sha256 and
// a bad min_os reports only sha256.
Result<Artifact> artifact(const Value& value, std::string_view path) {
  const auto object = json::object(value, path, kArtifactKeys, kArtifactRequired);
  if (!object) return tl::unexpected(object.error());
  const Object& members = **object;

  const auto os = json::enum_value(members, path, "os", parse_text<target::Os>);
  if (!os) return tl::unexpected(os.error());
  const auto arch = json::enum_value(members, path, "arch", parse_text<target::Arch>);
  if (!arch) return tl::unexpected(arch.error());
  const auto format = json::enum_value(members, path, "format", parse_text<ArtifactFormat>);
  if (!format) return tl::unexpected(format.error());
  if (auto ok = check_install_method(members, path); !ok) return tl::unexpected(ok.error());
  const auto size = fields::size_bytes(members, path);
  if (!size) return tl::unexpected(size.error());
  const auto digest = fields::sha256(members, path, "sha256");
  if (!digest) return tl::unexpected(digest.error());
  auto reference = json::reference(members, path, "download_reference");
  if (!reference) return tl::unexpected(reference.error());
  auto minimum_os = min_os(members, path);
  if (!minimum_os) return tl::unexpected(minimum_os.error());

  // The cross-field rule runs only after every single field has passed. Arch universal with any os
  // but macos fails, and the error is placed on "os".
  if (*arch == target::Arch::universal && *os != target::Os::macos) {
    return tl::unexpected(json::err(ErrorCode::invalid_value, json::child(path, "os"),
                                    R"(arch "universal" requires os "macos")"));
  }
  // install_method is not stored, since only one value can reach this point.
  return Artifact{
      *os, *arch, *format, *size, *digest, std::move(*reference), std::move(*minimum_os)};
}

Result<std::vector<Artifact>> artifacts(const Object& object) {
  // The type check is the accessor's; the count has a message of its own.
  const auto items = json::array(object, "", "artifacts", 0, UINT64_MAX);
  if (!items) return tl::unexpected(items.error());
  // The count is checked before any item, so 65 valid items still fail with "must contain between
  // 1 and 64 artifacts".
  if ((*items)->empty() || (*items)->size() > kMaxArtifacts) {
    return tl::unexpected(
        json::err(ErrorCode::invalid_value, "/artifacts",
                  "must contain between 1 and " + std::to_string(kMaxArtifacts) + " artifacts"));
  }
  std::vector<Artifact> result;
  result.reserve((*items)->size());
  // Each item's error path gets its index, and the first bad item ends the loop, so later items
  // are never checked.
  for (std::size_t i = 0; i < (*items)->size(); ++i) {
    auto item = artifact((**items)[i], json::child("/artifacts", i));
    if (!item) return tl::unexpected(item.error());
    result.push_back(std::move(*item));
  }
  return result;
}

}  // namespace

tl::expected<ReleaseManifest, ManifestError> release_manifest_from_value(const Value& value) {
  // The schema version is checked before the object's keys, so a wrong version is reported even
  // when the keys are also wrong.
  if (auto ok = json::check_schema_version(value); !ok) return tl::unexpected(ok.error());
  const auto object = json::object(value, "", kReleaseKeys, kReleaseRequired);
  if (!object) return tl::unexpected(object.error());
  const Object& members = **object;

  auto product_id = json::product_id(members, "", "product_id");
  if (!product_id) return tl::unexpected(product_id.error());
  auto version = fields::semantic_version(members, "", "version");
  if (!version) return tl::unexpected(version.error());
  const auto channel = json::enum_value(members, "", "channel", parse_text<Channel>);
  if (!channel) return tl::unexpected(channel.error());
  auto published_at = fields::timestamp_text(members, "", "published_at");
  if (!published_at) return tl::unexpected(published_at.error());
  auto notes = json::optional_rich_text(members, "", "notes", kMaxNotesChars);
  if (!notes) return tl::unexpected(notes.error());
  auto builds = artifacts(members);
  if (!builds) return tl::unexpected(builds.error());

  // The schema version is stored as the literal 1, not read back from the value.
  return ReleaseManifest{1,
                         std::move(*product_id),
                         std::move(*version),
                         *channel,
                         std::move(*published_at),
                         std::move(*notes),
                         std::move(*builds)};
}

}  // namespace dunverra_core::manifest::release
