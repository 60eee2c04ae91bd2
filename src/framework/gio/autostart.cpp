// Starting at login on Linux desktops: an XDG autostart entry in the user's configuration
// folder ($XDG_CONFIG_HOME/autostart/<identifier>.desktop), which the session starts at login.
// Its Exec runs this very program with --background, so that the window does not open by
// itself. Whether the app starts at login is whether the file is there, read each time.
// Writing or removing the file is done at once, inside set_enabled; the answer still comes
// from the main loop afterwards, as the portal's does, so that callers handle one order.
//
// A sandboxed app (Flatpak, detected by the /.flatpak-info file its sandbox holds) cannot
// write there: it asks the desktop's Background portal instead (background_portal.cpp).
#include <filesystem>
#include <string>

#include "base/files.h"
#include "framework/gio/session_services.h"
#include "framework/settings_file.h"

namespace fw::gio {
namespace {

// `arg` as one argument of a desktop entry's Exec key: in double quotes, with the double
// quote, backquote, dollar sign and backslash escaped by a backslash, and % doubled; then,
// the key being a string, each backslash escaped once more.
std::string exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

class XdgAutostart final : public LoginItem {
 public:
  explicit XdgAutostart(std::weak_ptr<SessionApp> app) : app_(std::move(app)) {}

  bool enabled() const override {
    auto file = entry_file();
    std::error_code error;
    return file && std::filesystem::is_regular_file(*file, error);
  }

  void set_enabled(bool enabled, Done done) override {
    base::Result<bool> now = change(enabled);
    run_later([done = std::move(done), now = std::move(now)]() mutable { done(std::move(now)); });
  }

 private:
  base::Result<bool> change(bool enabled) const {
    auto file = entry_file();
    if (!file) return base::fail("there is no configuration folder for the autostart entry");
    const SettingsFile entry_file(*file);
    if (!enabled) {
      if (auto removed = entry_file.remove(); !removed) return base::fail(removed.error());
      return false;
    }
    auto contents = entry();
    if (!contents) return base::fail(contents.error());
    if (auto written = entry_file.write(*contents); !written) return base::fail(written.error());
    return true;
  }

  std::optional<std::filesystem::path> entry_file() const {
    auto app = app_.lock();
    const std::string identifier = app ? app->app_identifier() : std::string();
    const char* config = g_get_user_config_dir();
    if (identifier.empty() || !config || !*config) return std::nullopt;
    return std::filesystem::path(config) / "autostart" / (identifier + ".desktop");
  }

  base::Result<std::string> entry() const {
    auto app = app_.lock();
    if (!app) return base::fail("the application has quit");
    const std::string identifier = app->app_identifier();
    auto program = program_path();
    if (!program) return base::fail(program.error());
    const std::string& path = *program;
    // A line break would end the key early; such a path cannot be written into the entry.
    for (char c : path)
      if (static_cast<unsigned char>(c) < 0x20)
        return base::fail("the program's path cannot go into an autostart entry");
    const std::string display_name = app->app_display_name();
    const std::string name = display_name.empty() ? identifier : display_name;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           name +
           "\n"
           "Comment=Keeps " +
           name +
           " running for your reminders\n"
           "Exec=" +
           exec_argument(path) +
           " --background\n"
           "Icon=" +
           identifier +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
  }

  std::weak_ptr<SessionApp> app_;
};

}  // namespace

base::Result<std::string> program_path() {
  GUniqueOut<GError> error;
  GChars program(g_file_read_link("/proc/self/exe", error.out()));
  if (!program)
    return base::fail(error ? std::string(error->message) : std::string("no program path"));
  return std::string(program.get());
}

bool runs_sandboxed() { return g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS); }

std::unique_ptr<LoginItem> make_login_item(std::weak_ptr<SessionApp> app, bool sandboxed) {
  if (sandboxed) return make_portal_login_item(std::move(app));
  return std::make_unique<XdgAutostart>(std::move(app));
}

}  // namespace fw::gio
