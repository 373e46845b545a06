// Shared state of the application, registered once and looked up by type
// from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace dunverra_desktop_launcher {

class StateRegistry {
 public:
  // False, and nothing changes, when a value of this type is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return entries_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // Null when no value of this type is registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(std::type_index(typeid(T)));
    if (found == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;  // guarded by mutex_
};

}  // namespace dunverra_desktop_launcher
