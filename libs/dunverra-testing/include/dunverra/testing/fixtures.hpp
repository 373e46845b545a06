// Small fixtures for tests and benchmarks: whole files read and written, and
// reproducible bytes that do not compress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace dunverra_testing {

// The whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with `bytes`, creating its folders first where it can; a
// write that fails leaves what the test can then observe.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The id of a process that has ended: a child started and waited for, so
// that names carrying it look left behind by a crashed run.
int gone_process_id();

// `size` bytes from a 64-bit linear congruential sequence started at `seed`.
std::string pseudo_random_bytes(std::size_t size, std::uint64_t seed);

}  // namespace dunverra_testing
