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
#include "dunverra/core/time.hpp"
#include "dunverra/standin/catalog_fixture.hpp"
#include "dunverra/testing/fixtures.hpp"
#include "png.hpp"

namespace dunverra_standin::demo_fixtures {
namespace {

namespace fs = std::filesystem;
using dunverra_core::time::UtcTimestamp;
using nlohmann::ordered_json;
using Result = tl::expected<void, std::string>;

// The instant the demo data is arranged around.
constexpr std::string_view kDemoClock = "2026-10-23T12:00:00Z";
constexpr std::int64_t kDaySeconds = 86400;
// The dates of the demo documents.
constexpr std::string_view kDateKeys[] = {"listed_at", "publish_at", "published_at", "starts_at",
                                          "ends_at"};

std::int64_t unix_seconds(std::chrono::system_clock::time_point instant) {
  return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

std::int64_t day_of(std::int64_t unix_seconds) {
  return unix_seconds / kDaySeconds - (unix_seconds % kDaySeconds < 0 ? 1 : 0);
}

// Moves the demo data's dates by whole days, from the day of its clock to the
// day of the run: times of day stay as written and every date keeps its
// distance in days from "now".
class DateShift {
 public:
  explicit DateShift(std::int64_t now)
      : seconds_((day_of(now) - day_of(UtcTimestamp::parse(kDemoClock)->unix_seconds())) *
                 kDaySeconds) {}

  tl::expected<std::string, std::string> date(std::string_view text) const {
    const auto instant = UtcTimestamp::parse(text);
    if (!instant) return tl::unexpected("not a date: " + std::string(text));
    return UtcTimestamp::from_unix_seconds(instant->unix_seconds() + seconds_).text();
  }

  // Moves the dates a catalog document carries.
  Result document(ordered_json& document) const {
    for (const std::string_view key : kDateKeys) {
      const auto found = document.find(key);
      if (found == document.end() || !found->is_string()) continue;
      auto moved = date(found->get<std::string>());
      if (!moved) return tl::unexpected(std::string(key) + ": " + moved.error());
      *found = std::move(*moved);
    }
    return {};
  }

 private:
  std::int64_t seconds_;
};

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

// A bundle's binary: a line that names it, padded up to `size` bytes with
// filler that does not compress, as machine code would not.
std::string binary(const std::string& line, std::uint64_t size) {
  std::string bytes = line;
  if (size > bytes.size()) {
    bytes += dunverra_testing::pseudo_random_bytes(size - bytes.size(), fnv1a(line));
  }
  return bytes;
}

// The plug-in bundles a product's disk image holds: one per plug-in format,
// as a Mac bundle folder with its property list and binary. Their binaries
// share `package_bytes` between them.
Result stage_bundles(const ordered_json& product, const std::string& version, const fs::path& stage,
                     std::uint64_t package_bytes) {
  const std::string title = product.at("title");
  const std::string id = product.at("product_id");
  static const std::map<std::string, std::string> kExtensions{{"vst3", ".vst3"},
                                                              {"au", ".component"}};
  std::vector<std::string> bundles;
  for (const auto& format : product.at("formats")) {
    const auto found = kExtensions.find(format.get<std::string>());
    if (found != kExtensions.end()) bundles.push_back(title + found->second);
  }
  const bool application = bundles.empty();
  if (application) {
    // A standalone application: an application bundle, which the installer
    // copies nowhere, as on a Mac without its own installer package.
    bundles.push_back(title + ".app");
  }
  for (const std::string& name : bundles) {
    const fs::path bundle = stage / name;
    const std::string plist =
        application ? std::string("<plist/>\n")
                    : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>CFBundleName</key><string>" +
                          title + "</string><key>CFBundleShortVersionString</key><string>" +
                          version + "</string></dict></plist>\n";
    if (auto written = write_bytes(bundle / "Contents/Info.plist", plist); !written) return written;
    const std::string line = "demo " + std::string(application ? "application " : "plug-in ") + id +
                             " " + version + " " + name + "\n";
    if (auto written = write_bytes(bundle / "Contents/MacOS" / title,
                                   binary(line, package_bytes / bundles.size()));
        !written) {
      return written;
    }
  }
  return {};
}

Result make_disk_image(const fs::path& stage, const fs::path& image) {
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
  return {};
}

// A disk image on disk: what the snapshot and the stand-in need of it.
struct Image {
  std::uint64_t size = 0;
  std::string sha256;
};

// Raised whenever what an image holds changes for the same inputs, so that
// images made by an earlier version are not reused.
constexpr int kImageLayout = 1;

// Images made by an earlier run are reused, since large ones take a while to
// make: each has a record beside it ("<image>.made") of what it was made from
// and of the file as it was then. A record that does not match in every
// point, or a file changed since, makes the image again.
std::optional<Image> reusable_image(const fs::path& image, const ordered_json& inputs) {
  const auto record =
      ordered_json::parse(read_text(image.string() + ".made").value_or(""), nullptr, false);
  std::error_code size_error, time_error;
  const auto size = fs::file_size(image, size_error);
  const auto modified = fs::last_write_time(image, time_error).time_since_epoch().count();
  if (size_error || time_error || !record.is_object() ||
      record.value("inputs", ordered_json()) != inputs ||
      record.value("size", std::uint64_t{0}) != size ||
      record.value("modified", std::int64_t{0}) != modified) {
    return std::nullopt;
  }
  std::string sha256 = record.value("sha256", std::string());
  if (sha256.size() != 64) return std::nullopt;
  return Image{size, std::move(sha256)};
}

tl::expected<Image, std::string> record_image(const fs::path& image, const ordered_json& inputs) {
  const auto digest = dunverra_core::hash::sha256_file(image);
  std::error_code size_error, time_error;
  const auto size = fs::file_size(image, size_error);
  const auto modified = fs::last_write_time(image, time_error).time_since_epoch().count();
  if (!digest || size_error || time_error) return tl::unexpected("cannot read " + image.string());
  Image made{size, digest->to_hex()};
  const ordered_json record{
      {"inputs", inputs}, {"size", size}, {"modified", modified}, {"sha256", made.sha256}};
  if (auto written = write_bytes(image.string() + ".made", record.dump()); !written) {
    return tl::unexpected(written.error());
  }
  return made;
}

// The disk image of one release of a product: reused when an earlier run
// made it from the same inputs, made otherwise.
tl::expected<Image, std::string> disk_image(const ordered_json& product, const std::string& version,
                                            const fs::path& out, std::uint64_t package_bytes) {
  const std::string id = product.at("product_id");
  const fs::path image = out / "packages" / (id + "-" + version + ".dmg");
  const ordered_json inputs{{"layout", kImageLayout},
                            {"title", product.at("title")},
                            {"formats", product.at("formats")},
                            {"version", version},
                            {"package_bytes", package_bytes}};
  if (auto reused = reusable_image(image, inputs)) return *reused;

  const fs::path stage = out / "stage" / (id + "-" + version);
  std::error_code error;
  fs::remove_all(stage, error);
  fs::remove(image.string() + ".made", error);
  auto made = stage_bundles(product, version, stage, package_bytes).and_then([&] {
    return make_disk_image(stage, image);
  });
  fs::remove_all(stage, error);
  if (!made) return tl::unexpected(made.error());
  return record_image(image, inputs);
}

struct PackageEntry {
  std::string product_id, version, os, arch, file_name, path;
  bool account;
  std::string sha256;
};

// Replaces every macOS build of a release with a disk image made here, so
// that its size and digest are those of a file the stand-in can serve.
Result give_real_packages(ordered_json& release, const ordered_json& product, const fs::path& out,
                          std::uint64_t package_bytes, std::vector<PackageEntry>& packages) {
  const std::string id = release.at("product_id");
  const std::string version = release.at("version");
  const std::string file_name = id + "-" + version + ".dmg";
  std::optional<Image> image;
  for (auto& artifact : release.at("artifacts")) {
    if (artifact.at("os") != "macos") continue;
    if (!image) {
      auto made = disk_image(product, version, out, package_bytes);
      if (!made) return tl::unexpected(made.error());
      image = std::move(*made);
    }
    artifact["format"] = "dmg";
    artifact["size_bytes"] = image->size;
    artifact["sha256"] = image->sha256;
    artifact["download_reference"] = "packages/" + file_name;
    packages.push_back({id, version, "macos", artifact.at("arch"), file_name,
                        "packages/" + file_name, product.at("access") != "free", image->sha256});
  }
  return {};
}

// The customer's library: the products the demo account owns, as the
// cloud would list them.
tl::expected<std::string, std::string> library(const std::vector<ordered_json>& products,
                                               const Customer& customer, const DateShift& shift,
                                               const std::string& now) {
  const auto granted_at = shift.date("2026-09-01T10:00:00Z");
  if (!granted_at) return tl::unexpected(granted_at.error());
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
                     {"granted_at", *granted_at},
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
      {"checked_at", now},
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
                    {"account", p.account},
                    {"sha256", p.sha256}});
  }
  return list.dump(2);
}

}  // namespace

Result write(const fs::path& demo_data, const fs::path& out, const Customer& customer,
             const Options& options) {
  auto products = documents(demo_data / "products");
  if (!products) return tl::unexpected(products.error());
  auto releases = documents(demo_data / "releases");
  if (!releases) return tl::unexpected(releases.error());
  auto announcements = documents(demo_data / "announcements");
  if (!announcements) return tl::unexpected(announcements.error());

  const std::int64_t now_seconds = unix_seconds(options.now);
  const std::string now = UtcTimestamp::from_unix_seconds(now_seconds).text();
  const DateShift shift(now_seconds);
  for (auto* folder : {&*products, &*releases, &*announcements}) {
    for (auto& document : *folder) {
      if (auto moved = shift.document(document); !moved) return moved;
    }
  }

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
    if (auto given =
            give_real_packages(release, *product->second, out, options.package_bytes, packages);
        !given) {
      return given;
    }
    catalog.releases.push_back({release, 100});
  }
  std::error_code error;
  fs::remove_all(out / "stage", error);

  if (auto w =
          write_bytes(out / "snapshot.json", catalog_fixture::snapshot(1, catalog, "local", now));
      !w) {
    return w;
  }
  const auto owned = library(*products, customer, shift, now);
  if (!owned) return tl::unexpected(owned.error());
  if (auto w = write_bytes(out / "library.json", *owned); !w) return w;
  return write_bytes(out / "packages.json", packages_list(packages));
}

}  // namespace dunverra_standin::demo_fixtures
