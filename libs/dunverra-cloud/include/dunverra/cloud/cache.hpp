// Two small disk caches in the application's "cache" folder: the last catalog
// snapshot in one file (read at start, rewritten after every new snapshot),
// and the catalog's images stored under the SHA-256 of their bytes, served
// only while they still hash to their name and fetched from the cloud on a miss.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <variant>

#include "dunverra/cloud/client.hpp"
#include "dunverra/cloud/public_api.hpp"

namespace dunverra_cloud::cache {

inline constexpr std::string_view kSnapshotFileName = "catalog-snapshot-v1.json";
inline constexpr std::uint64_t kSnapshotFileLimit = 33558528;  // 32 MiB and 4 KiB
inline constexpr std::uint64_t kMediaFileLimit = 5242880;

struct CachedSnapshot {
  public_api::Snapshot snapshot;
  std::string saved_at;
  std::optional<std::string> etag;
};

class CatalogCache {
 public:
  // Touches nothing on disk.
  explicit CatalogCache(const std::filesystem::path& cache_dir);

  const std::filesystem::path& path() const { return path_; }
  // The snapshot saved for exactly this API base; nothing for a missing,
  // unreadable, invalid or foreign file (which stays until the next store).
  // An entity tag that is empty or not visible ASCII is dropped (the snapshot
  // stays), so that it never reaches a request header.
  std::optional<CachedSnapshot> load(std::string_view api_base) const;
  // Writes the file compact, keys in order: format, api_base, saved_at, etag,
  // snapshot; an entity tag that load would drop is written as null.
  tl::expected<void, std::error_code> store(std::string_view api_base,
                                            const public_api::Snapshot& snapshot,
                                            const std::optional<std::string>& etag,
                                            std::string_view saved_at) const;

 private:
  std::filesystem::path path_;
};

// Why an image could not be served.
struct MediaError {
  struct Fetch {
    client::FetchError error;
  };
  struct BadName {};
  struct DigestMismatch {};
  struct Io {
    std::error_code error;
  };
  std::variant<Fetch, BadName, DigestMismatch, Io> value;
  std::string display() const;
};

struct Media {
  std::string bytes;
  std::string_view content_type;  // "image/webp", "image/png" or "image/jpeg"
};

class MediaStore {
 public:
  // Touches nothing on disk; without a client a miss cannot be fetched.
  MediaStore(const std::filesystem::path& cache_dir, std::optional<client::ApiClient> client);

  // Safe to call from many threads at once.
  tl::expected<Media, MediaError> get(std::string_view name) const;

 private:
  std::filesystem::path dir_;
  std::optional<client::ApiClient> client_;
};

// The content type of a media name: 64 lower-case hex digits, ".", and
// exactly "webp", "png" or "jpg"; nothing for any other name.
std::optional<std::string_view> media_type(std::string_view name);
// The SHA-256 of the bytes equals the digits before the name's first dot.
bool digest_matches(std::string_view name, std::string_view bytes);
// Creates the missing folders, then dunverra_core::file::replace_file: a
// temporary file of this call's own beside `path`, renamed over it, so that
// readers see the old or the new bytes and two writers of one name never
// share a temporary file. A failure removes the temporary file.
tl::expected<void, std::error_code> write_atomically(const std::filesystem::path& path,
                                                     std::string_view bytes);

}  // namespace dunverra_cloud::cache
