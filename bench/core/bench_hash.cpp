// SHA-256 of a 256 MiB file through the module, against OpenSSL's one-shot
// digest of the same bytes already in memory (the ceiling: no reads at all).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>

#include "dunverra/core/hash.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/temp_dir.hpp"

namespace {

// 256 << 20 is 268,435,456 bytes; both benchmarks multiply it by the iteration count, so
// throughput is reported in bytes per second.
constexpr std::size_t kFileSize = 256u << 20;

// Members initialize in declaration order: the temporary folder exists before path is formed from
// it, and bytes are generated from a fixed seed before the constructor body writes them to that
// path.
struct Fixture {
  dunverra_testing::TempDir dir{"dunverra-bench-hash"};
  std::filesystem::path path = dir.path() / "package.bin";
  std::string bytes = dunverra_testing::pseudo_random_bytes(kFileSize, 0x9e3779b97f4a7c15ull);

  Fixture() { dunverra_testing::write_file(path, bytes); }
};

// The function-local static is built on the first call, which comes before either timed loop, so
// the file is written once and shared by both benchmarks.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_Sha256File(benchmark::State& state) {
  const auto& path = fixture().path;
  for (auto _ : state) {
    auto digest = dunverra_core::hash::sha256_file(path);
    if (!digest) state.SkipWithError("hashing failed");
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_OpenSslOneShotInMemory(benchmark::State& state) {
  const auto& bytes = fixture().bytes;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_OpenSslOneShotInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
