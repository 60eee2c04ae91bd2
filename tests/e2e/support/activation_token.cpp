/*
 * Asks the Wayland compositor for an activation token over GTK's own connection, blocking until it
 * answers. The first round trip lets the registry callback bind the activation global; further
 * ones wait for the token callback. Both callbacks write into one Exchange on the caller's stack.
 */
#include "activation_token.h"

#include <gdk/gdk.h>
#include <gdk/wayland/gdkwayland.h>
#include <wayland-client.h>

#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace e2e {
namespace {

// What the registry and the token tell, on a queue of this code's own, so that GTK's events
// stay on its own queue and are handled by its main loop as usual.
struct Exchange {
  xdg_activation_v1* activation = nullptr;
  std::optional<std::string> token;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* exchange = static_cast<Exchange*>(data);
  // The null check keeps a second announcement from replacing, and so leaking, the first binding.
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !exchange->activation)
    exchange->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

void on_done(void* data, xdg_activation_token_v1*, const char* token) {
  // Copies the text, which libwayland keeps only for the length of the callback.
  static_cast<Exchange*>(data)->token = token;
}
constexpr xdg_activation_token_v1_listener kTokenListener{on_done};

}  // namespace

std::optional<std::string> mint_activation_token() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_WAYLAND_DISPLAY(gdk_display)) return std::nullopt;
  wl_display* display = gdk_wayland_display_get_wl_display(gdk_display);
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  // Objects made through the wrapper start on its queue; moving them there afterwards could let
  // GTK's queue take their first events.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);

  Exchange exchange;
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_registry_add_listener(registry, &kRegistryListener, &exchange);
  wl_display_roundtrip_queue(display, queue);
  if (exchange.activation) {
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(exchange.activation);
    xdg_activation_token_v1_add_listener(token, &kTokenListener, &exchange);
    xdg_activation_token_v1_commit(token);
    // The token may come later than one round trip; -1 means the connection failed, and the result
    // stays empty.
    while (!exchange.token && wl_display_roundtrip_queue(display, queue) != -1) {
    }
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(exchange.activation);
  }
  // Whatever is attached to the queue has to go before the queue does.
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapper);
  wl_event_queue_destroy(queue);
  return exchange.token;
}

}  // namespace e2e
