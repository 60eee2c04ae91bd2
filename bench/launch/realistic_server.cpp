/*
 * Serves a small single-page app over loopback HTTP with a set delay and rate, and notes when the
 * page's script reports its progress. One thread accepts connections and gives each a worker,
 * which reads a request, waits out the latency, picks a reply by path and sends it at the link's
 * pace. The script's own requests (/ready, /painted, /focus, /focused) become timestamps under
 * mutex_, which the benchmark's thread polls for. A run goes reset(), launch, wait for painted,
 * then release_focus() and wait for focused.
 */
#include "realistic_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kBundlePath = "/assets/app.5d1c7e.js";
// The quotes belong to the value: ETag sends it as it stands, and serve() compares If-None-Match
// with it byte for byte.
constexpr const char* kBundleTag = "\"app-5d1c7e\"";
constexpr const char* kPageTag = "\"tasks-1\"";

// A bundle of the given size that, like a real single-page app, builds the page and then
// reports, once the frame after that has been drawn, that the tasks are painted.
std::string make_bundle(std::size_t bytes) {
  // The element ids must match page() and the paths serve(). The no-store option makes each report
  // reach the server even when the browser's cache is warm.
  std::string tail = R"js(
(function () {
  var list = document.createElement('ul');
  for (var i = 0; i < 40; i++) {
    var item = document.createElement('li');
    item.textContent = 'Task ' + (i + 1);
    list.appendChild(item);
  }
  document.getElementById('app').replaceChildren(list);
  document.title = 'Tasks';
  // Laid out, the page is ready: all that is left is drawing it, which a hidden page (a
  // server the window does not show) does not do until it is shown.
  list.getBoundingClientRect();
  fetch('/ready?' + document.visibilityState, { cache: 'no-store' });
  requestAnimationFrame(function () {
    requestAnimationFrame(function () {
      fetch('/painted', { cache: 'no-store' });
      // The benchmark's later step: the person clicks into the field to add a task. The
      // server answers /focus when the benchmark says so.
      fetch('/focus', { cache: 'no-store' }).then(function () {
        document.getElementById('new-task').focus();
        fetch('/focused?' + (document.activeElement && document.activeElement.id), { cache: 'no-store' });
      });
    });
  });
})();
)js";
  std::string out = "/* tarnwick web app bundle */\nvar __modules = [\n";
  std::size_t n = 0;
  // The 200 spare bytes hold one more entry (about 100 to 120 bytes) and the closing line, so a
  // large bundle ends just under the size asked for. A size too small for any entry still gets the
  // whole script.
  while (out.size() + tail.size() + 200 < bytes) {
    // Code-like text that the engine has to parse, not one long comment it can skip.
    out += "function m" + std::to_string(n) + "(a, b) { var s = 'module " + std::to_string(n) +
           " of the application'; return a ? s.length + b : [s, b, " + std::to_string(n) +
           "]; },\n";
    ++n;
  }
  // The 0 fills the place after the last entry's comma.
  out += "0];\n" + tail;
  return out;
}

std::string page() {
  // With defer the script runs once the body is parsed, so its lookup of the app element succeeds.
  return "<!doctype html><html><head><meta charset=utf-8><title>tarnwick</title>"
         "<script defer src=\"" +
         std::string(kBundlePath) +
         "\"></script></head><body><input id=new-task placeholder=\"Add a task\">"
         "<div id=app>Loading…</div></body></html>";
}

struct Request {
  std::string method;
  std::string path;
  std::string if_none_match;
};

// Reads one request without a body. The caller keeps `buffer` between calls, as a read may bring
// in the start of the next request; those bytes stay there for the next call. Nothing is returned
// on a timeout, an error or a closed connection.
std::optional<Request> read_request(int client, std::string& buffer) {
  char chunk[4096];
  while (buffer.find("\r\n\r\n") == std::string::npos) {
    pollfd p{client, POLLIN, 0};
    // The 30 seconds apply to each wait for more bytes, not to the whole request.
    if (poll(&p, 1, 30000) <= 0) return std::nullopt;
    ssize_t n = read(client, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const auto end = buffer.find("\r\n\r\n");
  std::istringstream head(buffer.substr(0, end));
  buffer.erase(0, end + 4);
  Request r;
  std::string version, line;
  head >> r.method >> r.path >> version;
  // Skips the rest of the request line, which >> left unread, so that the loop starts at the first
  // header.
  std::getline(head, line);
  while (std::getline(head, line)) {
    // getline cuts at the line feed only; a carriage return left on the value would make the tag
    // comparison fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (name == "if-none-match") r.if_none_match = value;
  }
  return r;
}

// Content-Length tells the client where the body ends, so the connection can stay open for the
// next request. An empty type leaves out its header.
std::string response(int status, const std::string& type, const std::string& body,
                     const std::vector<std::string>& headers) {
  const char* reason = status == 200   ? "OK"
                       : status == 204 ? "No Content"
                       : status == 304 ? "Not Modified"
                                       : "Not Found";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  if (!type.empty()) out += "Content-Type: " + type + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& h : headers) out += h + "\r\n";
  out += "\r\n" + body;
  return out;
}

}  // namespace

int listen_on_loopback(int backlog, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  // Zeroed, the address has port 0, which asks the kernel for a free port; getsockname below reads
  // back which one it chose. The caller owns the descriptor.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, backlog);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

RealisticServer::RealisticServer(NetworkShape shape)
    : shape_(shape), bundle_(make_bundle(shape.bundle_bytes)) {
  fd_ = listen_on_loopback(64, port_);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters. The acceptor is joined before clients_ and workers_ are walked, so neither
// can grow any more. Clients are shut down, not closed: that wakes a worker blocked in poll, and
// the worker closes its own descriptor. The workers are joined without the mutex, which they need
// in order to finish.
RealisticServer::~RealisticServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  focus_changed_.notify_all();
  shutdown(fd_, SHUT_RDWR);
  acceptor_.join();
  close(fd_);
  {
    std::lock_guard lock(mutex_);
    for (int c : clients_) shutdown(c, SHUT_RDWR);
  }
  for (auto& w : workers_) w.join();
}

// Call it before each launch, since the first report of each kind is kept until then. The count of
// bundle downloads runs on, so callers compare it before and after a launch.
void RealisticServer::reset() {
  std::lock_guard lock(mutex_);
  ready_.reset();
  painted_.reset();
  focused_.reset();
  focus_released_ = false;
  arrivals_.clear();
}

// The flag stays set until reset(), so a /focus request that arrives after this call is answered
// without waiting.
void RealisticServer::release_focus() {
  {
    std::lock_guard lock(mutex_);
    focus_released_ = true;
  }
  focus_changed_.notify_all();
}

// What `field` holds once it is set, looked at every 2 ms until `deadline`.
template <typename T>
std::optional<T> RealisticServer::wait_until_set(Clock::time_point deadline,
                                                 const std::optional<T>& field) {
  // `field` is one of the members the workers write, so it is read and copied under the mutex.
  while (Clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (field) return field;
    }
    usleep(2000);
  }
  return std::nullopt;
}

std::optional<Clock::time_point> RealisticServer::wait_for_focused(Clock::time_point deadline) {
  return wait_until_set(deadline, focused_);
}

std::vector<RealisticServer::Arrival> RealisticServer::arrivals() {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

std::optional<RealisticServer::Ready> RealisticServer::wait_for_ready(Clock::time_point deadline) {
  return wait_until_set(deadline, ready_);
}

std::optional<Clock::time_point> RealisticServer::wait_for_painted(Clock::time_point deadline) {
  return wait_until_set(deadline, painted_);
}

void RealisticServer::accept_loop() {
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout brings the loop back to check stopping_ even when nobody connects.
    if (poll(&p, 1, 200) <= 0) continue;
    int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    // Listed before its worker starts, so the worker finds it to erase when it ends.
    clients_.push_back(client);
    workers_.emplace_back([this, client] { serve(client); });
  }
}

void RealisticServer::send_throttled(int client, const std::string& bytes) {
  // The link's width: chunks of 16 KiB, each given the time it takes at that rate.
  constexpr std::size_t kChunk = 16 * 1024;
  const double bytes_per_second = shape_.megabits_per_second * 1e6 / 8;
  const auto start = Clock::now();
  // Each chunk is due by the total sent since the start, so a late wake-up is made up by the next
  // one. At 40 Mbit/s, or 5,000,000 bytes a second, the first 16 KiB are due at 3.3 ms and the
  // second at 6.6 ms.
  for (std::size_t sent = 0; sent < bytes.size();) {
    const std::size_t n = std::min(kChunk, bytes.size() - sent);
    // MSG_NOSIGNAL turns a connection the browser has closed into an error here; a SIGPIPE would
    // by default end the whole benchmark.
    ssize_t w = send(client, bytes.data() + sent, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    sent += static_cast<std::size_t>(w);
    const auto due =
        start + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(sent) / bytes_per_second));
    std::this_thread::sleep_until(due);
  }
}

void RealisticServer::serve(int client) {
  std::string buffer;
  while (!stopping_) {
    auto request = read_request(client, buffer);
    if (!request) break;
    {
      std::lock_guard lock(mutex_);
      // Noted before the latency is slept, so this is when the request came in, not when it was
      // answered.
      arrivals_.push_back({Clock::now(), request->path});
    }
    std::this_thread::sleep_for(shape_.latency);
    const std::string& path = request->path;
    std::string reply;
    if (path == "/api/health") {
      reply = response(200, "application/json", "{\"ok\":true}", {"Cache-Control: no-store"});
    } else if (path == "/tasks" || path == "/tasks/myday") {
      // no-cache lets the browser keep the page but makes it ask again on each use; a matching tag
      // then costs a round trip without the body.
      if (request->if_none_match == kPageTag)
        reply =
            response(304, "", "", {"ETag: " + std::string(kPageTag), "Cache-Control: no-cache"});
      else
        reply = response(200, "text/html; charset=utf-8", page(),
                         {"ETag: " + std::string(kPageTag), "Cache-Control: no-cache"});
    } else if (path == kBundlePath) {
      if (request->if_none_match == kBundleTag) {
        reply = response(304, "", "", {"ETag: " + std::string(kBundleTag)});
      } else {
        // Only full replies count, so a warm launch that merely revalidates the bundle does not
        // show as a download.
        ++bundle_downloads_;
        reply = response(200, "application/javascript", bundle_,
                         {"ETag: " + std::string(kBundleTag),
                          "Cache-Control: public, max-age=31536000, immutable"});
      }
    } else if (path == "/focus") {
      std::unique_lock lock(mutex_);
      // The wait gives up the mutex while it sleeps, so other workers can go on recording.
      focus_changed_.wait_for(lock, std::chrono::seconds(120),
                              [this] { return focus_released_ || stopping_; });
      // A timeout or a shutdown also ends the wait; the flag tells them from a real release.
      const bool released = focus_released_;
      lock.unlock();
      // Not asked for (the idle benchmark, a launch that ended): the page gets no answer, and
      // its field stays unfocused.
      if (!released) break;
      reply = response(204, "", "", {"Cache-Control: no-store"});
    } else if (path.rfind("/focused", 0) == 0) {
      {
        std::lock_guard lock(mutex_);
        if (!focused_) focused_ = Clock::now();
      }
      reply = response(204, "", "", {"Cache-Control: no-store"});
    } else if (path.rfind("/ready?", 0) == 0) {
      {
        std::lock_guard lock(mutex_);
        // "/ready?" is 7 characters long, so "/ready?hidden" leaves "hidden" and gives true, while
        // "/ready?visible" gives false.
        if (!ready_) ready_ = Ready{Clock::now(), path.substr(7) == "hidden"};
      }
      reply = response(204, "", "", {"Cache-Control: no-store"});
    } else if (path == "/painted") {
      {
        std::lock_guard lock(mutex_);
        // Taken after the latency sleep, so it is later than this request's entry in arrivals_ by
        // at least that long.
        if (!painted_) painted_ = Clock::now();
      }
      reply = response(204, "", "", {"Cache-Control: no-store"});
    } else {
      reply = response(404, "text/plain", "not found", {});
    }
    send_throttled(client, reply);
  }
  std::lock_guard lock(mutex_);
  // Erased and closed under one lock: the kernel may reuse a closed number at once, and the
  // destructor must not shut down a descriptor that is no longer this client's.
  std::erase(clients_, client);
  close(client);
}

}  // namespace bench
