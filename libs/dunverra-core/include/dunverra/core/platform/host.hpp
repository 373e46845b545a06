// Describing the machine: the rules every platform's host detection shares.
#pragma once

#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/core/platform.hpp"
#include "dunverra/core/target.hpp"

namespace dunverra_core::platform::host {

// The operating system's version text as the system gives it: decoded as
// UTF-8 with ill-formed bytes replaced, NULs and white space stripped from the
// end in any order, white space from the start, then parsed. A text that does
// not parse fails with `operation` and "unexpected version " and the text.
tl::expected<target::OsVersion, PlatformError> os_version_from_bytes(std::string_view bytes,
                                                                     std::string_view operation);

}  // namespace dunverra_core::platform::host
