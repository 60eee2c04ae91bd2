// The app under measure and the processes below it (WebKit's web and network processes, the
// sandbox's helpers): starting it in folders of its own, stopping it, its memory, and how busy
// it is while idle. Shared by the launch and servers benchmarks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// The people tarnwick is for have a desktop in their language; the benchmark's is English.
// (GLib takes the dictionary languages from these variables even where the locale itself
// is not generated.)
inline constexpr const char* kUserLocale = "en_US.UTF-8";

// Starts `argv` with its own folders under `home` (config in it, cache and data in "cache"
// and "data" below it) and returns its process id. With a locale, the child runs in it.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& home,
            const char* locale = nullptr);
// Ends `child` and everything in its process group: politely first, then not.
void stop(pid_t child);

// `root` and all its descendants.
std::vector<pid_t> process_tree(pid_t root);
std::string process_name(pid_t pid);
double pss_kib(pid_t pid);
// The PSS of `root` and all its descendants, in MiB.
double tree_pss_mib(pid_t root);

// PSS in MiB of each kind of process in the tree (by its name: the app, WebKit's web and
// network processes, bubblewrap, the D-Bus proxy), processes of one name added up. The root
// is named "(main) <name>".
using PssByProcess = std::map<std::string, double>;
PssByProcess pss_by_process(pid_t root);
// How many processes of each of those names the tree holds.
std::map<std::string, int> processes_by_name(pid_t root);
// "name 12.3, name 4.5"
std::string describe(const PssByProcess& by_process);

// --- How busy the tree is while idle.

struct Activity {
  double cpu_seconds = 0;  // user + system time of every process of the tree
  // Context switches of each thread (by thread id): voluntary ones, each a sleep that ended,
  // and the ones the scheduler forced. A thread that ends between two readings takes its
  // switches since the first with it, so the counts are a floor.
  std::map<long long, std::pair<long long, long long>> switches;
  std::map<long long, std::string> names;  // "process/thread" of each thread
};
Activity activity_of(pid_t root);
// Switches in `to` since `from` (voluntary, forced), over the threads alive at `to` (a new
// thread from zero).
std::pair<long long, long long> switches_between(const Activity& from, const Activity& to);
// One line of CPU and wake-ups per minute between the two readings; with
// LAUNCH_BENCH_THREADS set, the threads that woke most below it.
void report_idle(const char* what, const Activity& from, const Activity& to, double minutes);

// Asks the window manager's way for the top-level windows of `pid` to close
// (WM_DELETE_WINDOW), as the close button does. Returns how many were asked.
int close_windows_of(pid_t pid);

void sleep_for(std::chrono::milliseconds span);

}  // namespace bench
