// The build-time configuration of this app: identity, embedded Connect page, permission table
// and window icon, generated from config/ (src/app/build_context.cpp.in).
#pragma once

#include "framework/app.h"

namespace tarnwick {

fw::Context build_context();

}  // namespace tarnwick
