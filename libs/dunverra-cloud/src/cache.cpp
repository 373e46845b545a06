/*
 * Keeps two on-disk caches of cloud data. CatalogCache stores the last catalog snapshot as one
 * JSON file holding its format, API base, save time and entity tag. load returns it only when the
 * file parses strictly, has format 1 and was saved for the same API base. MediaStore serves images
 * named by the SHA-256 hex of their bytes: it checks a cached copy against its name, fetches
 * through the API client when the copy is missing or corrupt, and writes only verified bytes to
 * disk. Both caches write through write_atomically, which creates the directory first and replaces
 * the file whole.
 */
#include "dunverra/cloud/cache.hpp"

#include <algorithm>

#include "dunverra/cloud/json_read.hpp"
#include "dunverra/core/ascii.hpp"
#include "dunverra/core/file.hpp"
#include "dunverra/core/hash.hpp"

namespace dunverra_cloud::cache {
namespace {

namespace fs = std::filesystem;
using namespace json_read;

// The cache file wraps the snapshot in one more object.
constexpr std::size_t kCacheFileDepth = kMaxDepth + 1;

// Every field of the cache file; only etag may be absent.
struct CacheFile {
  std::uint32_t format;
  std::string api_base;
  std::string saved_at;
  std::optional<std::string> etag;
  public_api::Snapshot snapshot;
};

// Takes value by non-const reference because the snapshot member is moved out of it rather than
// copied.
Result<CacheFile> read_cache_file(json& value) {
  DUNVERRA_JSON_TRY(record, Record::open(value, "", "struct CacheFile",
                                         {"format", "api_base", "saved_at", "etag", "snapshot"}));
  // The format is only read as a u32 here; the check that it equals 1 is left to load.
  DUNVERRA_JSON_TRY(format, record->required("format", [](const json& v, std::string_view p) {
    return unsigned_integer(v, p, UINT32_MAX, "u32");
  }));
  DUNVERRA_JSON_TRY(api_base, record->required("api_base", read_string));
  DUNVERRA_JSON_TRY(saved_at, record->required("saved_at", read_string));
  DUNVERRA_JSON_TRY(etag, record->optional("etag", read_string));
  // Checked before value["snapshot"], so a missing member gives this error instead of operator[]
  // adding a null member to the object.
  if (record->find("snapshot") == nullptr) return fail("missing field `snapshot`", "");
  DUNVERRA_JSON_TRY(snapshot,
                    public_api::snapshot_from_value(std::move(value["snapshot"]), "/snapshot"));
  return CacheFile{static_cast<std::uint32_t>(*format), std::move(*api_base), std::move(*saved_at),
                   std::move(*etag), std::move(*snapshot)};
}

// An entity tag goes back to the cloud as a request header: one that is
// empty or not visible ASCII (a line break would add headers) is dropped.
std::optional<std::string> usable_etag(std::optional<std::string> etag) {
  if (etag && (etag->empty() ||
               !std::all_of(etag->begin(), etag->end(), dunverra_core::ascii::is_visible))) {
    return std::nullopt;
  }
  return etag;
}

// Encodes text as a complete JSON string literal, quotes and escapes included, so it can be
// spliced into the hand-built record.
void append_string(std::string& out, std::string_view text) {
  out += dunverra_core::manifest::json::compact(json(text));
}

}  // namespace

// Accepts only a name whose first dot is at offset 64, after a prefix that parses as a SHA-256 hex
// digest, followed by exactly webp, png or jpg; the content type comes from that extension. A name
// with a second dot has an extension such as "tar.png" and is refused.
std::optional<std::string_view> media_type(std::string_view name) {
  const auto dot = name.find('.');
  if (dot != 64 || !dunverra_core::hash::Sha256Digest::from_hex(name.substr(0, dot))) {
    return std::nullopt;
  }
  const std::string_view extension = name.substr(dot + 1);
  if (extension == "webp") return "image/webp";
  if (extension == "png") return "image/png";
  if (extension == "jpg") return "image/jpeg";
  return std::nullopt;
}

// Hashes the bytes and compares the hex text with everything before the first dot; a name without
// a dot never matches.
bool digest_matches(std::string_view name, std::string_view bytes) {
  const auto dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  return dunverra_core::hash::sha256_bytes(bytes).to_hex() == name.substr(0, dot);
}

// Missing parent directories are created first, because the media directory may not exist when the
// first image is stored.
tl::expected<void, std::error_code> write_atomically(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return tl::unexpected(error);
  }
  return dunverra_core::file::replace_file(path, bytes);
}

CatalogCache::CatalogCache(const fs::path& cache_dir) : path_(cache_dir / kSnapshotFileName) {}

// Every failure gives nothing: an unreadable file, bad JSON, a format other than 1, or a file
// saved for a different API base, so a cache made for another server is never served.
std::optional<CachedSnapshot> CatalogCache::load(std::string_view api_base) const {
  const auto bytes = dunverra_core::file::read_small_file(path_, kSnapshotFileLimit);
  if (!bytes) return std::nullopt;
  auto document = parse_strict(*bytes, kCacheFileDepth);
  if (!document) return std::nullopt;
  DocumentScope scope(*document);
  auto file = read_cache_file(document->root);
  if (!file || file->format != 1 || file->api_base != api_base) return std::nullopt;
  // The entity tag is filtered again on load, since the file on disk may hold one that store would
  // not have written.
  return CachedSnapshot{std::move(file->snapshot), std::move(file->saved_at),
                        usable_etag(std::move(file->etag))};
}

tl::expected<void, std::error_code> CatalogCache::store(std::string_view api_base,
                                                        const public_api::Snapshot& snapshot,
                                                        const std::optional<std::string>& etag,
                                                        std::string_view saved_at) const {
  // Built by hand with format 1, the only value load accepts; strings go through append_string for
  // escaping.
  std::string out = "{\"format\":1,\"api_base\":";
  append_string(out, api_base);
  out += ",\"saved_at\":";
  append_string(out, saved_at);
  out += ",\"etag\":";
  if (const auto usable = usable_etag(etag)) {
    append_string(out, *usable);
  } else {
    // An absent tag, or one that usable_etag drops, is written as null.
    out += "null";
  }
  out += ",\"snapshot\":";
  public_api::write_snapshot(snapshot, out);
  out += "}";
  return write_atomically(path_, out);
}

std::string MediaError::display() const {
  if (const auto* fetch = std::get_if<Fetch>(&value)) {
    return "the image cannot be fetched: " + fetch->error.display();
  }
  if (std::holds_alternative<BadName>(value)) return "not a media name";
  if (std::holds_alternative<DigestMismatch>(value)) return "the image does not match its name";
  return "the image cannot be stored: " + std::get<Io>(value).error.message();
}

MediaStore::MediaStore(const fs::path& cache_dir, std::optional<client::ApiClient> client)
    : dir_(cache_dir / "media"), client_(std::move(client)) {}

// The name is checked before any file path is built from it.
tl::expected<Media, MediaError> MediaStore::get(std::string_view name) const {
  const auto content_type = media_type(name);
  if (!content_type) return tl::unexpected(MediaError{MediaError::BadName{}});
  const fs::path file = dir_ / std::string(name);

  if (auto cached = dunverra_core::file::read_small_file(file, kMediaFileLimit)) {
    if (digest_matches(name, *cached)) return Media{std::move(*cached), *content_type};
    std::error_code ignored;
    fs::remove(file, ignored);  // corrupt: fetch a fresh copy below
  }
  // Without a client, only a valid cached copy can be returned; a miss is reported as a network
  // fetch error.
  if (!client_) {
    return tl::unexpected(MediaError{MediaError::Fetch{client::FetchError::network("no API")}});
  }
  auto fetched = client_->media(name);
  if (!fetched) return tl::unexpected(MediaError{MediaError::Fetch{std::move(fetched.error())}});
  // Downloaded bytes are checked against the name before they are written, so the disk never gets
  // a copy that would fail the check above.
  if (!digest_matches(name, *fetched))
    return tl::unexpected(MediaError{MediaError::DigestMismatch{}});
  // A write failure is reported even though the verified bytes are already in hand.
  if (auto written = write_atomically(file, *fetched); !written) {
    return tl::unexpected(MediaError{MediaError::Io{written.error()}});
  }
  return Media{std::move(*fetched), *content_type};
}

}  // namespace dunverra_cloud::cache
