// The task runtime of the commands: a few worker threads for command tasks
// and a pool that grows on demand for blocking work (sleeps, the browser
// sign-in, opening the browser), so that blocking never holds a worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dunverra_desktop_launcher {

class Runtime {
 public:
  Runtime(std::size_t workers = 4, std::size_t max_blocking = 64);
  // Stops the threads after their current task; queued tasks are dropped.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> task);

 private:
  class Pool {
   public:
    Pool(std::string name, std::size_t initial, std::size_t max);
    ~Pool();
    void push(std::function<void()> task);

   private:
    void start_thread();  // with mutex_ held
    void work();

    const std::string name_;
    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    std::size_t busy_ = 0;                     // guarded by mutex_
    bool stopping_ = false;                    // guarded by mutex_
    std::vector<std::thread> threads_;         // guarded by mutex_; joined by the destructor
  };

  Pool workers_;
  Pool blocking_;
};

// Starts a detached thread for `task`; the program stops with a message when
// the system refuses the thread.
void spawn_detached(std::function<void()> task);

}  // namespace dunverra_desktop_launcher
