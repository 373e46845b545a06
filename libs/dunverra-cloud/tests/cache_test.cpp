#include "dunverra/cloud/cache.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "dunverra/cloud/testing/transport.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/testing/fifo.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_cloud::cache {
namespace {

using dunverra_testing::read_file;
using dunverra_testing::write_file;
using ::testing::HasSubstr;

namespace fs = std::filesystem;
namespace fixture = dunverra_standin::catalog_fixture;
using dunverra_standin::cloud::CloudStandin;

constexpr std::string_view kBase = "https://api.dunverra.com";

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

public_api::Snapshot sample_snapshot() {
  auto snapshot = public_api::read_snapshot(fixture::snapshot(4, fixture::generated(3, 2)));
  EXPECT_TRUE(snapshot);
  return std::move(*snapshot);
}

class CatalogCacheTest : public ::testing::Test {
 protected:
  dunverra_testing::TempDir dir_;
  CatalogCache cache_{dir_.path() / "cache"};
};

TEST_F(CatalogCacheTest, StoresAndLoadsTheSnapshotForItsBase) {
  EXPECT_EQ(cache_.path(), dir_.path() / "cache" / "catalog-snapshot-v1.json");
  EXPECT_FALSE(fs::exists(dir_.path() / "cache"));  // construction touches nothing
  EXPECT_EQ(cache_.load(kBase), std::nullopt);

  const auto snapshot = sample_snapshot();
  ASSERT_TRUE(cache_.store(kBase, snapshot, "\"rev-4\"", "2024-05-01T12:00:00Z"));
  EXPECT_THAT(read_file(cache_.path()),
              ::testing::StartsWith(R"({"format":1,"api_base":"https://api.dunverra.com",)"
                                    R"("saved_at":"2024-05-01T12:00:00Z","etag":"\"rev-4\"",)"
                                    R"("snapshot":{"schema_version":1,)"));
  const auto loaded = cache_.load(kBase);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->snapshot, snapshot);
  EXPECT_EQ(loaded->saved_at, "2024-05-01T12:00:00Z");
  EXPECT_EQ(loaded->etag, "\"rev-4\"");

  ASSERT_TRUE(cache_.store(kBase, snapshot, std::nullopt, "2024-05-02T00:00:00Z"));
  EXPECT_EQ(cache_.load(kBase)->etag, std::nullopt);
  EXPECT_EQ(files_in(dir_.path() / "cache"), std::vector<std::string>{"catalog-snapshot-v1.json"});
}

TEST_F(CatalogCacheTest, IgnoresAFileItCannotUseAndReplacesItOnTheNextStore) {
  const auto snapshot = sample_snapshot();
  ASSERT_TRUE(cache_.store(kBase, snapshot, "\"e\"", "2024-05-01T12:00:00Z"));
  const std::string good = read_file(cache_.path());
  EXPECT_EQ(cache_.load("https://api.dunverra.com/"), std::nullopt);  // another base, by one byte
  EXPECT_EQ(cache_.load("http://127.0.0.1:8080"), std::nullopt);

  const auto with = [&](std::string_view from, std::string_view to) {
    std::string changed = good;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  const std::string unusable[] = {
      with(R"("format":1)", R"("format":2)"),
      with(R"("format":1,)", R"("format":1,"extra":0,)"),
      with(R"("format":1,)", R"("format":1,"format":1,)"),
      with(R"("format":1,)", ""),
      with(R"("revision":4)", R"("revision":0)"),
      good + "x",
      good + std::string(1, '\0') + "x",
      good.substr(0, good.size() / 2),
      "",
  };
  for (const auto& bytes : unusable) {
    write_file(cache_.path(), bytes);
    EXPECT_EQ(cache_.load(kBase), std::nullopt) << bytes.substr(0, 80);
  }
  write_file(cache_.path(), with(R"("etag":"\"e\"",)", ""));
  ASSERT_TRUE(cache_.load(kBase));
  EXPECT_EQ(cache_.load(kBase)->etag, std::nullopt);
  // An entity tag that would break a request header is dropped, the snapshot kept.
  for (std::string_view etag :
       {R"("\"e\"\r\nauthorization: Bearer x")", R"("\"e\" x")", R"("\"caf\u00e9\"")", R"("")"}) {
    write_file(cache_.path(),
               with(R"("etag":"\"e\"")", std::string(R"("etag":)") + std::string(etag)));
    const auto loaded = cache_.load(kBase);
    ASSERT_TRUE(loaded) << etag;
    EXPECT_EQ(loaded->etag, std::nullopt) << etag;
    EXPECT_EQ(loaded->snapshot, snapshot);
  }
  ASSERT_TRUE(cache_.store(kBase, snapshot, "\"e\"\r\nx: y", "2024-05-01T12:00:00Z"));
  EXPECT_THAT(read_file(cache_.path()), HasSubstr(R"("etag":null,)"));

  write_file(cache_.path(), "garbage");
  ASSERT_TRUE(cache_.store(kBase, snapshot, "\"e\"", "2024-05-01T12:00:00Z"));
  EXPECT_EQ(read_file(cache_.path()), good);
}

TEST_F(CatalogCacheTest, ReportsAFolderItCannotWrite) {
  write_file(dir_.path() / "cache", "a file where the folder should be");
  const auto stored = cache_.store(kBase, sample_snapshot(), std::nullopt, "2024-05-01T12:00:00Z");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), std::errc::not_a_directory);
}

TEST(FileHelpers, WriteAtomicallyCreatesTheFolders) {
  dunverra_testing::TempDir dir;
  const fs::path path = dir.path() / "deep" / "folder" / "file.bin";
  ASSERT_TRUE(write_atomically(path, "0123456789"));
  ASSERT_TRUE(write_atomically(path, "new"));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(files_in(path.parent_path()), std::vector<std::string>{"file.bin"});
}

TEST(MediaNames, AcceptOnlyDigestsWithAKnownExtension) {
  const std::string hex(64, 'a');
  EXPECT_EQ(media_type(hex + ".webp"), "image/webp");
  EXPECT_EQ(media_type(hex + ".png"), "image/png");
  EXPECT_EQ(media_type(hex + ".jpg"), "image/jpeg");
  for (const std::string& bad : {std::string(64, 'A') + ".png", hex + ".jpeg", hex + ".PNG",
                                 hex + ".png.png", hex.substr(1) + ".png", hex + "a.png",
                                 std::string(63, 'a') + "g.png", hex, std::string()}) {
    EXPECT_EQ(media_type(bad), std::nullopt) << bad;
  }
  const std::string bytes = "image";
  const std::string digest = dunverra_core::hash::sha256_bytes(bytes).to_hex();
  EXPECT_TRUE(digest_matches(digest + ".png", bytes));
  EXPECT_FALSE(digest_matches(digest + ".png", "imagE"));
  EXPECT_FALSE(digest_matches(digest, bytes));
}

class MediaStoreTest : public ::testing::Test {
 protected:
  client::ApiClient client() const {
    return *dunverra_cloud::testing::make_client(standin_.base_url(), {});
  }
  fs::path media_dir() const { return dir_.path() / "cache" / "media"; }

  dunverra_testing::TempDir dir_;
  CloudStandin standin_;
  MediaStore store_{dir_.path() / "cache", client()};
};

TEST_F(MediaStoreTest, FetchesAMissOnceAndServesItFromDiskAfterwards) {
  const std::string name = standin_.add_media("png bytes", "png");
  for (int i = 0; i < 3; ++i) {
    const auto media = store_.get(name);
    ASSERT_TRUE(media) << media.error().display();
    EXPECT_EQ(media->bytes, "png bytes");
    EXPECT_EQ(media->content_type, "image/png");
  }
  EXPECT_EQ(standin_.requests_to("/v1/media/"), 1u);
  EXPECT_EQ(files_in(media_dir()), std::vector<std::string>{name});
}

TEST_F(MediaStoreTest, RefusesBadNamesWithoutTouchingDiskOrNetwork) {
  for (const std::string& bad : {std::string(64, 'A') + ".png", std::string(64, 'a') + ".jpeg",
                                 std::string(64, 'a') + ".png.png", std::string("../x.png")}) {
    const auto media = store_.get(bad);
    ASSERT_FALSE(media);
    EXPECT_TRUE(std::holds_alternative<MediaError::BadName>(media.error().value));
  }
  EXPECT_TRUE(standin_.requests().empty());
  EXPECT_FALSE(fs::exists(media_dir()));
}

TEST_F(MediaStoreTest, ReplacesACorruptCachedImage) {
  const std::string name = standin_.add_media("the real image", "webp");
  write_file(media_dir() / name, "altered bytes");
  const auto media = store_.get(name);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->bytes, "the real image");
  EXPECT_EQ(read_file(media_dir() / name), "the real image");

  // Altered again while the cloud fails: an error, and no bad file stays.
  write_file(media_dir() / name, "altered bytes");
  standin_.replace_next("/v1/media/", CloudStandin::error(503, "service_unavailable", "busy"));
  const auto failed = store_.get(name);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(std::holds_alternative<MediaError::Fetch>(failed.error().value));
  EXPECT_FALSE(fs::exists(media_dir() / name));
}

TEST_F(MediaStoreTest, NeverCachesBytesThatDoNotMatchTheirName) {
  const std::string name = std::string(64, 'c') + ".jpg";
  standin_.put_media(name, "something else");
  const auto media = store_.get(name);
  ASSERT_FALSE(media);
  EXPECT_TRUE(std::holds_alternative<MediaError::DigestMismatch>(media.error().value));
  EXPECT_TRUE(files_in(media_dir()).empty());
}

TEST_F(MediaStoreTest, WithoutAClientAMissIsANetworkError) {
  const MediaStore offline(dir_.path() / "cache", std::nullopt);
  const auto media = offline.get(std::string(64, 'd') + ".png");
  ASSERT_FALSE(media);
  const auto* fetch = std::get_if<MediaError::Fetch>(&media.error().value);
  ASSERT_NE(fetch, nullptr);
  EXPECT_TRUE(fetch->error.is_network());
  EXPECT_EQ(fetch->error.display(), "no API");
}

TEST_F(MediaStoreTest, ServesCachedImagesUpToFiveMebibytes) {
  const std::string largest(kMediaFileLimit, 'x');
  const std::string name = dunverra_core::hash::sha256_bytes(largest).to_hex() + ".png";
  write_file(media_dir() / name, largest);
  EXPECT_TRUE(store_.get(name));
  EXPECT_EQ(standin_.requests_to("/v1/media/"), 0u);

  const std::string too_large(kMediaFileLimit + 1, 'x');
  const std::string large_name = dunverra_core::hash::sha256_bytes(too_large).to_hex() + ".png";
  write_file(media_dir() / large_name, too_large);
  const auto media = store_.get(large_name);  // a miss: the cloud has no such image
  ASSERT_FALSE(media);
  EXPECT_TRUE(std::holds_alternative<MediaError::Fetch>(media.error().value));
  EXPECT_EQ(standin_.requests_to("/v1/media/"), 1u);
}

TEST_F(MediaStoreTest, AFifoInPlaceOfACachedImageIsAMissNotAWait) {
  const std::string name = standin_.add_media("png bytes", "png");
  fs::create_directories(media_dir());
  ASSERT_TRUE(dunverra_testing::make_fifo(media_dir() / name));
  const auto media =
      dunverra_testing::without_blocking_on(media_dir() / name, [&] { return store_.get(name); });
  ASSERT_TRUE(media) << media.error().display();
  EXPECT_EQ(media->bytes, "png bytes");
  EXPECT_TRUE(fs::is_regular_file(media_dir() / name));
}

TEST_F(MediaStoreTest, ConcurrentMissesOfOneNameNeverShareATemporaryFile) {
  std::string image(3 << 20, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31 % 251);
  const std::string name = standin_.add_media(image, "png");
  std::vector<std::thread> threads;
  std::atomic<int> served{0};
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&] {
      const auto media = store_.get(name);
      if (media && media->bytes == image) ++served;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(served, 12);
  EXPECT_EQ(files_in(media_dir()), std::vector<std::string>{name});
  EXPECT_EQ(read_file(media_dir() / name), image);
}

}  // namespace
}  // namespace dunverra_cloud::cache
