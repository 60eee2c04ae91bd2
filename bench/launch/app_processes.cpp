/*
 * Starts a program in its own process group, reads the memory, CPU time and context switches of it
 * and its descendants from /proc, and ends it again. process_tree turns one reading of all parent
 * ids into the list of pids that the memory, count and activity functions walk. Activity is a
 * snapshot of running totals, so a rate needs two of them, taken some time apart and handed to
 * report_idle. Windows are closed through X11 messages, apart from stop, which uses signals.
 * Processes may end while they are being read, so a /proc file that cannot be opened mostly counts
 * as zero or is skipped.
 */
#include "app_processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Maps each running pid to its parent's pid.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The name in parentheses may itself hold spaces or parentheses, so the last ')' ends it: "42
    // (a) b) S 7" must give state S and parent 7. The +2 steps over ") ".
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

// The key must stand at the start of the line; otherwise "voluntary_ctxt_switches:" would also
// match inside "nonvoluntary_ctxt_switches:". Gives 0 when the file or the key is missing.
long long status_field(const fs::path& status, const std::string& key) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
  return 0;
}

// With LAUNCH_BENCH_THREADS set: the threads that woke most, to find who keeps an idle app busy.
void report_busiest_threads(const Activity& from, const Activity& to, double minutes) {
  std::vector<std::pair<double, std::string>> threads;
  // A thread absent from the first snapshot counts from zero. names.at cannot throw on an Activity
  // from activity_of, which fills both maps for the same thread ids.
  for (const auto& [tid, counts] : to.switches) {
    auto before = from.switches.find(tid);
    const long long woke =
        counts.first - (before == from.switches.end() ? 0 : before->second.first);
    if (woke > 0)
      threads.emplace_back(static_cast<double>(woke) / minutes,
                           to.names.at(tid) + " " + std::to_string(tid));
  }
  // Sorting through reverse iterators puts the highest rate first.
  std::sort(threads.rbegin(), threads.rend());
  for (size_t i = 0; i < threads.size() && i < 8; ++i)
    std::printf("      %7.1f wake-ups/min  %s\n", threads[i].first, threads[i].second.c_str());
}

// The process's name, marked for the tree's root.
std::string name_in_tree(pid_t pid, pid_t root) {
  const std::string name = process_name(pid);
  return pid == root ? "(main) " + name : name;
}

}  // namespace

double pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value;
  std::string unit;
  while (in >> key) {
    // The whole key is compared, so related lines such as "Pss_Anon:" do not match.
    if (key == "Pss:") {
      in >> value >> unit;
      return value;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return 0;
}

// Breadth first: the list grows while it is walked, so children found for one entry are searched
// for their own children later. The index stays valid when push_back reallocates, where an
// iterator would not. The root is listed even if it has already ended.
std::vector<pid_t> process_tree(pid_t root) {
  auto parent_of = parents();
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : parent_of)
      if (ppid == tree[i]) tree.push_back(pid);
  return tree;
}

// Summing is sound because PSS splits shared pages: one mapped by four processes counts a quarter
// in each.
double tree_pss_mib(pid_t root) {
  double total = 0;
  for (pid_t pid : process_tree(root)) total += pss_kib(pid);
  return total / 1024.0;
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

PssByProcess pss_by_process(pid_t root) {
  PssByProcess out;
  for (pid_t pid : process_tree(root)) {
    // Processes of the same name add up under one entry.
    out[name_in_tree(pid, root)] += pss_kib(pid) / 1024.0;
  }
  return out;
}

// argv[0] must be a path, since execv does not search PATH. A null locale leaves LC_ALL as
// inherited.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& home, const char* locale) {
  pid_t child = fork();
  if (child == 0) {
    // The child leads a new group whose id is its pid, which lets stop() signal it together with
    // the helpers that stay in that group.
    setpgid(0, 0);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    if (locale) setenv("LC_ALL", locale, 1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached when execv fails; _exit skips the exit handlers copied from the parent.
    _exit(127);
  }
  return child;
}

// Expects a pid from spawn(). Polls up to 50 times, 100 ms apart, so the group has about 5 seconds
// to end by itself.
void stop(pid_t child) {
  kill(-child, SIGTERM);
  int status;
  for (int i = 0; i < 50 && waitpid(child, &status, WNOHANG) == 0; ++i) usleep(100 * 1000);
  // Sent even if the leader has ended, since other members of its group may still run.
  kill(-child, SIGKILL);
  waitpid(child, &status, 0);
}

std::map<std::string, int> processes_by_name(pid_t root) {
  std::map<std::string, int> out;
  for (pid_t pid : process_tree(root)) {
    ++out[name_in_tree(pid, root)];
  }
  return out;
}

std::string describe(const PssByProcess& by_process) {
  std::string out;
  for (const auto& [name, mib] : by_process) {
    char part[96];
    std::snprintf(part, sizeof part, "%s%s %.1f", out.empty() ? "" : ", ", name.c_str(), mib);
    out += part;
  }
  return out;
}

// Example: thread 7 going from (100, 5) to (130, 6) and a new thread 9 at (12, 0) give 42
// voluntary and 1 involuntary. Threads missing from `to` add nothing.
std::pair<long long, long long> switches_between(const Activity& from, const Activity& to) {
  long long voluntary = 0, involuntary = 0;
  for (const auto& [tid, counts] : to.switches) {
    auto before = from.switches.find(tid);
    voluntary += counts.first - (before == from.switches.end() ? 0 : before->second.first);
    involuntary += counts.second - (before == from.switches.end() ? 0 : before->second.second);
  }
  return {voluntary, involuntary};
}

Activity activity_of(pid_t root) {
  Activity a;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (pid_t pid : process_tree(root)) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc / "stat");
    std::string line;
    if (std::getline(stat, line)) {
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::string field;
      unsigned long long utime = 0, stime = 0;
      // The text after the name begins at field 3, the state, so counting from 3 keeps the
      // numbering of proc's stat: 14 is user time and 15 system time, both in clock ticks.
      for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
      }
      a.cpu_seconds += static_cast<double>(utime + stime) / ticks;
    }
    // With the error code, a process that is already gone gives an empty listing instead of an
    // exception.
    std::error_code error;
    std::string process;
    std::getline(std::ifstream(proc / "comm"), process);
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
      const long long tid = std::atoll(task.path().filename().c_str());
      // Thread ids are unique across the system, so one map can hold those of the whole tree.
      a.switches[tid] = {status_field(task.path() / "status", "voluntary_ctxt_switches:"),
                         status_field(task.path() / "status", "nonvoluntary_ctxt_switches:")};
      std::string thread;
      std::getline(std::ifstream(task.path() / "comm"), thread);
      a.names[tid] = process + "/" + thread;
    }
  }
  return a;
}

// Gives the number of windows asked to close, 0 without a display. The program decides how to
// answer the request, so a window may still be open on return.
int close_windows_of(pid_t pid) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  // True means the atom is not created: None comes back if nobody has defined it, and the search
  // is then skipped.
  const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", True);
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", True);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  int closed = 0;
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (client_list != None && wm_pid != None &&
      XGetWindowProperty(display, DefaultRootWindow(display), client_list, 0, 1024, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data) {
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      unsigned char* pid_data = nullptr;
      unsigned long n = 0;
      // Xlib hands out 32-bit properties as an array of long, also where long has 64 bits, hence
      // the unsigned long read below.
      if (XGetWindowProperty(display, windows[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format,
                             &n, &after, &pid_data) == Success &&
          pid_data && n == 1 &&
          static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(pid_data)) == pid) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = windows[i];
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(delete_window);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, windows[i], False, NoEventMask, &event);
        ++closed;
      }
      if (pid_data) XFree(pid_data);
    }
    XFree(data);
  }
  XSync(display, False);
  XCloseDisplay(display);
  return closed;
}

// Sleeps in steps of 100 ms, so it may overrun by about one step; a signal that cuts a step short
// does not end the wait.
void sleep_for(std::chrono::milliseconds span) {
  const auto until = Clock::now() + span;
  while (Clock::now() < until) usleep(100 * 1000);
}

// `minutes` must be the time between the snapshots and not zero: 1.5 s of CPU over 5 minutes is
// 100 * 1.5 / 300 = 0.5 % of a core.
void report_idle(const char* what, const Activity& from, const Activity& to, double minutes) {
  const auto [voluntary, involuntary] = switches_between(from, to);
  std::printf(
      "  %-8s %8.2f s CPU (%5.2f %% of one core) %9.0f wake-ups/min %9.0f forced switches/min\n",
      what, to.cpu_seconds - from.cpu_seconds,
      100.0 * (to.cpu_seconds - from.cpu_seconds) / (minutes * 60),
      static_cast<double>(voluntary) / minutes, static_cast<double>(involuntary) / minutes);
  if (std::getenv("LAUNCH_BENCH_THREADS")) report_busiest_threads(from, to, minutes);
}

}  // namespace bench
