// The platform this build runs on: the Linux backend that the toolkit option picked. Only the
// composition root calls it; each backend defines it, and a build links exactly one.
#pragma once

#include <memory>

#include "framework/platform.h"

namespace fw {

std::unique_ptr<Platform> make_native_platform();

}  // namespace fw
