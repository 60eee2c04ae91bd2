// The readers of the files the app finds on disk at start-up, which a crash, another program or
// the user may have left in any state: server.json and the window-state file.
//
// The first byte picks the reader; the rest is the file. Besides not crashing, what a reader
// accepts must survive the app's own writer unchanged: what is written back reads the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/files.h"
#include "framework/plugins.h"
#include "shell/server_store.h"

namespace {

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "file readers fuzzer: %s\n", what);
  std::abort();
}

const std::filesystem::path& server_file() {
  static const std::filesystem::path path = [] {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("tarnwick-fuzz-readers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder / "server.json";
  }();
  return path;
}

void check_server_file(std::string_view bytes) {
  require(base::write_file_atomically(server_file(), bytes).has_value(), "cannot write the file");
  const tarnwick::OptionalUrl address = tarnwick::load_server_address(server_file());
  if (!address) return;
  const std::string saved = tarnwick::server_file_contents(*address);
  require(base::write_file_atomically(server_file(), saved).has_value(), "cannot write the file");
  const tarnwick::OptionalUrl again = tarnwick::load_server_address(server_file());
  require(again.has_value(), "a saved address does not read back");
  require(again->href() == address->href(), "a saved address reads back as another");
}

void check_window_state(std::string_view text) {
  const auto windows = fw::WindowStatePlugin::parse(text);
  for (const auto& [label, geometry] : windows) {
    require(geometry.width > 0 && geometry.height > 0, "a size that is not positive was accepted");
    require(geometry.x.has_value() == geometry.y.has_value(), "half a position was accepted");
  }
  require(fw::WindowStatePlugin::parse(fw::WindowStatePlugin::serialize(windows)) == windows,
          "saved window state reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0)
    check_server_file(file);
  else
    check_window_state(file);
  return 0;
}
