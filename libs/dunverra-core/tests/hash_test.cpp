/*
 * Tests the SHA-256 helpers: the hex form and constant-time comparison of Sha256Digest,
 * incremental updates of Sha256Stream, and hashing of files and Reader sources. The stream test
 * shows the two constants are the expected digests of empty input and of "abc". File and reader
 * digests are checked against those constants or against sha256_bytes of the same content.
 */
#include "dunverra/core/hash.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "dunverra/testing/temp_dir.hpp"

namespace dunverra_core::hash {
namespace {

constexpr const char* kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256Digest, HexRoundTripAndRefusals) {
  auto digest = Sha256Digest::from_hex(kEmptyDigest);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->to_hex(), kEmptyDigest);

  const std::string good = kEmptyDigest;
  std::string upper = good;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // from_hex accepts only exactly 64 lowercase hex digits. Uppercase, 63 or 65 characters, a
  // non-hex letter, a leading space, a 0x prefix and the empty string are each refused.
  for (const std::string& bad : {upper, good.substr(1), good + "0", "g" + good.substr(1),
                                 " " + good.substr(1), "0x" + good.substr(2), std::string()}) {
    EXPECT_FALSE(Sha256Digest::from_hex(bad)) << bad;
  }
}

TEST(Sha256Digest, ConstantTimeEquality) {
  const auto a = *Sha256Digest::from_hex(kAbcDigest);
  const Sha256Digest copy = a;
  // auto makes a copy, so flipping one bit of the last byte leaves a unchanged, and ct_eq must
  // catch a difference in the final position.
  auto bytes = a.bytes();
  bytes[31] ^= 1;
  EXPECT_TRUE(Sha256Digest::ct_eq(a, copy));
  EXPECT_FALSE(Sha256Digest::ct_eq(a, Sha256Digest(bytes)));
}

TEST(Sha256Stream, SplitUpdatesMatchOneUpdate) {
  Sha256Stream whole;
  whole.update("abc");
  Sha256Stream split;
  split.update("a");
  // An empty update must leave the state as it was.
  split.update("");
  split.update("bc");
  // finish is called on an rvalue, so each stream is consumed by it.
  EXPECT_EQ(std::move(whole).finish().to_hex(), kAbcDigest);
  EXPECT_EQ(std::move(split).finish().to_hex(), kAbcDigest);
  EXPECT_EQ(Sha256Stream().finish().to_hex(), kEmptyDigest);
}

class Sha256File : public testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& content) {
    auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  dunverra_testing::TempDir dir_;
};

TEST_F(Sha256File, HashesAcrossTheBufferBoundary) {
  EXPECT_EQ(sha256_file(write("empty", ""))->to_hex(), kEmptyDigest);
  // Sizes just below, at and just above 65536, and three times it plus 7, give reads that end
  // exactly on or cross that boundary.
  for (std::size_t size : {65535u, 65536u, 65537u, 3 * 65536u + 7}) {
    std::string content(size, '\0');
    // The pattern i * 31 + 7, truncated to char, varies from byte to byte, so a dropped or
    // misordered chunk changes the digest.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 31 + 7);
    auto digest = sha256_file(write("file", content));
    ASSERT_TRUE(digest) << size;
    EXPECT_EQ(digest->to_hex(), sha256_bytes(content).to_hex()) << size;
  }
}

TEST_F(Sha256File, MissingFileGivesTheOpenError) {
  auto digest = sha256_file(dir_.path() / "missing");
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error(), std::errc::no_such_file_or_directory);
}

// Fails its first read with EINTR or another error, then yields its bytes.
class FlakyReader : public Reader {
 public:
  // inner_ is built from bytes_, which is declared first and so is already constructed; the member
  // order must stay as it is.
  FlakyReader(std::string bytes, std::errc first_error)
      : bytes_(std::move(bytes)), inner_(bytes_), first_error_(first_error) {}
  tl::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buffer) override {
    // Only the first call fails; every later call is passed to the MemoryReader.
    if (!failed_) {
      failed_ = true;
      return tl::unexpected(std::make_error_code(first_error_));
    }
    return inner_.read(buffer);
  }

 private:
  std::string bytes_;
  MemoryReader inner_;
  std::errc first_error_;
  bool failed_ = false;
};

// After EINTR sha256_reader reads again, so the digest of "abc" still comes out, but an I/O error
// is returned unchanged.
TEST(Sha256Reader, RepeatsInterruptedReadsAndReturnsOtherErrors) {
  FlakyReader interrupted("abc", std::errc::interrupted);
  EXPECT_EQ(sha256_reader(interrupted)->to_hex(), kAbcDigest);

  FlakyReader broken("abc", std::errc::io_error);
  auto digest = sha256_reader(broken);
  ASSERT_FALSE(digest);
  EXPECT_EQ(digest.error(), std::errc::io_error);
}

}  // namespace
}  // namespace dunverra_core::hash
