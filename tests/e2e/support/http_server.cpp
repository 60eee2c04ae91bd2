/*
 * Runs an HTTP or HTTPS server inside the test process, on two loopback addresses that a browser
 * sees as two hosts. Tests fill the tables in State, and handle() reads them anew for each
 * request: a path set to hang wins over a handler, a handler over a fixed route, and what is left
 * gets a 404. libsoup calls handle() from the main context, so a test must spin that context to
 * get answers, and State needs no lock. Ports are noted at the first listen and used again after a
 * stop.
 */
#include "http_server.h"

#include <gtest/gtest.h>

#include <map>

#include "gtk_refs.h"

namespace e2e {

using fw::gio::adopt_gref;
using fw::gio::GRef;
using fw::gio::GUnique;
using fw::gio::GUniqueOut;

// Lives on the heap because libsoup keeps a raw pointer to it as the handler's user data; it must
// stay in place as long as the server can call handle().
struct TestServer::State {
  GRef<SoupServer> server;
  bool https = false;
  std::string origins[2];
  guint16 ports[2] = {0, 0};
  std::map<std::string, Reply, std::less<>> routes;
  std::map<std::string, std::function<Reply(const Request&)>, std::less<>> handlers;
  std::vector<std::string> never;
  std::vector<GRef<SoupServerMessage>> held;
  std::vector<std::string> log;
  std::vector<std::string> revalidated;
};

namespace {

// Names match whatever their case, and the first match wins. A missing header and an empty one
// both give an empty string, which still_fresh() takes as no validator.
std::string header_of(const Reply& reply, std::string_view name) {
  for (const auto& [key, value] : reply.headers)
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  return {};
}

// A conditional request for what the route's validators (ETag, Last-Modified) still name.
bool still_fresh(const Reply& reply, SoupMessageHeaders* request) {
  const std::string etag = header_of(reply, "ETag"), modified = header_of(reply, "Last-Modified");
  const char* if_none_match = soup_message_headers_get_one(request, "If-None-Match");
  const char* if_modified_since = soup_message_headers_get_one(request, "If-Modified-Since");
  // When both sides have an ETag it alone decides, even if the dates agree: a route with ETag "v2"
  // is not fresh for a request that names "v1". Both comparisons are of exact text, so a list of
  // tags does not match, nor does a later date.
  if (!etag.empty() && if_none_match) return etag == if_none_match;
  return !modified.empty() && if_modified_since && modified == if_modified_since;
}

void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
  auto& state = *static_cast<TestServer::State*>(data);
  GUri* uri = soup_server_message_get_uri(message);
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  host += ':';
  host += std::to_string(g_uri_get_port(uri));
  state.log.push_back(std::string(soup_server_message_get_method(message)) + " " + host + path);

  for (const std::string& p : state.never)
    if (p == path) {
      // libsoup would send a response as soon as this function returns; pausing prevents that, and
      // the entry in held lets the destructor finish the message.
      state.held.emplace_back(message);
      soup_server_message_pause(message);
      return;
    }
  Reply answered;
  auto it = state.routes.find(path);
  if (auto handler = state.handlers.find(path); handler != state.handlers.end()) {
    Request request{soup_server_message_get_method(message), host,
                    g_uri_get_query(uri) ? g_uri_get_query(uri) : "", "", ""};
    SoupMessageHeaders* in = soup_server_message_get_request_headers(message);
    if (const char* cookie = soup_message_headers_get_one(in, "Cookie")) request.cookie = cookie;
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    if (body && body->length > 0)
      request.body.assign(body->data, static_cast<size_t>(body->length));
    answered = handler->second(request);
  } else if (it == state.routes.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "not found", 9);
    return;
  }
  // A handler hides a route of the same path, so the route is used only when no handler exists;
  // otherwise the reply computed above is.
  const Reply& reply = it != state.routes.end() && state.handlers.find(path) == state.handlers.end()
                           ? it->second
                           : answered;
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  if (still_fresh(reply, soup_server_message_get_request_headers(message))) {
    // As a real server does for a copy the client still holds: no body, the validators again.
    state.revalidated.push_back(path);
    for (const auto& [name, value] : reply.headers)
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    soup_server_message_set_status(message, 304, nullptr);
    return;
  }
  // Appending, not replacing, lets a reply carry the same name several times, as with Set-Cookie.
  for (const auto& [name, value] : reply.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  // "Cache-Control: no-store" keeps WebKit from answering a repeated request itself, unless
  // the route asks for caching of its own.
  if (!soup_message_headers_get_one(headers, "Cache-Control"))
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_server_message_set_status(message, reply.status, nullptr);
  // libsoup must copy the body: a handler's reply ends with this function, before the bytes are
  // sent.
  soup_server_message_set_response(message, reply.content_type.c_str(), SOUP_MEMORY_COPY,
                                   reply.body.data(), reply.body.size());
}

}  // namespace

namespace {

// Listens on 127.0.0.1 and 127.0.0.2, on the ports noted (0: any), and notes the ports taken.
void listen_on_loopback(TestServer::State& state) {
  const char* addresses[] = {"127.0.0.1", "127.0.0.2"};
  for (int i = 0; i < 2; ++i) {
    auto address = adopt_gref(g_inet_address_new_from_string(addresses[i]));
    auto socket = adopt_gref(g_inet_socket_address_new(address.get(), state.ports[i]));
    GUniqueOut<GError> error;
    const auto options = state.https ? SOUP_SERVER_LISTEN_HTTPS : SoupServerListenOptions(0);
    if (!soup_server_listen(state.server.get(), socket.get(), options, error.out()))
      ADD_FAILURE() << "cannot listen on " << addresses[i] << ": " << error->message;
  }
  // The list and the addresses in it are ours.
  GUnique<GSList> uris(soup_server_get_uris(state.server.get()));
  for (GSList* l = uris.get(); l; l = l->next) {
    auto uri = adopt_gref(static_cast<GUri*>(l->data));
    const std::string host = g_uri_get_host(uri.get());
    // Go by the host, not by the place in the list. If port 0 was asked for and the system chose
    // 40001, that number is kept, so a later start() asks for 40001 again and addresses already
    // given out stay good.
    const int i = host == "127.0.0.2" ? 1 : 0;
    state.ports[i] = static_cast<guint16>(g_uri_get_port(uri.get()));
    state.origins[i] = std::string(state.https ? "https://" : "http://") + host + ":" +
                       std::to_string(state.ports[i]);
  }
}

}  // namespace

TestServer::TestServer() : state_(std::make_unique<State>()) {
  state_->server = adopt_gref(soup_server_new(nullptr, nullptr));
  // A null path makes this the handler for every path.
  soup_server_add_handler(state_->server.get(), nullptr, handle, state_.get(), nullptr);
  listen_on_loopback(*state_);
}

TestServer::TestServer(GTlsCertificate* certificate) : state_(std::make_unique<State>()) {
  state_->https = true;
  state_->server = adopt_gref(soup_server_new("tls-certificate", certificate, nullptr));
  soup_server_add_handler(state_->server.get(), nullptr, handle, state_.get(), nullptr);
  listen_on_loopback(*state_);
}

void TestServer::require_client_certificate(const std::string& ca_file) {
  GUniqueOut<GError> error;
  auto database = adopt_gref(g_tls_file_database_new(ca_file.c_str(), error.out()));
  if (!database) {
    ADD_FAILURE() << "cannot read " << ca_file << ": " << error->message;
    return;
  }
  g_object_set(state_->server.get(), "tls-database", database.get(), "tls-auth-mode",
               G_TLS_AUTHENTICATION_REQUIRED, nullptr);
  // GLib checks a client's chain against the database but leaves the verdict to the server,
  // even for a chain without fault: the server accepts what checked clean, as a proxy does.
  g_signal_connect(state_->server.get(), "request-started",
                   G_CALLBACK(+[](SoupServer*, SoupServerMessage* message, gpointer) {
                     g_signal_connect(message, "accept-certificate",
                                      G_CALLBACK(+[](SoupServerMessage*, GTlsCertificate*,
                                                     GTlsCertificateFlags errors, gpointer) {
                                        // A single flag, such as an unknown issuer, refuses the
                                        // client.
                                        return errors == 0 ? TRUE : FALSE;
                                      }),
                                      nullptr);
                   }),
                   nullptr);
  // The listeners took the server's TLS settings when they were made: make them anew.
  stop();
  start();
}

void TestServer::stop() { soup_server_disconnect(state_->server.get()); }

void TestServer::start(GTlsCertificate* certificate) {
  // Set before listening, since new listeners take the certificate then; null keeps the present
  // one. The https flag is untouched, so a plain server stays plain.
  if (certificate) g_object_set(state_->server.get(), "tls-certificate", certificate, nullptr);
  listen_on_loopback(*state_);
}

TestServer::~TestServer() {
  // Give the paused requests an answer and let them go before disconnecting, so that none stays
  // paused.
  for (const GRef<SoupServerMessage>& message : state_->held) {
    soup_server_message_set_status(message.get(), 503, nullptr);
    soup_server_message_unpause(message.get());
  }
  soup_server_disconnect(state_->server.get());
}

std::string TestServer::origin(Host host) const {
  return state_->origins[host == Host::kSecond ? 1 : 0];
}

std::string TestServer::url(std::string_view path, Host host) const {
  return origin(host) + std::string(path);
}

void TestServer::route(std::string path, Reply reply) {
  // Replaces an earlier reply for the path, from the next request on.
  state_->routes[std::move(path)] = std::move(reply);
}

void TestServer::respond(std::string path, std::function<Reply(const Request&)> answer) {
  state_->handlers[std::move(path)] = std::move(answer);
}

void TestServer::page(std::string path, std::string_view body, std::string_view title) {
  Reply reply;
  reply.body = "<!doctype html><html><head><meta charset=utf-8><title>" + std::string(title) +
               "</title></head><body>" + std::string(body) + "</body></html>";
  route(std::move(path), std::move(reply));
}

void TestServer::never_answers(std::string path) { state_->never.push_back(std::move(path)); }

// Removes the path even if it was added twice. Requests already held stay paused until the
// destructor.
void TestServer::answers_again(std::string_view path) { std::erase(state_->never, path); }

std::vector<std::string> TestServer::requests() const { return state_->log; }

std::vector<std::string> TestServer::revalidated() const { return state_->revalidated; }

int TestServer::times_requested(std::string_view path) const {
  int count = 0;
  for (const std::string& line : state_->log) {
    // Method and host hold no slash, so the first one starts the path. The whole rest must match:
    // "/a" does not count "/a/b". Requests to both hosts are added up.
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.compare(slash, std::string::npos, path) == 0) ++count;
  }
  return count;
}

bool TestServer::was_requested(std::string_view path) const {
  for (const std::string& line : state_->log) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.compare(slash, std::string::npos, path) == 0)
      return true;
  }
  return false;
}

std::string TestServer::closed_port_url() {
  // Bind a port, note it, let it go: nothing listens there afterwards.
  auto socket = adopt_gref(
      g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr));
  auto loopback = adopt_gref(g_inet_address_new_from_string("127.0.0.1"));
  // Port 0 lets the system choose a free port, which can be read back once the socket is bound.
  auto any_port = adopt_gref(g_inet_socket_address_new(loopback.get(), 0));
  g_socket_bind(socket.get(), any_port.get(), FALSE, nullptr);
  auto bound = adopt_gref(g_socket_get_local_address(socket.get(), nullptr));
  const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
  g_socket_close(socket.get(), nullptr);
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace e2e
