#include "leak_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "environment.h"

namespace e2e {

void LeakCheck::watch(gpointer object, std::string what) {
  if (!object) return;
  auto alive = std::make_shared<bool>(true);
  // Object data is let go when the object is finalized, and not before.
  const std::string key = "tarnwick-leak-check-" + std::to_string(watched_.size());
  g_object_set_data_full(G_OBJECT(object), key.c_str(), new std::shared_ptr<bool>(alive),
                         [](gpointer data) {
                           auto* flag = static_cast<std::shared_ptr<bool>*>(data);
                           **flag = false;
                           delete flag;
                         });
  watched_.push_back({std::move(alive), std::move(what)});
}

void LeakCheck::expect_all_gone() {
  const auto gone = [this] {
    return std::none_of(watched_.begin(), watched_.end(),
                        [](const Watched& w) { return *w.alive; });
  };
  if (!run_until(gone, std::chrono::seconds(5)))
    for (const Watched& w : watched_)
      if (*w.alive) ADD_FAILURE() << w.what << " outlived its test";
  watched_.clear();
}

}  // namespace e2e
