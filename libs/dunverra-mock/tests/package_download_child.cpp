// A program that downloads one package through the engine at a low rate
// until it is killed: the test of an interrupted download starts it, kills
// it in the middle and resumes the partial file it left.
//
//   package_download_child BASE_URL PACKAGES_DIR SIZE SEED
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dunverra/core/hash.hpp"
#include "dunverra/mock/package_downloads.hpp"
#include "dunverra/testing/fixtures.hpp"

namespace {

using namespace dunverra_mock;
using namespace dunverra_mock::package_downloads;

// Every call yields the same customer token, so each download request is authorized alike.
class FixedToken final : public dunverra_cloud::download::AccessToken {
 public:
  std::optional<std::string> access_token() override { return "customer-token"; }
};

// Runs nothing and reports exit code 1; this program is killed before any installation step.
class NoInstaller final : public dunverra_core::platform::PackageInstaller {
 public:
  tl::expected<dunverra_core::platform::InstallerExit, dunverra_core::platform::InstallerError>
  run_installer(const std::filesystem::path&, const dunverra_core::hash::Sha256Digest&) override {
    return dunverra_core::platform::InstallerExit{1};
  }
};

}  // namespace

// Exit codes: 2 for wrong arguments, 3 when the client or the downloader cannot be created, 4 when
// the engine refuses to start.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BASE_URL PACKAGES_DIR SIZE SEED\n", argv[0]);
    return 2;
  }
  // SIZE and SEED fix the package bytes; the request's digest and size below are derived from
  // them.
  const std::string bytes =
      dunverra_testing::pseudo_random_bytes(std::stoul(argv[3]), std::stoull(argv[4]));
  auto client = dunverra_cloud::client::ApiClient::create(argv[1]);
  if (!client) return 3;
  auto downloader = dunverra_cloud::download::PackageDownloader::create(std::move(*client));
  if (!downloader) return 3;
  PackageDownloads engine(
      PackageEngine{std::move(*downloader).with_customer(std::make_shared<FixedToken>()),
                    argv[2],
                    std::make_unique<NoInstaller>(),
                    {},
                    std::chrono::milliseconds(0)});
  // Sets the engine's limit to 256 << 10, that is 262144, keeping the download slow enough to be
  // killed partway through.
  engine.set_limit(256 << 10);
  StartRequest request;
  request.product_id = "demo-killed";
  request.title = "Killed";
  request.version = dunverra_core::version::parse_version("1.0.0").value();
  request.package = PackageSpec{dunverra_core::hash::sha256_bytes(bytes),
                                bytes.size(),
                                dunverra_core::manifest::release::ArtifactFormat::dmg,
                                dunverra_core::target::Arch::arm64,
                                dunverra_core::target::Os::macos,
                                true};
  // A refused start ends the program with 4, before it reaches the wait.
  if (!engine.start(request)) return 4;
  // pause suspends until a signal arrives and the loop re-enters it after any handled one, so the
  // process ends only when it is killed.
  for (;;) pause();
}
