#include <utility>

#include "push_macos/push_macos.h"

namespace push_macos {

push::Backend backend() {
  push::Backend backend;
  // The delegate checks the thread itself.
  backend.install = [](bool, push::ClickRouter route) {
    return install_push_delegate(std::move(route));
  };
  backend.make_system = [] { return make_push_system(); };
  return backend;
}

}  // namespace push_macos
