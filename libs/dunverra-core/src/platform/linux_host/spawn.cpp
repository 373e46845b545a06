/*
 * Runs an external program through posix_spawn with stdin and stdout on /dev/null, and stderr
 * either on /dev/null or captured through a pipe, keeping at most 64 KiB. run sets up FileActions
 * and SpawnAttributes, spawns, then loops: it drains the pipe for up to kPollMillis, checks for
 * exit with waitpid, and on exit collects whatever output is left. When an optional wait limit
 * passes first, the still-running child is not killed: its pid goes to a detached reaper thread,
 * and run returns without an exit.
 */
#include "dunverra/core/platform/linux_host/spawn.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/linux_host/fd.hpp"

extern char** environ;

namespace dunverra_core::platform::linux_host {
namespace {

using process::ProgramExit;
using process::ProgramRun;
using Clock = std::chrono::steady_clock;

// Enough of a helper's complaint to explain a failure.
constexpr std::size_t kMaxStderrBytes = 64 * 1024;
// Serves both as the poll timeout while draining and as the sleep between exit checks, so it
// bounds how late an exit or the deadline is noticed.
constexpr int kPollMillis = 20;

// Reads errno, so it must be called straight after the call that failed.
std::error_code last_error() {
  return {errno, std::system_category()};
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // The child starts with no blocked signals and default dispositions, whatever
  // this process ignores (a broken pipe, for one).
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Only exit and termination by a signal are reported, since waitpid is not asked for stopped
// children. A child killed by signal 9 gives {0, 9}, and a child that returned 3 gives {3, 0}.
ProgramExit exit_of(int status) {
  if (WIFSIGNALED(status)) return ProgramExit{0, WTERMSIG(status)};
  return ProgramExit{WEXITSTATUS(status), 0};
}

// Waits for `pid`; with `block` false returns nothing while it still runs.
tl::expected<std::optional<ProgramExit>, std::error_code> wait_for(pid_t pid, bool block) {
  // Retries after EINTR. A result of 0 can only come with WNOHANG and means the child still runs.
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    if (done == pid) return exit_of(status);
    if (done == 0) return std::nullopt;
    if (errno != EINTR) return tl::unexpected(last_error());
  }
}

// The detached thread blocks in waitpid, so a child abandoned at the deadline is reaped whenever
// it ends. std::thread throws system_error when it cannot start a thread.
void reap_later(pid_t pid) {
  try {
    std::thread reaper([pid] {
      ::pthread_setname_np(::pthread_self(), "dunverra-reap");
      (void)wait_for(pid, true);
    });
    reaper.detach();  // owns nothing but the child's exit status
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until this process ends.
  }
}

enum class Drained { read, nothing_yet, closed };

// Appends at most one read of the pipe to `out`, waiting up to `wait_millis`
// for something to arrive; what exceeds the cap is read and dropped.
Drained drain(int fd, int wait_millis, std::string& out) {
  // A timeout (0) and a poll error (negative) are both reported as nothing yet. Once the writer is
  // gone, poll reports readiness and read returns 0, which means closed.
  pollfd watched{fd, POLLIN, 0};
  if (::poll(&watched, 1, wait_millis) <= 0) return Drained::nothing_yet;
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got == 0) return Drained::closed;
  // EAGAIN is possible because the pipe is non-blocking.
  if (got < 0) return (errno == EINTR || errno == EAGAIN) ? Drained::nothing_yet : Drained::closed;
  // With kMaxStderrBytes at 65536, 65000 bytes already kept and 4096 read, room is 536: those are
  // appended and the other 3560 bytes are dropped.
  const std::size_t room = kMaxStderrBytes - std::min(out.size(), kMaxStderrBytes);
  out.append(buffer, std::min(static_cast<std::size_t>(got), room));
  return Drained::read;
}

}  // namespace

tl::expected<ProgramRun, std::error_code> SpawnRunner::run(const std::string& program,
                                                           const std::vector<std::string>& args,
                                                           const process::ProgramOptions& options) {
  UniqueFd read_end;
  UniqueFd write_end;
  if (options.capture_stderr) {
    int ends[2];
    // O_CLOEXEC keeps both ends out of any other program this process starts. dup2 onto fd 2 gives
    // the child a copy without that flag. O_NONBLOCK means a read after poll never blocks.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return tl::unexpected(last_error());
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }

  // Order matters: fds 0 to 2 are set first, and closefrom 3 then also closes the child's
  // inherited copies of both pipe ends.
  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  if (options.capture_stderr) {
    ::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 2);
  } else {
    ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors opened elsewhere without close-on-exec must not leak either.
  ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;

  // argv[0] is the program string as given, and the array ends in a null. The casts only satisfy
  // posix_spawn's signature.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // A name without a slash is looked up in PATH; anything with a slash is used as a path.
  const bool search_path = program.find('/') == std::string::npos;
  const int spawned = search_path ? ::posix_spawnp(&pid, program.c_str(), actions.get(),
                                                   attributes.get(), argv.data(), environ)
                                  : ::posix_spawn(&pid, program.c_str(), actions.get(),
                                                  attributes.get(), argv.data(), environ);
  // posix_spawn returns its error number directly instead of setting errno.
  if (spawned != 0) return tl::unexpected(std::error_code(spawned, std::system_category()));
  // The parent must drop its write end; otherwise read would never return 0, because this process
  // would still hold the pipe open.
  write_end.reset();

  ProgramRun result;
  // Without a limit the deadline is the largest time point, so the check below never fires.
  const auto deadline =
      options.wait_limit ? Clock::now() + *options.wait_limit : Clock::time_point::max();
  bool pipe_open = options.capture_stderr;
  for (;;) {
    if (pipe_open) {
      pipe_open = drain(read_end.get(), kPollMillis, result.stderr_output) != Drained::closed;
    }
    // Blocks only when there is neither a pipe to drain nor a deadline to watch; otherwise it
    // checks without waiting so the loop keeps going.
    const bool block = !pipe_open && !options.wait_limit;
    auto waited = wait_for(pid, block);
    if (!waited) return tl::unexpected(waited.error());
    if (*waited) {
      // What a grandchild still holding the pipe writes later is not waited for.
      while (pipe_open && result.stderr_output.size() < kMaxStderrBytes &&
             drain(read_end.get(), 0, result.stderr_output) == Drained::read) {
      }
      result.exit = **waited;
      return result;
    }
    if (Clock::now() >= deadline) {
      reap_later(pid);
      return result;
    }
    // Sleeps only when not draining, since drain's poll has already waited.
    if (!pipe_open) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMillis));
  }
}

}  // namespace dunverra_core::platform::linux_host
