/*
 * Runs a CloudStandin in a forked child: the child applies setup, writes its base URL into a pipe
 * and then sleeps in pause until killed. The parent blocks until that URL arrives and keeps it in
 * base_; the destructor kills and reaps the child.
 */
#include "dunverra/standin/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace dunverra_standin::cloud {

namespace {

[[noreturn]] void serve(int report_fd, const std::function<void(CloudStandin&)>& setup) {
  CloudStandin standin;
  setup(standin);
  const std::string base = standin.base_url();
  (void)!::write(report_fd, base.data(), base.size());
  ::close(report_fd);
  for (;;) ::pause();
}

}  // namespace

StandinProcess::StandinProcess(const std::function<void(CloudStandin&)>& setup) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    ::close(fds[0]);
    serve(fds[1], setup);
  }
  ::close(fds[1]);
  char buffer[128] = {};
  // A single read of at most 127 bytes takes the URL; zero or an error means the child ended
  // before writing, and the parent aborts.
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
  ::close(fds[0]);
  if (got <= 0) std::abort();
  base_.assign(buffer, static_cast<std::size_t>(got));
}

StandinProcess::~StandinProcess() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace dunverra_standin::cloud
