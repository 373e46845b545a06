/*
 * Runs tasks on named thread pools: a fixed set of workers, and a blocking pool that starts empty
 * and grows to a limit. Each pool guards its queue, thread list and busy count with one mutex and
 * wakes idle threads through a condition variable. spawn_detached starts a fresh detached thread
 * per task instead. Any refusal to start a thread aborts the process.
 */
#include "dunverra/desktop/runtime.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace dunverra_desktop_launcher {
namespace {

[[noreturn]] void thread_refused(const std::system_error& error) {
  std::fprintf(stderr, "[dunverra] the system refused a new thread: %s\n", error.what());
  std::abort();
}

}  // namespace

Runtime::Pool::Pool(std::string name, std::size_t initial, std::size_t max)
    : name_(std::move(name)), max_(max) {
  // The lock is held because start_thread changes threads_ and the new threads lock the same mutex
  // in work.
  std::lock_guard lock(mutex_);
  while (threads_.size() < initial) start_thread();
}

Runtime::Pool::~Pool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void Runtime::Pool::push(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // Grow when more tasks wait than threads are free to take them.
    if (queue_.size() > threads_.size() - busy_ && threads_.size() < max_) start_thread();
  }
  wake_.notify_one();
}

void Runtime::Pool::start_thread() {
  try {
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error& error) {
    thread_refused(error);
  }
  ::pthread_setname_np(threads_.back().native_handle(), name_.c_str());
}

void Runtime::Pool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Stopping wins over queued tasks, so tasks still waiting when the pool is destroyed never
    // run.
    if (stopping_) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // The count is raised under the lock, so push sees this thread as taken before the task
    // starts.
    ++busy_;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own failures; one that throws anyway must not end the pool.
      std::fputs("[dunverra] a runtime task ended abnormally\n", stderr);
    }
    lock.lock();
    --busy_;
  }
}

Runtime::Runtime(std::size_t workers, std::size_t max_blocking)
    : workers_("dnv-worker", workers, workers), blocking_("dnv-blocking", 0, max_blocking) {}

Runtime::~Runtime() = default;

void Runtime::spawn(std::function<void()> task) {
  workers_.push(std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> task) {
  blocking_.push(std::move(task));
}

void spawn_detached(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
  } catch (const std::system_error& error) {
    thread_refused(error);
  }
}

}  // namespace dunverra_desktop_launcher
