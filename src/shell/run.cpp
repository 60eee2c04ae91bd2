/*
 * Registers the plugins, the shared state, the command and menu handlers and the setup step with
 * one builder, then runs what it builds. A failure to build and a failure to run both end as a
 * line on stderr and exit status 1. A launch request travels as text: it is encoded for the
 * builder here and decoded again in the handler.
 */
#include "shell/run.h"

#include <cstdio>

#include "framework/plugins.h"
#include "shell/app_state.h"
#include "shell/badge.h"
#include "shell/certificates.h"
#include "shell/client_certificate.h"
#include "shell/commands.h"
#include "shell/keep_running.h"
#include "shell/menu.h"
#include "shell/setup.h"

namespace tarnwick {

base::Result<fw::App> build_app(std::unique_ptr<fw::Platform> platform, fw::Context context,
                                push::Backend push, LaunchOptions options) {
  fw::AppBuilder builder(std::move(platform));
  // The options go in twice: whole, as managed state, and taken apart into the background flag and
  // the request's text, which is empty when nothing was asked for.
  builder.plugin(std::make_unique<fw::NotificationPlugin>())
      .plugin(std::make_unique<fw::OpenerPlugin>())
      .plugin(std::make_unique<fw::WindowStatePlugin>())
      .manage(std::make_shared<AppState>())
      .manage(std::make_shared<CertificateState>())
      .manage(std::make_shared<ClientCertificateState>())
      .manage(std::make_shared<BackgroundState>())
      .manage(std::make_shared<BadgeState>())
      .manage(std::make_shared<LaunchOptions>(options))
      .commands(dispatch_command)
      .menu(build_menu)
      .on_menu_event(handle_menu_event)
      .background_launch(options.background)
      .launch_request(options.request ? encode_launch_request(*options.request) : std::string())
      .on_launch_request([](const fw::AppHandle& app, const std::string& text) {
        // Text that does not decode to a request is dropped without a message.
        if (auto request = decode_launch_request(text)) answer_launch_request(app, *request);
      })
      .setup([push = std::move(push)](const fw::AppHandle& app) { return setup_app(app, push); });
  return builder.build(std::move(context));
}

int run_app(std::unique_ptr<fw::Platform> platform, fw::Context context, push::Backend push,
            LaunchOptions options) {
  auto app = build_app(std::move(platform), std::move(context), std::move(push), options);
  if (!app) {
    std::fprintf(stderr, "error while running tarnwick: %s\n", app.error().c_str());
    return 1;
  }
  auto status = app->run();
  if (!status) {
    std::fprintf(stderr, "error while running tarnwick: %s\n", status.error().c_str());
    return 1;
  }
  return *status;
}

}  // namespace tarnwick
