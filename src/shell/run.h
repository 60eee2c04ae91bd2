#pragma once

#include <memory>
#include <optional>

#include "framework/app.h"
#include "push/backend.h"
#include "shell/launch_request.h"

namespace tarnwick {

// How this launch was asked to start; managed beside AppState, for setup to read.
struct LaunchOptions {
  // Without showing the window (tarnwick --background, as at login); the window shows at once
  // when the server needs the person (none saved, a certificate nobody trusts).
  bool background = false;
  // What to show (--server, --my-day, --add-server): here once setup is done, or in the
  // running instance this launch hands over to.
  std::optional<LaunchRequest> request;
};

// Assembles the application in its fixed order on `platform`, with `push` as the push backend
// that setup installs, and runs it; returns the exit status, after printing "error while
// running tarnwick: …" when it cannot be built or run. The composition root (src/app) picks the
// backends; tests bring their own platform.
int run_app(std::unique_ptr<fw::Platform> platform, fw::Context context, push::Backend push,
            LaunchOptions options = {});

// The same application, assembled and not yet running: what run_app runs. For a test that
// needs the application's handle while its event loop runs.
base::Result<fw::App> build_app(std::unique_ptr<fw::Platform> platform, fw::Context context,
                                push::Backend push, LaunchOptions options = {});

}  // namespace tarnwick
