// Sets an environment variable for one scope and puts the old value back.
// Tests only: the environment is process-wide, so no other thread may read it
// meanwhile.
#pragma once

#include <optional>
#include <string>

namespace dunverra_testing {

class ScopedEnv {
 public:
  // Unsets the variable when `value` is absent.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace dunverra_testing
