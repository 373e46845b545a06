// Replacing a file's content so that readers see the old bytes or the new,
// never a torn file.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

namespace dunverra_core::file {

// Writes `bytes` to a new temporary file (mode 0600) in the folder of `path`,
// flushes it to disk and renames it over `path`. On any failure the temporary
// file is removed, `path` is left as it was, and the error is returned.
// Every call creates its own temporary file (a unique name, created
// exclusively), so concurrent writers of one path never share one: the last
// rename wins and no reader sees a mix. The folder must exist.
tl::expected<void, std::error_code> replace_file(const std::filesystem::path& path,
                                                 std::string_view bytes);

}  // namespace dunverra_core::file
