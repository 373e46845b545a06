// The installs file on arbitrary bytes: every entry read is an entry of the
// file, keyed by a valid product id (never a path) with the version its text
// names; what is read writes back to text that reads again to the same map,
// and that text is what is written for it again.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dunverra/core/manifest/rules.hpp"
#include "dunverra/core/version.hpp"
#include "dunverra/mock/launcher_files.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dunverra_mock::launcher;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const InstalledVersions installs = read_installs(bytes);

  if (!installs.empty()) {
    const auto document = nlohmann::json::parse(bytes, nullptr, false);
    require(document.is_object());
    for (const auto& [product_id, version] : installs) {
      require(dunverra_core::manifest::rules::is_product_id(product_id));
      const auto entry = document.find(product_id);
      require(entry != document.end() && entry->is_string());
      require(dunverra_core::version::parse_version(entry->get<std::string>()) == version);
    }
  }

  const std::string text = installs_file_text(installs);
  const InstalledVersions again = read_installs(text);
  require(again == installs);
  require(installs_file_text(again) == text);
  return 0;
}
