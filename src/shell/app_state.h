// The shell's one managed state object.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "url/url.h"

namespace tarnwick {

// A value behind its own lock. The lock is held only to copy the value out or replace it,
// never across a call into the framework or the system.
template <class T>
class Locked {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

using OptionalUrl = std::optional<url::Url>;
// Shared with the navigation policy, so a newly saved server counts there at once.
using ServerUrlCell = std::shared_ptr<Locked<OptionalUrl>>;

struct AppState {
  ServerUrlCell server_url = std::make_shared<Locked<OptionalUrl>>();
  Locked<OptionalUrl> connect_page_url;
};

}  // namespace tarnwick
