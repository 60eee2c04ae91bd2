// The desktop's Background portal as a sandboxed app sees it, on the test session's bus.
//
// A stand-in, because the real one cannot serve these tests: xdg-desktop-portal serves
// org.freedesktop.portal.Background only through a desktop's backend that implements it
// (GNOME's or KDE's; none runs in the test session, so the real portal there has no
// Background interface at all), it shows its dialog to a person, and it acts for sandboxed
// apps, writing `flatpak run` entries. This one keeps just what the app talks to: it owns
// org.freedesktop.portal.Desktop, serves RequestBackground at /org/freedesktop/portal/desktop,
// returns the request's handle, answers with the Response signal on that handle as the
// portal does (to the caller alone), and records the options of every request. It answers as
// it is told: as a person who allows it, refuses it in the dialog, and so on. It serves no
// other portal: while it owns the name, GTK's own requests (Inhibit's monitor) fail, and GTK
// only warns about them.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop_bus.h"

namespace e2e {

class StandInPortal {
 public:
  enum class Answer {
    // The person allows it: response 0, `autostart` as asked.
    kAllow,
    // The same, but the Response is sent before the call's reply: only a caller that listened
    // at the predictable request path before it called hears it.
    kAllowBeforeReplying,
    // The person refuses in the dialog: response 1, and the portal turns autostart off.
    kRefuse,
    // The portal says all went well but autostart stays off (response 0, `autostart` false).
    kKeepOff,
    // Something else went wrong in the portal: response 2, nothing changed.
    kFail,
    // The name is owned, but there is no Background interface, as with xdg-desktop-portal
    // when no backend of the desktop implements it: the call itself fails.
    kNoBackgroundInterface,
  };

  struct Request {
    std::string sender;  // the caller's unique bus name
    std::string handle;  // the path the answer was sent on
    std::string parent_window;
    std::optional<std::string> handle_token;
    std::optional<std::string> reason;
    std::optional<bool> autostart;
    std::optional<std::vector<std::string>> commandline;
    std::optional<bool> dbus_activatable;
  };

  // Takes org.freedesktop.portal.Desktop on the session bus, also from a real portal that the
  // bus has started (xdg-desktop-portal allows its replacement and then leaves); check ok().
  explicit StandInPortal(Answer answer);
  ~StandInPortal();
  StandInPortal(const StandInPortal&) = delete;
  StandInPortal& operator=(const StandInPortal&) = delete;

  bool ok() const {
    return owns_name_ && (registration_ != 0 || answer_ == Answer::kNoBackgroundInterface);
  }
  const std::vector<Request>& requests() const { return requests_; }
  // Waits until `count` requests came.
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout = kWait) const;

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char*, const char*,
                             const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data);
  void respond(const Request& request) const;

  Answer answer_;
  BusClient bus_;
  guint registration_ = 0;
  bool owns_name_ = false;
  std::vector<Request> requests_;
};

}  // namespace e2e
