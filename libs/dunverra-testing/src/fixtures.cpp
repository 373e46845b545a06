/*
 * Small file and process helpers for tests, plus reproducible bytes built from a linear
 * congruential generator.
 */
#include "dunverra/testing/fixtures.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dunverra_testing {

int gone_process_id() {
  // If fork fails, no child is waited for and -1 is returned.
  const pid_t child = ::fork();
  // _exit skips atexit handlers and does not flush the stdio buffers the child inherited.
  if (child == 0) ::_exit(0);
  // Waiting reaps the child, so its id names no live process.
  if (child > 0) ::waitpid(child, nullptr, 0);
  return child;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that fails to open gives empty iterators, and so an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // The stream is a temporary, so a failed open or write is silently dropped.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string pseudo_random_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  // One step fills four bytes, copied in host byte order. For size 10, i is 0, 4 and 8, and the
  // last copy takes only min(4, 2) = 2 bytes.
  for (std::size_t i = 0; i < size; i += sizeof(std::uint32_t)) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high half only: the low bits of such a sequence repeat quickly.
    const auto word = static_cast<std::uint32_t>(state >> 32);
    std::memcpy(bytes.data() + i, &word, std::min(sizeof word, size - i));
  }
  return bytes;
}

}  // namespace dunverra_testing
