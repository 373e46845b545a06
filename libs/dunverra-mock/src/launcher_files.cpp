#include "dunverra/mock/launcher_files.hpp"

#include <nlohmann/json.hpp>

#include "dunverra/core/file.hpp"
#include "dunverra/core/manifest/rules.hpp"

namespace dunverra_mock::launcher {
namespace {

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

InstalledVersions read_installs(std::string_view bytes) {
  const auto value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return {};
  for (const auto& [key, entry] : value.items()) {
    if (!entry.is_string()) return {};
  }
  InstalledVersions installs;
  for (const auto& [key, entry] : value.items()) {
    // The backend writes only ids of catalog products; any other key (a path,
    // say) names no product and must never reach a package path.
    if (!dunverra_core::manifest::rules::is_product_id(key)) continue;
    if (auto version = dunverra_core::version::parse_version(entry.get_ref<const std::string&>())) {
      installs.insert_or_assign(key, std::move(*version));
    }
  }
  return installs;
}

std::string installs_file_text(const InstalledVersions& installs) {
  if (installs.empty()) return "{}";
  std::string text = "{";
  bool first = true;
  for (const auto& [product_id, version] : installs) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    text += json_string(product_id) + ": " + json_string(version.to_string());
  }
  return text + "\n}";
}

std::optional<std::string> read_small(const std::filesystem::path& path) {
  auto bytes = dunverra_core::file::read_small_file(path, FILE_LIMIT);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

void OwnedFile::write(const std::string& text) {
  if (known_ == text) return;
  if (dunverra_core::file::replace_file(path_, text)) known_ = text;
}

}  // namespace dunverra_mock::launcher
