// Named pipes in place of files, for tests of readers that must never wait
// for a writer that does not come.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace dunverra_testing {

// Creates a FIFO at `path` (its folder must exist); false when it cannot.
inline bool make_fifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Runs `reader` on a thread of its own and returns its result. A reader that
// has not returned within a generous deadline is taken as stuck opening or
// reading the FIFO at `fifo`: the test fails, and the FIFO's writing end is
// opened and closed so that the reader sees end of file and the test ends.
template <class Reader>
auto without_blocking_on(const std::filesystem::path& fifo, Reader reader) {
  auto reading = std::async(std::launch::async, std::move(reader));
  if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "reading " << fifo << " waited for a writer";
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  return reading.get();
}

}  // namespace dunverra_testing
