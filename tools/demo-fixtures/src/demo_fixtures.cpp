#include "dunverra/standin/demo_fixtures.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

#include "dunverra/core/hash.hpp"
#include "dunverra/core/platform/linux_host/spawn.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "png.hpp"

namespace dunverra_standin::demo_fixtures {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using Result = tl::expected<void, std::string>;

// The instant the demo data is arranged around.
constexpr std::string_view kGeneratedAt = "2026-10-23T12:00:00Z";

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string sha256_hex(std::string_view bytes) {
  dunverra_core::hash::Sha256Stream stream;
  stream.update(bytes);
  return std::move(stream).finish().to_hex();
}

tl::expected<std::string, std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tl::unexpected("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Result write_bytes(const fs::path& path, std::string_view bytes) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) return tl::unexpected("cannot write " + path.string());
  return {};
}

// Every document of one folder, in file-name order.
tl::expected<std::vector<ordered_json>, std::string> documents(const fs::path& folder) {
  std::vector<fs::path> paths;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json") paths.push_back(it->path());
  }
  if (error) return tl::unexpected("cannot list " + folder.string() + ": " + error.message());
  std::sort(paths.begin(), paths.end());
  std::vector<ordered_json> out;
  for (const fs::path& path : paths) {
    auto text = read_text(path);
    if (!text) return tl::unexpected(text.error());
    auto value = ordered_json::parse(*text, nullptr, false);
    if (value.is_discarded()) return tl::unexpected(path.string() + " is not JSON");
    out.push_back(std::move(value));
  }
  return out;
}

class MediaFolder {
 public:
  explicit MediaFolder(fs::path folder) : folder_(std::move(folder)) {}

  // Stores a picture and answers its catalog reference, "media/<key>".
  tl::expected<std::string, std::string> add(std::uint32_t width, std::uint32_t height,
                                             std::string_view seed_text) {
    const std::string bytes = png::picture(width, height, fnv1a(seed_text));
    const std::string key = sha256_hex(bytes) + ".png";
    if (auto written = write_bytes(folder_ / key, bytes); !written) {
      return tl::unexpected(written.error());
    }
    return "media/" + key;
  }

 private:
  fs::path folder_;
};

Result give_real_pictures(ordered_json& product, MediaFolder& media) {
  const std::string id = product.at("product_id");
  auto& icon = product.at("media").at("icon");
  auto reference = media.add(256, 256, id + "/icon");
  if (!reference) return tl::unexpected(reference.error());
  icon["reference"] = *reference;
  for (auto& shot : product.at("media").at("gallery")) {
    auto shot_reference = media.add(960, 540, id + "/" + shot.at("reference").get<std::string>());
    if (!shot_reference) return tl::unexpected(shot_reference.error());
    shot["reference"] = *shot_reference;
  }
  return {};
}

// An announcement's banner, when it has one, becomes a picture of the store
// too, so the home feed's carousel shows art and not its placeholder.
Result give_real_banner(ordered_json& announcement, MediaFolder& media) {
  const auto image = announcement.find("image");
  if (image == announcement.end() || image->is_null()) return {};
  auto reference = media.add(1200, 480, (*image).at("reference").get<std::string>());
  if (!reference) return tl::unexpected(reference.error());
  (*image)["reference"] = *reference;
  return {};
}

// The plug-in bundles a product's disk image holds: one per plug-in format,
// as a Mac bundle folder with its property list and binary.
Result stage_bundles(const ordered_json& product, const std::string& version,
                     const fs::path& stage) {
  const std::string title = product.at("title");
  std::map<std::string, std::string> extensions{{"vst3", ".vst3"}, {"au", ".component"}};
  bool any = false;
  for (const auto& format : product.at("formats")) {
    const auto found = extensions.find(format.get<std::string>());
    if (found == extensions.end()) continue;
    any = true;
    const fs::path bundle = stage / (title + found->second);
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleName</key><string>" +
        title + "</string><key>CFBundleShortVersionString</key><string>" + version +
        "</string></dict></plist>\n";
    if (auto written = write_bytes(bundle / "Contents/Info.plist", plist); !written) return written;
    if (auto written = write_bytes(
            bundle / "Contents/MacOS" / title,
            "demo plug-in " + product.at("product_id").get<std::string>() + " " + version + "\n");
        !written) {
      return written;
    }
  }
  if (!any) {
    // A standalone application: an application bundle, which the installer
    // copies nowhere, as on a Mac without its own installer package.
    return write_bytes(stage / (title + ".app/Contents/Info.plist"), "<plist/>\n");
  }
  return {};
}

tl::expected<std::string, std::string> make_disk_image(const fs::path& stage,
                                                       const fs::path& image) {
  std::error_code error;
  fs::create_directories(image.parent_path(), error);
  dunverra_core::platform::linux_host::SpawnRunner runner;
  const auto run = runner.run(
      "xorriso",
      {"-as", "mkisofs", "-quiet", "-R", "-V", "DUNVERRA", "-o", image.string(), stage.string()},
      {.capture_stderr = true, .wait_limit = std::nullopt});
  if (!run) return tl::unexpected("xorriso could not be started: " + run.error().message());
  if (!run->exit || !run->exit->success()) {
    return tl::unexpected("xorriso failed: " + run->stderr_output);
  }
  return read_text(image);
}

struct PackageEntry {
  std::string product_id, version, os, arch, file_name, path;
  bool account;
};

// Replaces every macOS build of a release with a disk image made here, so
// that its size and digest are those of a file the stand-in can serve.
Result give_real_packages(ordered_json& release, const ordered_json& product, const fs::path& out,
                          std::vector<PackageEntry>& packages) {
  const std::string id = release.at("product_id");
  const std::string version = release.at("version");
  const std::string file_name = id + "-" + version + ".dmg";
  std::optional<std::string> image;
  for (auto& artifact : release.at("artifacts")) {
    if (artifact.at("os") != "macos") continue;
    if (!image) {
      const fs::path stage = out / "stage" / (id + "-" + version);
      std::error_code error;
      fs::remove_all(stage, error);
      if (auto staged = stage_bundles(product, version, stage); !staged) return staged;
      auto made = make_disk_image(stage, out / "packages" / file_name);
      fs::remove_all(stage, error);
      if (!made) return tl::unexpected(made.error());
      image = std::move(*made);
    }
    artifact["format"] = "dmg";
    artifact["size_bytes"] = image->size();
    artifact["sha256"] = sha256_hex(*image);
    artifact["download_reference"] = "packages/" + file_name;
    packages.push_back({id, version, "macos", artifact.at("arch"), file_name,
                        "packages/" + file_name, product.at("access") != "free"});
  }
  return {};
}

// The customer's library: the products the demo account owns, as the
// cloud would list them.
std::string library(const std::vector<ordered_json>& products, const Customer& customer) {
  static const std::map<std::string, std::pair<std::string, std::string>> kOwned{
      {"demo-velluto-comp", {"active", "purchase"}},
      {"demo-brina-delay", {"active", "purchase"}},
      {"demo-faro-eq", {"active", "coupon"}},
      {"demo-cometa-synth", {"active", "purchase"}},
      {"demo-orbita-studio", {"active", "purchase"}},
      {"demo-prisma-beta", {"active", "purchase"}},
      {"demo-coro-antico", {"active", "purchase"}},
      {"demo-quiete-denoise", {"active", "purchase"}},
      {"demo-nimbus-reverb", {"revoked", "purchase"}},
  };
  ordered_json items = ordered_json::array();
  for (const auto& product : products) {
    const std::string id = product.at("product_id");
    const auto owned = kOwned.find(id);
    if (owned == kOwned.end()) continue;
    items.push_back({{"product_id", id},
                     {"site_product_slug", id},
                     {"state", owned->second.first},
                     {"source", owned->second.second},
                     {"granted_at", "2026-09-01T10:00:00Z"},
                     {"held", false}});
  }
  const ordered_json document{
      {"schema_version", 1},
      {"account",
       {{"id", customer.account_id},
        {"email", customer.email},
        {"email_verified", true},
        {"display_name", "Cliente demo"}}},
      {"items", std::move(items)},
      {"checked_at", kGeneratedAt},
  };
  return document.dump(2);
}

std::string packages_list(const std::vector<PackageEntry>& packages) {
  ordered_json list = ordered_json::array();
  for (const auto& p : packages) {
    list.push_back({{"product_id", p.product_id},
                    {"version", p.version},
                    {"os", p.os},
                    {"arch", p.arch},
                    {"file_name", p.file_name},
                    {"path", p.path},
                    {"account", p.account}});
  }
  return list.dump(2);
}

}  // namespace

Result write(const fs::path& demo_data, const fs::path& out, const Customer& customer) {
  auto products = documents(demo_data / "products");
  if (!products) return tl::unexpected(products.error());
  auto releases = documents(demo_data / "releases");
  if (!releases) return tl::unexpected(releases.error());
  auto announcements = documents(demo_data / "announcements");
  if (!announcements) return tl::unexpected(announcements.error());

  MediaFolder media(out / "media");
  std::map<std::string, const ordered_json*> by_id;
  for (auto& product : *products) {
    if (auto given = give_real_pictures(product, media); !given) return given;
    by_id[product.at("product_id")] = &product;
  }

  for (auto& announcement : *announcements) {
    if (auto given = give_real_banner(announcement, media); !given) return given;
  }

  catalog_fixture::Catalog catalog;
  catalog.products = *products;
  catalog.announcements = *announcements;
  std::vector<PackageEntry> packages;
  for (auto& release : *releases) {
    const auto product = by_id.find(release.at("product_id"));
    if (product == by_id.end()) {
      return tl::unexpected("a release of an unknown product: " +
                            release.at("product_id").get<std::string>());
    }
    if (auto given = give_real_packages(release, *product->second, out, packages); !given) {
      return given;
    }
    catalog.releases.push_back({release, 100});
  }
  std::error_code error;
  fs::remove_all(out / "stage", error);

  if (auto w = write_bytes(out / "snapshot.json",
                           catalog_fixture::snapshot(1, catalog, "local", kGeneratedAt));
      !w) {
    return w;
  }
  if (auto w = write_bytes(out / "library.json", library(*products, customer)); !w) return w;
  return write_bytes(out / "packages.json", packages_list(packages));
}

}  // namespace dunverra_standin::demo_fixtures
