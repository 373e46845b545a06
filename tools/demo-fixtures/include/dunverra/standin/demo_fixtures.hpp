// The demo catalog as the cloud stand-in serves it for a local run: the
// embedded demo documents turned into a catalog snapshot whose icons and
// screenshots are real images in the media folder, whose macOS builds are
// disk images of plug-in bundles that install on this machine, and a
// customer library that mirrors the demo account. Its dates are moved to the
// day of the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace dunverra_standin::demo_fixtures {

struct Customer {
  std::string account_id;
  std::string email;
};

struct Options {
  // The demo data is arranged around a fixed instant; every date moves by
  // whole days so that this instant falls on the day of `now`, and what the
  // data shows as new, current or coming stays so on that day.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  // Each disk image is made about this large (its plug-in binaries padded
  // with filler); below the size of its bundles it stays as small as they are.
  std::uint64_t package_bytes = 0;
};

// Reads the documents under `demo_data` ("products", "releases",
// "announcements") and writes into `out` what `dunverra-cloud-standin
// --fixtures` serves: "snapshot.json", "media/", "library.json",
// "packages.json" and "packages/". The error says what could not be done.
tl::expected<void, std::string> write(const std::filesystem::path& demo_data,
                                      const std::filesystem::path& out, const Customer& customer,
                                      const Options& options = {});

}  // namespace dunverra_standin::demo_fixtures
