// Signal connections whose user data is a shared object, kept alive by the connection.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace fw::gio {

// Connects `callback` to `signal` of `instance` with a shared reference to `data` as its
// user data, released when the connection goes (the object is finalized or it is
// disconnected). Handlers cast their user data with `shared_data<T>`.
template <class T>
gulong connect_shared(gpointer instance, const char* signal, GCallback callback,
                      std::shared_ptr<T> data, bool after = false) {
  return g_signal_connect_data(
      instance, signal, callback, new std::shared_ptr<T>(std::move(data)),
      [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<T>*>(p); },
      after ? G_CONNECT_AFTER : GConnectFlags(0));
}
template <class T>
T& shared_data(gpointer user_data) {
  return **static_cast<std::shared_ptr<T>*>(user_data);
}

}  // namespace fw::gio
