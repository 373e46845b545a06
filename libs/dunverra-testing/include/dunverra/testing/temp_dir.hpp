// A fresh folder under the system's temporary directory, removed with its
// content when the object goes away.
#pragma once

#include <filesystem>
#include <string_view>

namespace dunverra_testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "dunverra-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace dunverra_testing
