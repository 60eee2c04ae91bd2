// This backend as the build's platform (framework/native_platform.h).
#include "framework/native_platform.h"

#include "framework/gtk4/gtk4_platform.h"

namespace fw {

std::unique_ptr<Platform> make_native_platform() { return gtk4::make_gtk4_platform(); }

}  // namespace fw
