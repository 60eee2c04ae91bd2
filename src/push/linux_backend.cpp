/*
 * Pairs a bare thread check, which drops the click router, with LinuxPushSystem.
 */
#include <memory>

#include "push/backend.h"

namespace push {

Backend linux_backend() {
  return {
      .install = [](bool on_main_thread, const ClickRouter&) { return on_main_thread; },
      .make_system = [] { return std::make_shared<LinuxPushSystem>(); },
  };
}

}  // namespace push
