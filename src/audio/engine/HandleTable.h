// Handles for the objects the interface hands out: non-zero, never reused while
// the library lives, so a stale handle fails cleanly instead of reaching a newer object.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace engine {

// One counter for every kind of handle, so no two objects ever share a number.
std::uint32_t issueHandle();

template <typename T>
class HandleTable {
 public:
  std::uint32_t add(std::shared_ptr<T> object) {
    const std::uint32_t handle = issueHandle();
    std::lock_guard lock(mutex_);
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  // The object stays alive for the caller even if another thread removes it meanwhile.
  std::shared_ptr<T> find(std::uint32_t handle) const {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }

  std::shared_ptr<T> remove(std::uint32_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

  std::vector<std::shared_ptr<T>> removeAll() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> all;
    all.reserve(objects_.size());
    for (auto& [handle, object] : objects_) all.push_back(std::move(object));
    objects_.clear();
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, std::shared_ptr<T>> objects_;
};

}  // namespace engine
