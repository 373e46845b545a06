// Reading small files with a size bound, and replacing a file's content so
// that readers see the old bytes or the new, never a torn file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace dunverra_core::file {

// The whole content of `path` when it names a regular file of at most `limit`
// bytes. The file is opened without following a final symbolic link and the
// bound is checked on the opened descriptor, so a file that grows while it is
// read still ends the read at `limit + 1` bytes and fails. Anything else (a
// folder, a device, a link, a larger file, an error of the system) is an
// error: std::errc::file_too_large for the size, std::errc::invalid_argument
// for a file that is not regular, the system's error otherwise.
tl::expected<std::string, std::error_code> read_small_file(const std::filesystem::path& path,
                                                           std::size_t limit);

// True when `name` is `prefix`, a process id and "-" (then anything), and no
// process with that id runs: what a crashed run of this program left, named
// so that it can be told apart from everything else and from live work.
bool left_by_a_gone_process(std::string_view name, std::string_view prefix);

// Removes from `folder` the temporary files of replace_file whose process is
// gone; nothing else. replace_file calls it for each folder once per process.
void remove_leftover_temporaries(const std::filesystem::path& folder);

// Writes `bytes` to a new temporary file (mode 0600) in the folder of `path`,
// flushes it to disk and renames it over `path`. On any failure the temporary
// file is removed, `path` is left as it was, and the error is returned.
// Every call creates its own temporary file (a unique name, created
// exclusively), so concurrent writers of one path never share one: the last
// rename wins and no reader sees a mix. The folder must exist.
tl::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes);

}  // namespace dunverra_core::file
