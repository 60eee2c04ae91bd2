// The real program (TARNWICK_PROGRAM), launched from a test while the test's own app runs,
// with changes to the test session's environment.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment.h"

namespace e2e {

struct Launch {
  std::vector<const char*> unset;
  std::vector<std::pair<const char*, const char*>> set;
  std::vector<const char*> args;  // after the program's name
};

// The program, started from the test session's environment with the changes of `how`.
class Program {
 public:
  explicit Program(const Launch& how) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        GSubprocessFlags(G_SUBPROCESS_FLAGS_STDERR_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    for (const char* name : how.unset) g_subprocess_launcher_unsetenv(launcher, name);
    for (const auto& [name, value] : how.set)
      g_subprocess_launcher_setenv(launcher, name, value, TRUE);
    GError* error = nullptr;
    std::vector<const char*> argv{TARNWICK_PROGRAM};
    argv.insert(argv.end(), how.args.begin(), how.args.end());
    argv.push_back(nullptr);
    process_ = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    g_object_unref(launcher);
    if (!process_) {
      ADD_FAILURE() << "cannot start " << TARNWICK_PROGRAM << ": " << error->message;
      g_error_free(error);
      return;
    }
    started_ = std::chrono::steady_clock::now();
    g_subprocess_communicate_utf8_async(
        process_, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Program*>(data);
          char* err = nullptr;
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err,
                                               nullptr);
          self->stderr_ = err ? err : "";
          g_free(err);
        },
        this);
  }
  ~Program() {
    if (!process_) return;
    if (!exited()) g_subprocess_force_exit(process_);  // this very child, by its id
    run_until([&] { return stderr_.has_value(); });
    g_object_unref(process_);
  }

  // Spins this process's main loop (so that an app running here answers) until the program
  // has ended and its error output is read.
  bool wait(std::chrono::milliseconds timeout = kWait) {
    const bool ended = run_until([&] { return stderr_.has_value() && exited(); }, timeout);
    if (ended && !ran_for_) ran_for_ = std::chrono::steady_clock::now() - started_;
    return ended;
  }
  bool exited() const { return process_ && g_subprocess_get_identifier(process_) == nullptr; }
  int status() const {
    return g_subprocess_get_if_exited(process_) ? g_subprocess_get_exit_status(process_) : -1;
  }
  const std::string& error_output() const { return *stderr_; }
  double seconds() const {
    return ran_for_ ? std::chrono::duration<double>(*ran_for_).count() : -1;
  }

 private:
  GSubprocess* process_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::chrono::steady_clock::duration> ran_for_;
  std::optional<std::string> stderr_;
};

}  // namespace e2e
