// What both window benchmarks measure: the time since the driver started the
// process, the proportional set size of the process tree, and medians.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace desktop_bench {

// Milliseconds since DUNVERRA_BENCH_T0 (CLOCK_REALTIME nanoseconds, written
// by the driver just before it started this process).
inline double ms_since_start() {
  const char* t0 = std::getenv("DUNVERRA_BENCH_T0");
  if (t0 == nullptr) return -1;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return static_cast<double>(now - std::stoll(t0)) / 1e6;
}

inline int parent_of(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string state;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

// User and system CPU time of a process, in milliseconds.
inline double cpu_ms(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  for (int i = 0; i < 11; ++i) rest >> field;  // state ... cmajflt
  long user = 0;
  long system = 0;
  rest >> user >> system;
  return 1000.0 * static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline long pss_kb(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

// This process and every descendant (the web view's web and network processes).
inline std::set<int> process_tree() {
  std::set<int> tree{static_cast<int>(::getpid())};
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (!tree.contains(pid) && tree.contains(parent_of(pid))) grew = tree.insert(pid).second;
    }
  }
  return tree;
}

inline long pss_tree_kb() {
  long total = 0;
  for (int pid : process_tree()) total += pss_kb(pid);
  return total;
}

// The CPU time the process tree has used so far: less disturbed than the wall
// clock by other work on a busy machine.
inline double cpu_tree_ms() {
  double total = 0;
  for (int pid : process_tree()) total += cpu_ms(pid);
  return total;
}

// Median of the gaps between consecutive times: with sequential calls, each
// gap is one whole round trip, page to native and back.
inline double median_gap_us(const std::vector<std::chrono::steady_clock::time_point>& times) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) {
    gaps.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count());
  }
  if (gaps.empty()) return -1;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
  return gaps[gaps.size() / 2];
}

}  // namespace desktop_bench
