// Media store throughput for cached images: 64 images of 256 KiB on disk,
// each read served after its SHA-256 check, against plainly reading the same
// files (the floor) and reading plus hashing them with OpenSSL directly.
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

#include "dunverra/cloud/cache.hpp"
#include "dunverra/core/file.hpp"
#include "dunverra/core/hash.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

// 64 images of 256 KiB each, 16 MiB in all, read in turn.
constexpr std::size_t kImages = 64;
constexpr std::size_t kImageSize = 256 * 1024;

struct Fixture {
  dunverra_testing::TempDir dir{"dunverra-bench-media"};
  std::vector<std::string> names;
  // The store reads from dir; the files it serves sit in its "media" subfolder, written by the
  // constructor.
  dunverra_cloud::cache::MediaStore store{dir.path(), std::nullopt};

  // Each file is named after the SHA-256 of its own bytes, so the store's check on read passes.
  // Seeding with i makes every image different.
  Fixture() {
    for (std::size_t i = 0; i < kImages; ++i) {
      const std::string bytes =
          dunverra_testing::pseudo_random_bytes(kImageSize, 0x243f6a8885a308d3ull + i);
      names.push_back(dunverra_core::hash::sha256_bytes(bytes).to_hex() + ".webp");
      if (!dunverra_cloud::cache::write_atomically(dir.path() / "media" / names.back(), bytes)) {
        throw std::runtime_error("cannot write the fixture");
      }
    }
  }
};

// Static, so the files are written once and shared by all three benchmarks, before any timing loop
// starts.
Fixture& fixture_instance() {
  static Fixture instance;
  return instance;
}

void BM_MediaStoreCachedGet(benchmark::State& state) {
  auto& f = fixture_instance();
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the 64 names. A failed check throws, which stops the run rather than timing
    // errors.
    auto media = f.store.get(f.names[i++ % kImages]);
    if (!media) throw std::runtime_error(media.error().display());
    benchmark::DoNotOptimize(media);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_PlainFileRead(benchmark::State& state) {
  auto& f = fixture_instance();
  std::size_t i = 0;
  for (auto _ : state) {
    auto bytes = dunverra_core::file::read_small_file(
        f.dir.path() / "media" / f.names[i++ % kImages], dunverra_cloud::cache::kMediaFileLimit);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_FileReadAndOpenSslDigest(benchmark::State& state) {
  auto& f = fixture_instance();
  std::size_t i = 0;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  for (auto _ : state) {
    auto bytes = dunverra_core::file::read_small_file(
        f.dir.path() / "media" / f.names[i++ % kImages], dunverra_cloud::cache::kMediaFileLimit);
    // OpenSSL's one-shot SHA256 over the read bytes gives the cost of hashing without the store's
    // own work.
    SHA256(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_MediaStoreCachedGet)->UseRealTime();
BENCHMARK(BM_PlainFileRead)->UseRealTime();
BENCHMARK(BM_FileReadAndOpenSslDigest)->UseRealTime();
BENCHMARK_MAIN();
