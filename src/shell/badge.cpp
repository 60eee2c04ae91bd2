#include "shell/badge.h"

#include <utility>

#include "shell/tray.h"

namespace tarnwick {
namespace {

void show_count(const fw::AppHandle& app, std::optional<std::int64_t> count) {
  const bool visible = count && *count > 0;
  if (auto badge = app.launcher_badge()) (*badge)->set_count(visible ? count : std::nullopt);
  show_tray_tooltip(app, visible ? count : std::nullopt);
}

// Shows the held count once the window's budget has room again.
void retry_later(const fw::AppHandle& app, std::string label) {
  app.post_to_main_after(kBadgeLimits.refill, [weak = app.weak(), label = std::move(label)] {
    auto app = fw::AppHandle::from_weak(weak);
    if (!app) return;
    auto state = app->state<BadgeState>();
    std::optional<std::int64_t> count;
    {
      std::lock_guard lock(state->mutex);
      state->retry_pending = false;
      if (!state->held) return;
      if (!state->budgets.take(label)) {
        state->retry_pending = true;
        retry_later(*app, label);
        return;
      }
      // Two optionals are nested: the outer one says a change is waiting, and an empty inner one
      // means that change clears the badge.
      count = *std::exchange(state->held, std::nullopt);
    }
    show_count(*app, count);
  });
}

}  // namespace

void set_badge(const fw::AppHandle& app, std::string_view window_label,
               std::optional<std::int64_t> count) {
  auto state = app.state<BadgeState>();
  if (!state) return show_count(app, count);
  bool changed = false;
  {
    std::lock_guard lock(state->mutex);
    const std::int64_t own = count.value_or(0);
    auto it = state->counts.find(window_label);
    const std::int64_t before = it == state->counts.end() ? 0 : it->second;
    changed = own != before;
    if (own > 0)
      state->counts.insert_or_assign(std::string(window_label), own);
    else if (it != state->counts.end())
      state->counts.erase(it);
    std::int64_t total = 0;
    for (const auto& [label, n] : state->counts) total += n;
    count = total > 0 ? std::optional<std::int64_t>(total) : std::nullopt;
  }
  // The list of servers shows each one's count.
  if (changed) app.rebuild_menu();
  {
    std::lock_guard lock(state->mutex);
    // A change waiting already, or none left: this one waits in its place.
    if (state->held || !state->budgets.take(window_label)) {
      state->held = count;
      if (!std::exchange(state->retry_pending, true)) retry_later(app, std::string(window_label));
      return;
    }
  }
  show_count(app, count);
}

std::optional<std::int64_t> badge_of(const fw::AppHandle& app, std::string_view window_label) {
  auto state = app.state<BadgeState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  auto it = state->counts.find(window_label);
  if (it == state->counts.end()) return std::nullopt;
  return it->second;
}

}  // namespace tarnwick
