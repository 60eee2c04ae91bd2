// A real HTTP server (libsoup's SoupServer) on two loopback addresses, 127.0.0.1 and
// 127.0.0.2, each on a port the system picks, so tests have two distinct origins. It runs
// on the test's main loop. Routes are exact paths; anything else is 404.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

struct Reply {
  unsigned status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What a handler of a path (TestServer::respond) is told of a request.
struct Request {
  std::string method;
  std::string host;    // "127.0.0.2:PORT": which of the two origins was asked
  std::string query;   // without "?"
  std::string cookie;  // the Cookie header, or ""
  std::string body;
};

class TestServer {
 public:
  enum class Host { kFirst, kSecond };  // 127.0.0.1, 127.0.0.2

  TestServer();
  // An https server presenting `certificate` (with its private key).
  explicit TestServer(GTlsCertificate* certificate);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT" (no trailing slash).
  std::string origin(Host host = Host::kFirst) const;
  // origin(host) + path; `path` starts with '/'.
  std::string url(std::string_view path, Host host = Host::kFirst) const;

  void route(std::string path, Reply reply);
  // A path answered by `answer`, for servers whose reply depends on the request (a sign-in
  // gateway, an identity provider).
  void respond(std::string path, std::function<Reply(const Request&)> answer);
  // An HTML page with `body` in its <body>.
  void page(std::string path, std::string_view body, std::string_view title = "page");
  // A path whose requests are taken and never answered.
  void never_answers(std::string path);
  // The path's next requests are answered again (those taken so far stay unanswered).
  void answers_again(std::string_view path);
  // "GET 127.0.0.1:PORT/path" for every request so far, in order.
  std::vector<std::string> requests() const;
  bool was_requested(std::string_view path) const;
  int times_requested(std::string_view path) const;
  // Paths answered "304 Not Modified": the request named the route's ETag or Last-Modified.
  std::vector<std::string> revalidated() const;

  // From the next connection on, the TLS handshake requires a client certificate issued by
  // the certificate authority in `ca_file` (PEM), as a reverse proxy doing mutual TLS does.
  void require_client_certificate(const std::string& ca_file);

  // Closes the listening sockets and every connection, as a server that went away; start()
  // listens again on the same ports, with `certificate` instead of the old one when given.
  void stop();
  void start(GTlsCertificate* certificate = nullptr);

  // An address on loopback where nothing listens.
  static std::string closed_port_url();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace e2e
