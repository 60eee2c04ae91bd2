// Runs the real shell (run_app with the real build-time context) on the in-memory platform,
// with a temporary per-user folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/build_context.h"
#include "fake_platform.h"
#include "push/backend.h"
#include "shell/run.h"

namespace shell_test {

inline constexpr const char* kLocal = "tarnwick://localhost";

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Which file a path names: a file written anew and renamed into place gets a new one.
inline ino_t inode_of(const std::filesystem::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

struct ShellApp {
  TempDir home;
  std::shared_ptr<fake::Platform::Log> log = std::make_shared<fake::Platform::Log>();
  int status = -1;

  std::filesystem::path settings() const { return home.path() / "app.tarnwick.desktop"; }
  std::filesystem::path server_file() const { return settings() / "server.json"; }

  // Starts the shell (with `server_json` put in place first when given) and runs `body` in
  // its event loop once setup is done; the app quits when `body` returns.
  void start(std::optional<std::string> server_json, std::function<void()> body = {}) {
    log->config_dir = home.path();
    if (server_json) write_file(server_file(), *server_json);
    log->loop_body = std::move(body);
    status = tarnwick::run_app(std::make_unique<fake::Platform>(log), tarnwick::build_context(),
                               push::linux_backend());
  }
  void start(std::function<void()> body = {}) { start(std::nullopt, std::move(body)); }

  fake::Window& window() { return *log->windows.at(0); }

  // Calls `command` from a page of `origin` (right after a click when `user_gesture`) and
  // returns the settled answer.
  fake::Answer call(const std::string& origin, const std::string& command,
                    fw::Json args = fw::Json::object(), bool user_gesture = false) {
    auto answer = window().call(origin, command, std::move(args), user_gesture);
    EXPECT_TRUE(fake::drain_main_until(*log, [&] { return answer->has_value(); }))
        << command << " never settled";
    return answer->value_or(fake::Answer{false, "never settled"});
  }

  fw::Json saved_server() { return call(kLocal, "get_server").payload; }

  void menu(const std::string& id, std::optional<bool> checked = std::nullopt) {
    log->on_menu(fw::MenuEvent{id, checked});
  }
};

// Starts a fresh app on the per-user folder `home`, as the next launch would, and runs `body`
// in its event loop; the app quits when `body` returns.
inline void launch_on(const TempDir& home, const std::function<void(ShellApp&)>& body) {
  ShellApp app;
  app.log->config_dir = home.path();
  app.log->loop_body = [&] { body(app); };
  app.status = tarnwick::run_app(std::make_unique<fake::Platform>(app.log),
                                 tarnwick::build_context(), push::linux_backend());
  EXPECT_EQ(app.status, 0);
}

}  // namespace shell_test
