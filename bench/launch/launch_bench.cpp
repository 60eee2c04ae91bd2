// Launch time and memory of tarnwick against WebKit's own MiniBrowser, in one run.
//
// Both load the same Connect page: tarnwick its embedded one, MiniBrowser a copy of it from a
// file with a stand-in for our bridge that reports the same saved server. On load the page
// probes <server>/api/health; the moment that request reaches the benchmark's own loopback
// server is "the Connect page has loaded and run". The server never answers, so the page then
// sits still, and total memory is read a little later: the sum of PSS of the browser process
// and every process below it (WebKit's web and network processes). The memory that spell
// checking takes is tarnwick in an English locale less tarnwick in the C locale.
//
//   launch_bench TARNWICK CONNECT_PAGE_HTML [ROUNDS]
//
// With --realistic, against a server as people reach one (tens of milliseconds away, tens
// of megabits per second, a script bundle of a few megabytes with a year-long Cache-Control):
// launch to the tasks page painted, cold (empty caches) and warm (caches of the run before),
// for tarnwick (Connect page, probe, set_server, tasks) beside MiniBrowser and, where
// installed, Chromium in app mode, both loading /tasks directly.
//
//   launch_bench --realistic TARNWICK [ROUNDS]
//
// Every contender runs in an English locale. After each warm launch the page focuses its text
// field (as a person clicking into "Add a task"), which is when tarnwick loads its spelling
// dictionaries; memory (PSS per process and summed over the tree) is read before and after.
//
// LAUNCH_BENCH_VIA_CONNECT_PAGE=1 makes tarnwick's realistic launches go by the Connect page
// (its window then moves from the app's own page to the server's, as on a first launch).
// LAUNCH_BENCH_TIMELINE=1 prints, for each realistic launch, when each request reached the
// server and each process's PSS; LAUNCH_BENCH_SMAPS=DIR keeps every process's smaps when the
// tasks are painted and after the focus, to see what the focus costs; MINIBROWSER names another
// MiniBrowser (a wrapper that traces it, say); with --idle, LAUNCH_BENCH_THREADS=1 names the
// threads that woke most.
//
// With --idle, tarnwick alone on the realistic server's tasks page: CPU seconds and wake-ups
// (voluntary context switches of every thread of the app and its WebKit processes) per
// minute, for MINUTES with the window shown and then as long with it closed (hidden, the app
// running on).
//
//   launch_bench --idle TARNWICK [MINUTES]     (10 by default)
// Run it inside scripts/with-test-session (it needs a display).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app_processes.h"
#include "bench_support.h"
#include "realistic_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::median;
using bench::kUserLocale;
using bench::PssByProcess;
using bench::spawn;
using bench::stop;
using bench::process_tree;
using bench::process_name;
using bench::pss_by_process;
using bench::tree_pss_mib;
using bench::describe;
using bench::Activity;
using bench::activity_of;
using bench::switches_between;
using bench::report_idle;
using bench::close_windows_of;
using bench::sleep_for;

const char* kMiniBrowser4 = "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser";
const char* kMiniBrowser = std::getenv("MINIBROWSER") ? std::getenv("MINIBROWSER") : "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
constexpr auto kSettle = std::chrono::milliseconds(2500);  // after the probe, before measuring
constexpr auto kLaunchLimit = std::chrono::seconds(60);

struct Sample {
  double launch_ms = 0;
  double pss_mib = 0;
};

class ProbeServer {
 public:
  ProbeServer() { fd_ = bench::listen_on_loopback(16, port_); }
  ~ProbeServer() {
    for (int c : held_) close(c);
    close(fd_);
  }
  int port() const { return port_; }

  // Waits for a request for /api/health; the connection is held open, unanswered.
  bool wait_for_probe(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      held_.push_back(client);
      std::string request;
      char buffer[2048];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{client, POLLIN, 0};
        if (poll(&c, 1, 2000) <= 0) break;
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      if (request.rfind("GET /api/health", 0) == 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

std::optional<Sample> launch(const std::vector<std::string>& argv, const fs::path& config_home,
                             const char* locale, ProbeServer& server) {
  auto start = Clock::now();
  pid_t child = spawn(argv, config_home, locale);
  std::optional<Sample> sample;
  if (server.wait_for_probe(start + kLaunchLimit)) {
    Sample s;
    s.launch_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    auto settle_until = Clock::now() + kSettle;
    while (Clock::now() < settle_until) usleep(50 * 1000);
    s.pss_mib = tree_pss_mib(child);
    sample = s;
  }
  stop(child);
  return sample;
}


struct RealisticSample {
  double launch_ms = 0;
  double pss_mib = 0;
  double focused_pss_mib = 0;  // after the page focused its text field; 0 when not asked for
  PssByProcess by_process, focused_by_process;
};

// LAUNCH_BENCH_SMAPS=DIR keeps each process's memory map, to see where its memory is: one
// file per process and moment, named program-process-pid.moment.
void keep_memory_maps(pid_t child, const std::string& program, const char* moment) {
  const char* dir = std::getenv("LAUNCH_BENCH_SMAPS");
  if (!dir) return;
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  for (pid_t pid : process_tree(child)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream(fs::path(dir) / (fs::path(program).filename().string() + "-" + process_name(pid) + "-" +
                                   std::to_string(pid) + "." + moment))
        << in.rdbuf();
  }
}

std::optional<RealisticSample> launch_to_painted(const std::vector<std::string>& argv,
                                                 const fs::path& home,
                                                 bench::RealisticServer& server, bool focus) {
  server.reset();
  const auto start = Clock::now();
  const pid_t child = spawn(argv, home, kUserLocale);
  std::optional<RealisticSample> sample;
  const bool timeline = std::getenv("LAUNCH_BENCH_TIMELINE") != nullptr;
  if (auto painted = server.wait_for_painted(start + kLaunchLimit)) {
    RealisticSample s;
    s.launch_ms = std::chrono::duration<double, std::milli>(*painted - start).count();
    if (timeline) {
      std::string line;
      for (const auto& a : server.arrivals()) {
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary.
        line += ' ';
        line += std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(a.at - start).count());
        line += "ms ";
        line += a.path;
        line += ',';
      }
      std::fprintf(stderr, "%s: painted at %.0f ms; requests:%s\n", argv[0].c_str(), s.launch_ms, line.c_str());
    }
    usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(kSettle).count()));
    s.by_process = pss_by_process(child);
    for (const auto& [name, mib] : s.by_process) s.pss_mib += mib;
    if (timeline) std::fprintf(stderr, "  PSS MiB: %s\n", describe(s.by_process).c_str());
    if (focus) keep_memory_maps(child, argv[0], "painted");
    if (focus) {
      server.release_focus();
      if (server.wait_for_focused(Clock::now() + std::chrono::seconds(10))) {
        usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(kSettle).count()));
        s.focused_by_process = pss_by_process(child);
        for (const auto& [name, mib] : s.focused_by_process) s.focused_pss_mib += mib;
        if (timeline) std::fprintf(stderr, "  PSS MiB after focus: %s\n", describe(s.focused_by_process).c_str());
        keep_memory_maps(child, argv[0], "focused");
      } else {
        std::fprintf(stderr, "note: %s never focused the text field\n", argv[0].c_str());
      }
    }
    sample = s;
  }
  stop(child);
  return sample;
}

int realistic_main(const std::string& tarnwick, int rounds) {
  bench::NetworkShape shape;
  bench::RealisticServer server(shape);
  const fs::path work = fs::temp_directory_path() / ("tarnwick-realistic-bench-" + std::to_string(getpid()));
  const std::string tasks = server.origin() + "/tasks";

  struct Contender {
    std::string name;
    std::vector<std::string> argv;
    fs::path home;
    std::vector<double> cold, warm, pss, focused_pss;
    std::map<std::string, std::vector<double>> by_process, focused_by_process;
  };
  std::vector<Contender> contenders;
  auto contender = [](std::string name, std::vector<std::string> argv, fs::path home) {
    Contender c;
    c.name = std::move(name);
    c.argv = std::move(argv);
    c.home = std::move(home);
    return c;
  };
  contenders.push_back(contender("tarnwick", {tarnwick}, work / "tarnwick"));
  contenders.push_back(contender("MiniBrowser", {kMiniBrowser, "--geometry=1280x820", tasks}, work / "minibrowser"));
  // The toolkit's own gate: WebKit's GTK 4 MiniBrowser, and the app as it was on GTK 3 (built
  // from a commit that still had the GTK 3 backend, named by LAUNCH_BENCH_GTK3_APP), launched
  // the same way as the app.
  if (fs::exists(kMiniBrowser4))
    contenders.push_back(
        contender("MiniBrowser 6.0", {kMiniBrowser4, "--geometry=1280x820", tasks}, work / "minibrowser4"));
  if (const char* gtk3_app = std::getenv("LAUNCH_BENCH_GTK3_APP"); gtk3_app && fs::exists(gtk3_app))
    contenders.push_back(contender("tarnwick GTK 3", {fs::absolute(gtk3_app)}, work / "tarnwick-gtk3"));
  for (const char* chromium : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
    if (fs::exists(chromium)) {
      contenders.push_back(contender("Chromium app",
                            {chromium, "--app=" + tasks, "--user-data-dir=" + (work / "chromium" / "profile").string(),
                             "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--window-size=1280,820"},
                            work / "chromium"));
      break;
    }
  for (const char* app : {"tarnwick", "tarnwick-gtk3"})
    fs::create_directories(work / app / "app.tarnwick.desktop");
  // The file as the app writes it sends the window to the tasks at once; with a line break
  // at its end (as a person's editor leaves it) the app confirms the server through the
  // Connect page first, as on a first launch, and writes the file anew: it is written again
  // before each launch.
  const bool via_connect_page = std::getenv("LAUNCH_BENCH_VIA_CONNECT_PAGE") != nullptr;
  auto save_server = [&](const fs::path& home) {
    std::ofstream(home / "app.tarnwick.desktop" / "server.json")
        << R"({"server":")" << server.origin() << R"(/"})" << (via_connect_page ? "\n" : "");
  };

  for (int round = 0; round < rounds; ++round) {
    for (auto& c : contenders) {
      // Cold: nothing cached from before. Warm: the same program again, its cache kept.
      fs::remove_all(c.home / "cache");
      fs::remove_all(c.home / "chromium-cache");
      if (c.name == "Chromium app") fs::remove_all(c.home / "profile" / "Default" / "Cache");
      for (int warm = 0; warm < 2; ++warm) {
        if (c.name.starts_with("tarnwick")) save_server(c.home);
        const int downloads_before = server.bundle_downloads();
        auto s = launch_to_painted(c.argv, c.home, server, /*focus=*/warm == 1);
        if (!s) {
          std::fprintf(stderr, "%s never painted the tasks page\n", c.name.c_str());
          fs::remove_all(work);
          return 1;
        }
        (warm ? c.warm : c.cold).push_back(s->launch_ms);
        if (warm) {
          c.pss.push_back(s->pss_mib);
          for (const auto& [name, mib] : s->by_process) c.by_process[name].push_back(mib);
          if (s->focused_pss_mib > 0) c.focused_pss.push_back(s->focused_pss_mib);
          for (const auto& [name, mib] : s->focused_by_process) c.focused_by_process[name].push_back(mib);
        }
        if (warm && server.bundle_downloads() != downloads_before)
          std::fprintf(stderr, "note: %s downloaded the bundle again on a warm launch\n", c.name.c_str());
      }
    }
  }
  fs::remove_all(work);

  std::printf("realistic server: %lld ms per response, %.0f Mbit/s, %zu KiB bundle (max-age one year)\n",
              static_cast<long long>(shape.latency.count()), shape.megabits_per_second, shape.bundle_bytes / 1024);
  std::printf("launch to tasks painted, median of %d (min-max)            cold                      warm\n",
              rounds);
  for (const auto& c : contenders)
    std::printf("  %-14s %8.1f ms (%6.1f-%6.1f) %8.1f ms (%6.1f-%6.1f)\n", c.name.c_str(), median(c.cold),
                *std::min_element(c.cold.begin(), c.cold.end()), *std::max_element(c.cold.begin(), c.cold.end()),
                median(c.warm), *std::min_element(c.warm.begin(), c.warm.end()),
                *std::max_element(c.warm.begin(), c.warm.end()));
  std::printf("PSS in %s after the warm launch, median of %d     painted      field focused\n", kUserLocale,
              rounds);
  for (const auto& c : contenders) {
    std::printf("  %-36s %9.1f MiB %9.1f MiB\n", c.name.c_str(), median(c.pss), median(c.focused_pss));
    for (const auto& [name, values] : c.by_process) {
      auto focused = c.focused_by_process.find(name);
      std::printf("    %-34s %9.1f MiB %9.1f MiB\n", name.c_str(), median(values),
                  focused == c.focused_by_process.end() ? 0.0 : median(focused->second));
    }
  }
  const Contender& app = contenders[0];
  for (std::size_t i = 1; i < contenders.size(); ++i) {
    const Contender& other = contenders[i];
    // The goals: against the GTK 3 build no more than 10% slower or larger; against the GTK 4
    // MiniBrowser and Chromium 0.80 of the launch; against either MiniBrowser 0.70 of the memory.
    const bool gtk3_app = other.name == "tarnwick GTK 3";
    const double launch_goal = gtk3_app ? 1.10 : other.name == "MiniBrowser" ? 0.90 : 0.80;
    const double pss_goal = gtk3_app ? 1.10 : 0.70;
    std::printf(
        "ratios against %s: cold %.3f, warm %.3f (goal <= %.2f); PSS %.3f, after focus %.3f (goal <= %.2f)\n",
        other.name.c_str(), median(app.cold) / median(other.cold), median(app.warm) / median(other.warm),
        launch_goal, median(app.pss) / median(other.pss), median(app.focused_pss) / median(other.focused_pss),
        pss_goal);
  }
  return 0;
}

// --- --idle: CPU time and wake-ups of the app idle on its tasks page, window shown, then hidden.

int idle_main(const std::string& tarnwick, double minutes) {
  bench::NetworkShape shape;
  bench::RealisticServer server(shape);
  const fs::path work = fs::temp_directory_path() / ("tarnwick-idle-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "app.tarnwick.desktop");
  std::ofstream(work / "app.tarnwick.desktop" / "server.json") << R"({"server":")" << server.origin() << R"(/"})";
  const auto span = std::chrono::milliseconds(static_cast<long long>(minutes * 60 * 1000));

  server.reset();
  const pid_t child = spawn({tarnwick}, work, kUserLocale);
  int status = 0;
  if (!server.wait_for_painted(Clock::now() + kLaunchLimit)) {
    std::fprintf(stderr, "tarnwick never painted the tasks page\n");
    status = 1;
  } else {
    sleep_for(std::chrono::seconds(5));  // what follows the first paint settles
    const Activity shown_from = activity_of(child);
    sleep_for(span);
    const Activity shown_to = activity_of(child);
    if (close_windows_of(child) == 0) {
      std::fprintf(stderr, "found no window of tarnwick to close\n");
      status = 1;
    } else {
      sleep_for(std::chrono::seconds(5));  // hidden, and the "still running" notification gone out
      if (waitpid(child, nullptr, WNOHANG) != 0) {
        std::fprintf(stderr, "tarnwick quit when its window closed\n");
        status = 1;
      } else {
        const Activity hidden_from = activity_of(child);
        sleep_for(span);
        const Activity hidden_to = activity_of(child);
        std::printf("idle on the tasks page of the realistic server, %.1f minutes each, app and its WebKit processes\n",
                    minutes);
        report_idle("shown", shown_from, shown_to, minutes);
        report_idle("hidden", hidden_from, hidden_to, minutes);
        const double shown_cpu = shown_to.cpu_seconds - shown_from.cpu_seconds;
        const double hidden_cpu = hidden_to.cpu_seconds - hidden_from.cpu_seconds;
        const double shown_wakeups = static_cast<double>(switches_between(shown_from, shown_to).first);
        const double hidden_wakeups = static_cast<double>(switches_between(hidden_from, hidden_to).first);
        std::printf("hidden against shown: CPU %.2f, wake-ups %.2f (goal: CPU <= 1.0)\n",
                    shown_cpu > 0 ? hidden_cpu / shown_cpu : 0.0,
                    shown_wakeups > 0 ? hidden_wakeups / shown_wakeups : 0.0);
      }
    }
  }
  stop(child);
  fs::remove_all(work);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--idle") {
    if (!std::getenv("DISPLAY")) {
      std::fprintf(stderr, "launch_bench needs a display: run it in scripts/with-test-session\n");
      return 2;
    }
    return idle_main(fs::absolute(argv[2]), argc > 3 ? std::atof(argv[3]) : 10.0);
  }
  if (argc >= 3 && std::string(argv[1]) == "--realistic") {
    if (!std::getenv("DISPLAY")) {
      std::fprintf(stderr, "launch_bench needs a display: run it in scripts/with-test-session\n");
      return 2;
    }
    return realistic_main(fs::absolute(argv[2]), argc > 3 ? std::atoi(argv[3]) : 3);
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARNWICK CONNECT_PAGE_HTML [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string tarnwick = fs::absolute(argv[1]);
  const fs::path page = argv[2];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "launch_bench needs a display: run it in scripts/with-test-session\n");
    return 2;
  }

  ProbeServer server;
  const std::string saved = "http://127.0.0.1:" + std::to_string(server.port());
  const fs::path work = fs::temp_directory_path() / ("tarnwick-launch-bench-" + std::to_string(getpid()));
  fs::create_directories(work);

  // tarnwick: a saved server, so the Connect page probes it at once. The file is written as a
  // person would (not as the app writes it), which the Connect page confirms: with the app's
  // own file the window would ask for the tasks straight away, and no Connect page would load.
  const fs::path app_home = work / "tarnwick";
  fs::create_directories(app_home / "app.tarnwick.desktop");
  std::ofstream(app_home / "app.tarnwick.desktop" / "server.json")
      << R"({ "server": ")" << saved << R"(/" })";

  // MiniBrowser: the same page, with a bridge stand-in answering get_server the same way.
  std::ifstream in(page);
  std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string stub = "<script>window.__TARNWICK__ = {invoke: function (name) {"
                           " return name === 'get_server' ? Promise.resolve('" + saved +
                           "') : Promise.reject('unavailable'); }};</script>";
  auto head = html.find("<head>");
  html.insert(head == std::string::npos ? 0 : head + 6, stub);
  const fs::path mini_page = work / "index.html";
  std::ofstream(mini_page) << html;
  const fs::path mini_home = work / "minibrowser";
  fs::create_directories(mini_home);

  // Both run in an English locale, as a user's desktop does: tarnwick then checks spelling
  // with the English dictionary. tarnwick once more in the C locale, which names no
  // dictionary, shows what spell checking costs.
  std::vector<double> app_launch, app_pss, mini_launch, mini_pss, plain_pss;
  for (int round = 0; round < rounds; ++round) {
    // Rotate which goes first, so none always gets the warmer caches.
    for (int turn = 0; turn < 3; ++turn) {
      const int which = (round + turn) % 3;
      const char* name = which == 0 ? "tarnwick" : which == 1 ? "MiniBrowser" : "tarnwick (C locale)";
      auto s = which == 0   ? launch({tarnwick}, app_home, kUserLocale, server)
               : which == 1 ? launch({kMiniBrowser, "--geometry=1280x820", "file://" + mini_page.string()},
                                     mini_home, kUserLocale, server)
                            : launch({tarnwick}, app_home, "C.UTF-8", server);
      if (!s) {
        std::fprintf(stderr, "%s never loaded its page\n", name);
        return 1;
      }
      if (which == 0) {
        app_launch.push_back(s->launch_ms);
        app_pss.push_back(s->pss_mib);
      } else if (which == 1) {
        mini_launch.push_back(s->launch_ms);
        mini_pss.push_back(s->pss_mib);
      } else {
        plain_pss.push_back(s->pss_mib);
      }
    }
  }
  fs::remove_all(work);

  const double al = median(app_launch), ml = median(mini_launch);
  const double ap = median(app_pss), mp = median(mini_pss);
  std::printf("launch to Connect page loaded (median of %d)\n", rounds);
  std::printf("  tarnwick     %8.1f ms\n  MiniBrowser  %8.1f ms\n  ratio        %8.3f (goal <= 1.05)\n",
              al, ml, al / ml);
  std::printf("total memory, PSS of the app and its WebKit processes (median of %d)\n", rounds);
  std::printf("  tarnwick     %8.1f MiB\n  MiniBrowser  %8.1f MiB\n  ratio        %8.3f (goal <= 0.80)\n",
              ap, mp, ap / mp);
  const double pp = median(plain_pss);
  std::printf("spell checking, tarnwick in %s against the C locale (median of %d)\n", kUserLocale, rounds);
  std::printf("  with         %8.1f MiB\n  without      %8.1f MiB\n  cost         %8.1f MiB (%.1f%%)\n", ap,
              pp, ap - pp, 100.0 * (ap - pp) / pp);
  return 0;
}
