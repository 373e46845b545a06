// What the handlers of commands and images see of the running application:
// its shared state and its task runtime. The window layer owns one; tests make
// their own without a window.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "dunverra/desktop/runtime.hpp"
#include "dunverra/desktop/state.hpp"

namespace dunverra_desktop_launcher {

class AppHandle {
 public:
  StateRegistry& state() { return state_; }
  Runtime& runtime() { return runtime_; }

 private:
  StateRegistry state_;
  Runtime runtime_;
};

// The application's local data directory: $XDG_DATA_HOME/<identifier> when
// that variable holds an absolute path, else ~/.local/share/<identifier>.
// Nothing is created.
tl::expected<std::filesystem::path, std::string> app_local_data_dir(std::string_view identifier);

}  // namespace dunverra_desktop_launcher
