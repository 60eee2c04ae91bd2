// A tarnwick server as people really reach one: some tens of milliseconds away, some tens
// of megabits per second wide, with pages that load a script bundle of a few megabytes sent
// with a long Cache-Control. It answers on loopback from threads of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A listening TCP socket on 127.0.0.1 at a port the system picks; `port` gets that port.
int listen_on_loopback(int backlog, int& port);

struct NetworkShape {
  std::chrono::milliseconds latency{40};  // before each response
  double megabits_per_second = 20;
  std::size_t bundle_bytes = 2 * 1024 * 1024;
};

class RealisticServer {
 public:
  explicit RealisticServer(NetworkShape shape);
  ~RealisticServer();
  RealisticServer(const RealisticServer&) = delete;
  RealisticServer& operator=(const RealisticServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Forgets what was seen so far; the next launch is measured from here.
  void reset();
  // The moment the tasks page reported that it had built and laid out its tasks (all but
  // drawing them, which a hidden page does not do), and whether the page was hidden then; if
  // it did before `deadline`.
  struct Ready {
    std::chrono::steady_clock::time_point at;
    bool hidden = false;
  };
  std::optional<Ready> wait_for_ready(std::chrono::steady_clock::time_point deadline);
  // The moment the tasks page reported that it was painted, if it did before `deadline`.
  std::optional<std::chrono::steady_clock::time_point> wait_for_painted(
      std::chrono::steady_clock::time_point deadline);
  // Lets the page focus its text field (it asks for /focus once painted, and waits).
  void release_focus();
  // The moment the page reported its text field focused, if it did before `deadline`.
  std::optional<std::chrono::steady_clock::time_point> wait_for_focused(
      std::chrono::steady_clock::time_point deadline);
  // How many times the bundle was sent whole (not answered from a cache or with 304).
  int bundle_downloads() const { return bundle_downloads_.load(); }
  // Every request since the last reset, in the order they arrived: when, and for which path.
  struct Arrival {
    std::chrono::steady_clock::time_point at;
    std::string path;
  };
  std::vector<Arrival> arrivals();

 private:
  void accept_loop();
  void serve(int client);
  void send_throttled(int client, const std::string& bytes);

  NetworkShape shape_;
  std::string bundle_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  template <typename T>
  std::optional<T> wait_until_set(std::chrono::steady_clock::time_point deadline,
                                  const std::optional<T>& field);
  std::vector<std::thread> workers_;
  std::vector<int> clients_;
  std::optional<Ready> ready_;
  std::optional<std::chrono::steady_clock::time_point> painted_;
  std::optional<std::chrono::steady_clock::time_point> focused_;
  bool focus_released_ = false;
  std::condition_variable focus_changed_;
  std::atomic<int> bundle_downloads_{0};
  std::vector<Arrival> arrivals_;
};

}  // namespace bench
