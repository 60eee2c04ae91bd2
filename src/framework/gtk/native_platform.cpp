// This backend as the build's platform (framework/native_platform.h).
#include "framework/native_platform.h"

#include "framework/gtk/gtk_platform.h"

namespace fw {

std::unique_ptr<Platform> make_native_platform() { return gtk::make_gtk_platform(); }

}  // namespace fw
