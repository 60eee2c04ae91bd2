// The event loop's own timers: GLib timeout sources on the default main context.
#include <algorithm>
#include <map>

#include "framework/gio/session_services.h"

namespace fw::gio {
namespace {

// An id is in sources_ just while its GLib source is pending, so neither cancel() nor the
// destructor passes g_source_remove() a source that is already gone. That rests on
// weak_from_this(), which needs the object to be owned by a shared_ptr, as make_glib_timers()
// arranges.
class GlibTimers final : public Timers, public std::enable_shared_from_this<GlibTimers> {
 public:
  ~GlibTimers() override {
    for (const auto& [id, source] : sources_) g_source_remove(source);
  }

  Id start(std::chrono::milliseconds delay, std::function<void()> task) override {
    const Id id = ++last_id_;
    // A timeout interval is a guint: a delay of -5 ms becomes 0, and one above G_MAXUINT is cut to
    // it.
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT);
    struct Pending {
      std::weak_ptr<GlibTimers> timers;
      Id id;
      std::function<void()> task;
    };
    sources_[id] = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms),
        [](gpointer p) -> gboolean {
          auto& pending = *static_cast<Pending*>(p);
          // Erased before the task runs, so a task that cancels its own id finds nothing to
          // remove.
          if (auto timers = pending.timers.lock()) timers->sources_.erase(pending.id);
          // The task may start or cancel timers; it runs with this source already forgotten.
          auto task = std::move(pending.task);
          if (task) task();
          return G_SOURCE_REMOVE;
        },
        new Pending{weak_from_this(), id, std::move(task)},
        [](gpointer p) { delete static_cast<Pending*>(p); });
    return id;
  }

  void cancel(Id id) override {
    if (auto it = sources_.find(id); it != sources_.end()) {
      g_source_remove(it->second);
      sources_.erase(it);
    }
  }

 private:
  Id last_id_ = 0;
  std::map<Id, guint> sources_;
};

}  // namespace

std::shared_ptr<Timers> make_glib_timers() { return std::make_shared<GlibTimers>(); }

// Queued at G_PRIORITY_DEFAULT, the priority the timers use, rather than GLib's lower idle
// priority.
void run_later(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        if (auto& task = *static_cast<std::function<void()>*>(p)) task();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

}  // namespace fw::gio
