// The demo catalog as the cloud stand-in serves it for a local run: the
// embedded demo documents turned into a catalog snapshot whose icons and
// screenshots are real images in the media folder, whose macOS builds are
// small disk images of plug-in bundles that install on this machine, and a
// customer library that mirrors the demo account.
#pragma once

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace dunverra_standin::demo_fixtures {

struct Customer {
  std::string account_id;
  std::string email;
};

// Reads the documents under `demo_data` ("products", "releases",
// "announcements") and writes into `out` what `dunverra-cloud-standin
// --fixtures` serves: "snapshot.json", "media/", "library.json",
// "packages.json" and "packages/". The error says what could not be done.
tl::expected<void, std::string> write(const std::filesystem::path& demo_data,
                                      const std::filesystem::path& out, const Customer& customer);

}  // namespace dunverra_standin::demo_fixtures
