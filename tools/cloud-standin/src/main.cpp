// dunverra-cloud-standin: the cloud API stand-in as a program, for a local
// run of the launcher built with DUNVERRA_API_BASE=http://127.0.0.1:PORT.
//
//   dunverra-cloud-standin [--port N] [--fixtures DIR] [--generate N]
//                          [--package-pace BYTES_PER_SECOND]
//
// DIR may hold "snapshot.json", a "media" folder of images named by their
// media keys, "library.json" (served to every bearer token) and
// "packages.json": a list of {product_id, version, os, arch, file_name,
// path, account, sha256} whose paths are relative to DIR. Without a snapshot,
// --generate serves N generated products. --package-pace sends package
// bodies at about that many bytes per second, as a distant server would, so
// that a download can be watched, paused and resumed. Runs until interrupted.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/standin/cloud.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "dunverra/testing/standin_program.hpp"

namespace {

namespace fs = std::filesystem;
using dunverra_standin::cloud::CloudStandin;
using dunverra_standin::cloud::load_fixtures;

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::optional<fs::path> fixtures;
  std::size_t generate = 0;
  std::uint64_t package_pace = 0;
  const bool read = dunverra_testing::read_options(
      argc, argv,
      {{"--port", [&](const std::string& v) { port = static_cast<std::uint16_t>(std::stoi(v)); }},
       {"--fixtures", [&](const std::string& v) { fixtures = v; }},
       {"--generate", [&](const std::string& v) { generate = std::stoul(v); }},
       {"--package-pace", [&](const std::string& v) { package_pace = std::stoull(v); }}});
  if (!read) return 2;

  return dunverra_testing::serve_until_stopped("dunverra-cloud-standin", [&] {
    auto standin = std::make_unique<CloudStandin>(std::nullopt, port);
    if (fixtures) load_fixtures(*standin, *fixtures);
    standin->set_package_pace(package_pace);
    if (generate > 0 && !(fixtures && fs::exists(*fixtures / "snapshot.json"))) {
      namespace fixture = dunverra_standin::catalog_fixture;
      standin->set_snapshot(fixture::snapshot(1, fixture::generated(generate, 2)));
    }
    return standin;
  });
}
