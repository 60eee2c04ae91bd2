#include "leak_check.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "environment.h"
#include "framework/webkit/webkit_api.h"

namespace e2e {
namespace {

// What an object's data holds for the check that watches it: let go when the object is
// finalized, and not before.
struct Mark {
  std::shared_ptr<bool> alive;
  size_t index;
};

// What a window left over shows, to tell it from others of its type: its title, and the
// message of a dialog (its text and secondary text).
std::string shown_text(gpointer object) {
  std::string out;
  if (!GTK_IS_WINDOW(object)) return out;
  if (const char* title = gtk_window_get_title(GTK_WINDOW(object)); title && *title)
    out += std::string(" titled \"") + title + "\"";
  for (const char* property : {"text", "secondary-text"}) {
    GParamSpec* text = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
    if (!text || G_PARAM_SPEC_VALUE_TYPE(text) != G_TYPE_STRING) continue;
    char* message = nullptr;
    g_object_get(object, property, &message, nullptr);
    if (message && *message) out += std::string(" saying \"") + message + "\"";
    g_free(message);
  }
  return out;
}

}  // namespace

// One key per check, so that two checks may watch the same object.
std::string LeakCheck::key() const {
  return "tarnwick-leak-check-" + std::to_string(reinterpret_cast<uintptr_t>(this));
}

bool LeakCheck::watching(gpointer object) const {
  return object && g_object_get_data(G_OBJECT(object), key().c_str());
}

void LeakCheck::watch(gpointer object, std::string what) {
  if (!object) return;
  const std::string key = this->key();
  if (auto* mark = static_cast<Mark*>(g_object_get_data(G_OBJECT(object), key.c_str()))) {
    if (mark->index < watched_.size() && watched_[mark->index].alive == mark->alive)
      watched_[mark->index].what = std::move(what);
    return;
  }
  auto alive = std::make_shared<bool>(true);
  g_object_set_data_full(G_OBJECT(object), key.c_str(), new Mark{alive, watched_.size()},
                         [](gpointer data) {
                           auto* mark = static_cast<Mark*>(data);
                           *mark->alive = false;
                           delete mark;
                         });
  watched_.push_back({std::move(alive), std::move(what), object});
}

void LeakCheck::expect_all_gone() {
  const auto gone = [this] {
    return std::none_of(watched_.begin(), watched_.end(),
                        [](const Watched& w) { return *w.alive; });
  };
  if (!run_until(gone, std::chrono::seconds(5)))
    for (const Watched& w : watched_)
      if (*w.alive) ADD_FAILURE() << w.what << shown_text(w.object) << " outlived its test";
  watched_.clear();
}

WatchEveryWindow::WatchEveryWindow(LeakCheck& check) : check_(check) {
  // GTK lists every window from its construction until it is destroyed.
  toplevels_ = G_OBJECT(gtk_window_get_toplevels());
  added_ = g_signal_connect(
      toplevels_, "items-changed",
      G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer data) {
        auto* self = static_cast<WatchEveryWindow*>(data);
        for (guint i = position; i < position + added; ++i) {
          gpointer window = g_list_model_get_item(list, i);
          if (!self->check_.watching(window))
            self->check_.watch(window,
                               std::string("a window (") + G_OBJECT_TYPE_NAME(window) + ")");
          g_object_unref(window);
        }
      }),
      this);
  // A web view is made before its window has it; the first page it loads tells of it.
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  load_signal_ = g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW);
  load_hook_ = g_signal_add_emission_hook(
      load_signal_, 0,
      [](GSignalInvocationHint*, guint n, const GValue* values, gpointer data) -> gboolean {
        if (n < 1) return TRUE;
        auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
        LeakCheck& check = static_cast<WatchEveryWindow*>(data)->check_;
        if (check.watching(view)) return TRUE;
        const char* uri = webkit_web_view_get_uri(view);
        check.watch(view, std::string("the web view that loaded ") + (uri ? uri : "(nothing)"));
        return TRUE;
      },
      this, nullptr);
}

WatchEveryWindow::~WatchEveryWindow() {
  g_signal_handler_disconnect(toplevels_, added_);
  g_signal_remove_emission_hook(load_signal_, load_hook_);
}

}  // namespace e2e
