// The cloud stand-in in a child process, for benchmarks: what the stand-in
// holds in memory and the work it does stay out of the measured process.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "dunverra/standin/cloud.hpp"

namespace dunverra_standin::cloud {

class StandinProcess {
 public:
  // Forks a child that builds a stand-in, hands it to `setup` and serves
  // until it is killed. Aborts when the child cannot be started or reports
  // no address.
  explicit StandinProcess(const std::function<void(CloudStandin&)>& setup);
  // Kills the child and waits for it.
  ~StandinProcess();
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  const std::string& base_url() const { return base_; }

 private:
  pid_t pid_ = -1;
  std::string base_;
};

}  // namespace dunverra_standin::cloud
