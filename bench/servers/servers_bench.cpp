// What each further server costs the app: every server's page runs at once, each in a web
// view of its own with a network session of its own (the open one shown, the others hidden
// in the same window), so each is a web process more. Measured with one, two and three
// servers in one run, each a realistic server of its own (tens of milliseconds away, tens of
// megabits per second, a script bundle of a few megabytes with a year-long Cache-Control) on
// 127.0.0.1 at a port of its own, every one answering the same tasks page.
//
//   servers_bench TARNWICK [ROUNDS]           (3 by default)
//
// For each number of servers, a cold launch (empty caches) and then a warm one (the caches of
// the cold one), from a settings folder of its own that lists the servers, the first open,
// as the app writes it: the window goes straight to the open server's tasks and the others'
// pages start right after, with no Connect page. The launch is timed to the open server's
// tasks painted; memory (PSS per kind of process and summed over the tree) is read once every
// server's page is ready and a little later. Printed against one server: the PSS each
// further server adds, as a share of the one server's web process, and the warm launch with
// three servers.
//
//   servers_bench --idle TARNWICK [MINUTES]   (2 by default)
//
// CPU seconds and wake-ups of the whole tree idle with one, two and three servers, for
// MINUTES with the window shown and then as long with it closed (hidden, the app running on);
// the hidden spans are compared.
//
// LAUNCH_BENCH_TIMELINE=1 prints, for each launch, when each server's page reported.
// Run it inside scripts/with-test-session (it needs a display).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_processes.h"
#include "bench_support.h"
#include "realistic_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMostServers = 3;
constexpr std::chrono::milliseconds kSettle{2500};  // after the pages, before measuring
constexpr auto kLaunchLimit = std::chrono::seconds(60);
// The name WebKit's web processes have in /proc (cut to 15 characters).
constexpr const char* kWebProcess = "WebKitWebProces";

using Servers = std::vector<std::unique_ptr<bench::RealisticServer>>;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The settings of a person with the first `count` servers, the first one open: servers.json
// and server.json as the app writes them, which send the window to the open server's tasks at
// once. The app rewrites both as it starts (the open server's last_opened, the servers' names
// from their pages' titles), so they are written anew before every launch.
void write_settings(const fs::path& home, const Servers& servers, int count) {
  const fs::path folder = home / "app.tarnwick.desktop";
  fs::create_directories(folder);
  std::string list = "{\n  \"servers\": [";
  for (int i = 0; i < count; ++i) {
    // Named as the app names a server it adds: by its host and port.
    const std::string origin = servers[static_cast<std::size_t>(i)]->origin();
    list += std::string(i ? "," : "") + "\n    {\"id\": \"" + std::to_string(i + 1) +
            "\", \"address\": \"" + origin + "/\", \"name\": \"" + origin.substr(7) +
            "\", \"renamed\": false, \"last_opened\": null}";
  }
  list += "\n  ],\n  \"next_id\": " + std::to_string(count + 1) + ",\n  \"open\": \"1\"\n}\n";
  std::ofstream(folder / "servers.json") << list;
  std::ofstream(folder / "server.json") << R"({"server":")" << servers[0]->origin() << R"(/"})";
}

struct Memory {
  double pss_mib = 0;
  bench::PssByProcess by_process;
  std::map<std::string, int> processes;
};

Memory memory_of(pid_t app) {
  Memory m;
  m.by_process = bench::pss_by_process(app);
  m.processes = bench::processes_by_name(app);
  for (const auto& [name, mib] : m.by_process) m.pss_mib += mib;
  return m;
}

struct Launch {
  double open_painted_ms = 0;     // to the open server's tasks painted
  double all_ready_ms = 0;        // to the last server's page ready
  Memory ready;                   // every page ready, only the open one painted
  Memory painted;                 // every page painted, each shown in turn
  std::vector<double> switch_ms;  // from asking for each hidden server to its page painted
};

// Shows the running app's page of `server` as a person would from a terminal (the app's
// --server, which the running app answers); the moment its page painted, if it did.
std::optional<double> show_server(const std::string& tarnwick, const fs::path& home,
                                  bench::RealisticServer& server) {
  const auto start = Clock::now();
  const pid_t asker =
      bench::spawn({tarnwick, "--server", server.origin() + "/"}, home, bench::kUserLocale);
  const auto painted = server.wait_for_painted(start + kLaunchLimit);
  bench::stop(asker);
  if (!painted) return std::nullopt;
  return ms_between(start, *painted);
}

struct PagesUp {
  double open_painted_ms = 0;  // to the open server's tasks painted
  double all_ready_ms = 0;     // to the last server's page ready
};

// Waits for the pages of the first `count` servers, launched at `start`: the open server's
// is shown and paints; the others' are hidden, and ready once laid out (a hidden page draws
// nothing until it is shown). Nothing on time, or a page shown that should be hidden or the
// other way round, is a failure (nullopt).
std::optional<PagesUp> wait_for_pages(const Servers& servers, int count, Clock::time_point start) {
  PagesUp up;
  for (int i = 0; i < count; ++i) {
    auto& server = *servers[static_cast<std::size_t>(i)];
    const auto ready = server.wait_for_ready(start + kLaunchLimit);
    const auto painted = i == 0 ? server.wait_for_painted(start + kLaunchLimit) : std::nullopt;
    if (!ready || (i == 0 && !painted)) {
      std::fprintf(stderr, "%d servers: the page of server %d was never %s\n", count, i + 1,
                   ready ? "painted" : "ready");
      return std::nullopt;
    }
    if (ready->hidden != (i != 0)) {
      std::fprintf(stderr, "%d servers: the page of server %d was %s\n", count, i + 1,
                   ready->hidden ? "hidden" : "shown");
      return std::nullopt;
    }
    if (i == 0) up.open_painted_ms = ms_between(start, *painted);
    up.all_ready_ms = std::max(up.all_ready_ms, ms_between(start, i == 0 ? *painted : ready->at));
  }
  return up;
}

// Whether the launch went as the settings say: no server beyond the first `count` was asked
// for anything since its reset, and no listed one was probed (/api/health), which only the
// Connect page does: each page went straight to its tasks.
bool asked_as_listed(const Servers& servers, int count) {
  bool as_listed = true;
  for (int i = 0; i < kMostServers; ++i)
    for (const auto& arrival : servers[static_cast<std::size_t>(i)]->arrivals())
      if (i >= count || arrival.path == "/api/health") {
        std::fprintf(stderr, "%d servers: server %d was asked for %s\n", count, i + 1,
                     arrival.path.c_str());
        as_listed = false;
      }
  return as_listed;
}

// Launches the app on the first `count` servers, waits for their pages, and reads memory with
// them ready and again with each painted.
std::optional<Launch> launch(const std::string& tarnwick, const fs::path& home,
                             const Servers& servers, int count) {
  for (auto& server : servers) server->reset();
  const auto start = Clock::now();
  const pid_t child = bench::spawn({tarnwick}, home, bench::kUserLocale);
  std::optional<Launch> result;
  Launch l;
  const auto up = wait_for_pages(servers, count, start);
  bool all = up.has_value();
  if (up) {
    l.open_painted_ms = up->open_painted_ms;
    l.all_ready_ms = up->all_ready_ms;
  }
  if (all) {
    bench::sleep_for(kSettle);
    l.ready = memory_of(child);
    // A hidden page paints once it is shown: each in turn, and the last one stays shown.
    for (int i = 1; i < count && all; ++i) {
      auto shown = show_server(tarnwick, home, *servers[static_cast<std::size_t>(i)]);
      if (!shown) {
        std::fprintf(stderr, "%d servers: server %d, once shown, never painted\n", count, i + 1);
        all = false;
      } else {
        l.switch_ms.push_back(*shown);
      }
    }
  }
  if (all) {
    bench::sleep_for(kSettle);
    l.painted = memory_of(child);
    if (std::getenv("LAUNCH_BENCH_TIMELINE")) {
      for (int i = 0; i < kMostServers; ++i) {
        std::string line;
        for (const auto& a : servers[static_cast<std::size_t>(i)]->arrivals()) {
          line += ' ';
          line += std::to_string(static_cast<long long>(ms_between(start, a.at)));
          line += "ms ";
          line += a.path;
          line += ',';
        }
        std::fprintf(stderr, "%d servers, server %d:%s\n", count, i + 1, line.c_str());
      }
      std::fprintf(stderr, "  PSS MiB, every page ready: %s\n",
                   bench::describe(l.ready.by_process).c_str());
      std::fprintf(stderr, "  PSS MiB, every page painted: %s\n",
                   bench::describe(l.painted.by_process).c_str());
    }
    result = l;
  }
  bench::stop(child);
  if (!asked_as_listed(servers, count)) result.reset();
  return result;
}

Servers start_servers() {
  Servers servers;
  for (int i = 0; i < kMostServers; ++i)
    servers.push_back(std::make_unique<bench::RealisticServer>(bench::NetworkShape{}));
  return servers;
}

// The medians over rounds of one kind of memory reading, for each number of servers.
struct MemoryMedians {
  std::vector<double> pss;
  std::map<std::string, std::vector<double>> by_process, processes;

  void add(const Memory& m) {
    pss.push_back(m.pss_mib);
    for (const auto& [name, mib] : m.by_process) by_process[name].push_back(mib);
    for (const auto& [name, n] : m.processes) processes[name].push_back(n);
  }
  double total() const { return bench::median(pss); }
  double of(const std::string& name) const {
    auto values = by_process.find(name);
    return values == by_process.end() ? 0.0 : bench::median(values->second);
  }
  double count_of(const std::string& name) const {
    auto values = processes.find(name);
    return values == processes.end() ? 0.0 : bench::median(values->second);
  }
};

struct Measures {
  std::vector<double> cold, warm, all_ready, switches;
  MemoryMedians ready, painted;
};

// PSS per kind of process for 1, 2, 3 servers, and what each further server adds against
// one server's web processes (the goal: no more than 0.9 of them).
void report_memory(const char* when, const std::map<int, Measures>& by_count,
                   MemoryMedians Measures::*reading, int rounds) {
  std::set<std::string> names;
  for (const auto& [count, m] : by_count)
    for (const auto& [name, values] : (m.*reading).by_process) names.insert(name);
  std::printf("PSS in %s after the warm launch, %s, median of %d\n", bench::kUserLocale, when,
              rounds);
  std::printf("  %-24s %17s %17s %17s\n", "", "1 server", "2 servers", "3 servers");
  std::printf("  %-24s", "total");
  for (const auto& [count, m] : by_count) std::printf(" %13.1f MiB", (m.*reading).total());
  std::printf("\n");
  for (const auto& name : names) {
    std::printf("    %-22s", name.c_str());
    for (const auto& [count, m] : by_count)
      std::printf(" %8.1f MiB (%2.0f)", (m.*reading).of(name), (m.*reading).count_of(name));
    std::printf("\n");
  }
  const MemoryMedians& one = by_count.at(1).*reading;
  const double web_one = one.of(kWebProcess);
  std::printf("  one server's web process%s: %.1f MiB\n", one.count_of(kWebProcess) > 1 ? "es" : "",
              web_one);
  for (int count = 2; count <= kMostServers; ++count) {
    const double total = (by_count.at(count).*reading).total();
    const double step = total - (by_count.at(count - 1).*reading).total();
    const double each = (total - one.total()) / (count - 1);
    std::printf(
        "  server %d adds %.1f MiB: %.3f of one server's web process; %d servers, %.1f MiB each "
        "beyond the first: %.3f (goal <= 0.90)\n",
        count, step, web_one > 0 ? step / web_one : 0.0, count, each,
        web_one > 0 ? each / web_one : 0.0);
  }
}

int launch_main(const std::string& tarnwick, int rounds) {
  const Servers servers = start_servers();
  const fs::path work =
      fs::temp_directory_path() / ("tarnwick-servers-bench-" + std::to_string(getpid()));

  std::map<int, Measures> by_count;
  for (int round = 0; round < rounds; ++round) {
    // Which count goes first turns with each round, so none always has the warmer machine.
    for (int turn = 0; turn < kMostServers; ++turn) {
      const int count = (round + turn) % kMostServers + 1;
      const fs::path home = work / std::to_string(count);
      fs::remove_all(home);
      Measures& m = by_count[count];
      for (int warm = 0; warm < 2; ++warm) {
        write_settings(home, servers, count);
        int downloads = 0;
        for (auto& server : servers) downloads -= server->bundle_downloads();
        auto l = launch(tarnwick, home, servers, count);
        if (!l) {
          fs::remove_all(work);
          return 1;
        }
        for (auto& server : servers) downloads += server->bundle_downloads();
        if (!warm) {
          m.cold.push_back(l->open_painted_ms);
          continue;
        }
        if (downloads)
          std::fprintf(stderr, "note: %d servers: the bundle was downloaded %d times warm\n", count,
                       downloads);
        m.warm.push_back(l->open_painted_ms);
        m.all_ready.push_back(l->all_ready_ms);
        m.switches.insert(m.switches.end(), l->switch_ms.begin(), l->switch_ms.end());
        m.ready.add(l->ready);
        m.painted.add(l->painted);
      }
    }
  }
  fs::remove_all(work);

  using bench::median;
  const bench::NetworkShape shape;
  std::printf(
      "%d realistic servers on 127.0.0.1, a port each: %lld ms per response, %.0f Mbit/s, %zu "
      "KiB bundle (max-age one year)\n",
      kMostServers, static_cast<long long>(shape.latency.count()), shape.megabits_per_second,
      shape.bundle_bytes / 1024);
  std::printf("launch to the open server's tasks painted, median of %d (min-max)\n", rounds);
  std::printf("  %-10s %26s %26s %16s %16s\n", "", "cold", "warm", "warm, all ready",
              "hidden, shown");
  for (const auto& [count, m] : by_count) {
    std::printf("  %d server%s  %8.1f ms (%6.1f-%6.1f) %8.1f ms (%6.1f-%6.1f) %13.1f ms", count,
                count == 1 ? " " : "s", median(m.cold),
                *std::min_element(m.cold.begin(), m.cold.end()),
                *std::max_element(m.cold.begin(), m.cold.end()), median(m.warm),
                *std::min_element(m.warm.begin(), m.warm.end()),
                *std::max_element(m.warm.begin(), m.warm.end()), median(m.all_ready));
    if (!m.switches.empty()) std::printf(" %13.1f ms", median(m.switches));
    std::printf("\n");
  }
  std::printf(
      "  (all ready: the last server's page laid out; hidden, shown: from asking the running app "
      "for a hidden server, by its --server, to that page painted)\n");
  report_memory("every page ready, the hidden ones never drawn", by_count, &Measures::ready,
                rounds);
  report_memory("every page painted (each shown in turn)", by_count, &Measures::painted, rounds);
  std::printf(
      "  (PSS splits shared pages among every process that maps them, machine-wide: with other "
      "WebKit programs running, one server's web process shrinks and these shares grow; compare "
      "on a quiet machine)\n");
  // Three servers open the first no more than 10% later than one does.
  std::printf("warm launch with %d servers against one: %.3f (goal <= 1.10)\n", kMostServers,
              median(by_count.at(kMostServers).warm) / median(by_count.at(1).warm));
  return 0;
}

// --- --idle: CPU time and wake-ups of the app idle with one, two and three servers.

struct IdleSpans {
  bench::Activity shown_from, shown_to, hidden_from, hidden_to;
};

// The app on the first `count` servers, idle for `span` with its window shown and then as
// long with it closed; nullopt (having said why) when a step fails.
std::optional<IdleSpans> idle_with(const std::string& tarnwick, const fs::path& home,
                                   const Servers& servers, int count,
                                   std::chrono::milliseconds span) {
  fs::remove_all(home);
  write_settings(home, servers, count);
  for (auto& server : servers) server->reset();
  const auto start = Clock::now();
  const pid_t child = bench::spawn({tarnwick}, home, bench::kUserLocale);
  std::optional<IdleSpans> result;
  if (wait_for_pages(servers, count, start)) {
    IdleSpans idle;
    bench::sleep_for(std::chrono::seconds(5));  // what follows the first paint settles
    idle.shown_from = bench::activity_of(child);
    bench::sleep_for(span);
    idle.shown_to = bench::activity_of(child);
    if (bench::close_windows_of(child) == 0) {
      std::fprintf(stderr, "found no window of tarnwick to close\n");
    } else {
      bench::sleep_for(std::chrono::seconds(5));  // hidden, and the "still running" notice out
      if (waitpid(child, nullptr, WNOHANG) != 0) {
        std::fprintf(stderr, "tarnwick quit when its window closed\n");
      } else {
        idle.hidden_from = bench::activity_of(child);
        bench::sleep_for(span);
        idle.hidden_to = bench::activity_of(child);
        result = idle;
      }
    }
  }
  bench::stop(child);
  if (!asked_as_listed(servers, count)) result.reset();
  return result;
}

int idle_main(const std::string& tarnwick, double minutes) {
  const Servers servers = start_servers();
  const fs::path work =
      fs::temp_directory_path() / ("tarnwick-servers-idle-bench-" + std::to_string(getpid()));
  const auto span = std::chrono::milliseconds(static_cast<long long>(minutes * 60 * 1000));
  std::map<int, IdleSpans> by_count;
  for (int count = 1; count <= kMostServers; ++count) {
    auto idle = idle_with(tarnwick, work / std::to_string(count), servers, count, span);
    if (!idle) {
      fs::remove_all(work);
      return 1;
    }
    by_count[count] = *idle;
  }
  fs::remove_all(work);

  std::printf(
      "idle on the tasks pages of realistic servers, %.1f minutes each span, the app and all its "
      "processes\n",
      minutes);
  for (const auto& [count, idle] : by_count) {
    std::printf("  %d server%s\n", count, count == 1 ? "" : "s");
    bench::report_idle("shown", idle.shown_from, idle.shown_to, minutes);
    bench::report_idle("hidden", idle.hidden_from, idle.hidden_to, minutes);
  }
  // With the window closed, three servers keep the machine no more than three times as busy
  // as one: each further one costs no more than the first.
  const auto hidden_cpu = [&](int count) {
    const IdleSpans& idle = by_count.at(count);
    return idle.hidden_to.cpu_seconds - idle.hidden_from.cpu_seconds;
  };
  const auto hidden_wakeups = [&](int count) {
    const IdleSpans& idle = by_count.at(count);
    return static_cast<double>(bench::switches_between(idle.hidden_from, idle.hidden_to).first);
  };
  for (int count = 2; count <= kMostServers; ++count)
    std::printf("hidden, %d servers against one: CPU %.2f, wake-ups %.2f%s\n", count,
                hidden_cpu(1) > 0 ? hidden_cpu(count) / hidden_cpu(1) : 0.0,
                hidden_wakeups(1) > 0 ? hidden_wakeups(count) / hidden_wakeups(1) : 0.0,
                count == kMostServers ? " (goal: CPU <= 3.0)" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "servers_bench needs a display: run it in scripts/with-test-session\n");
    return 2;
  }
  if (argc >= 3 && std::string(argv[1]) == "--idle")
    return idle_main(fs::absolute(argv[2]), argc > 3 ? std::max(0.05, std::atof(argv[3])) : 2.0);
  if (argc >= 2 && std::string(argv[1]) != "--idle")
    return launch_main(fs::absolute(argv[1]), argc > 2 ? std::max(1, std::atoi(argv[2])) : 3);
  std::fprintf(stderr, "usage: %s TARNWICK [ROUNDS] | --idle TARNWICK [MINUTES]\n", argv[0]);
  return 2;
}
