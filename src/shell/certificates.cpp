#include "shell/certificates.h"

#include "shell/keep_running.h"

#include <algorithm>
#include <optional>

#include "framework/settings_file.h"
#include "url/url.h"

namespace tarnwick {
namespace {

constexpr int kCheckTimeoutMs = 5000;

std::optional<std::filesystem::path> pins_file_path(const fw::AppHandle& app) {
  return fw::SettingsFile(app, kCertificatePinsFileName).path();
}

struct Endpoint {
  url::Url address;
  std::string host;  // as the Connect page is told and the pin keeps it: IPv6 in brackets
  std::uint16_t port;
  std::string key;  // url::host_and_port
};

std::optional<Endpoint> https_endpoint(const std::string& text) {
  auto address = url::parse(text);
  if (!address || address->scheme() != "https" || !address->has_host()) return std::nullopt;
  auto port = address->effective_port();
  if (!port) return std::nullopt;
  return Endpoint{*address, address->hostname(), *port,
                  url::host_and_port(address->bare_hostname(), *port)};
}

// Without a managed state the caller gets a fresh, empty one. A check still works with it, but
// what it records is not there for a later trust_certificate.
std::shared_ptr<CertificateState> state_of(const fw::AppHandle& app) {
  auto state = app.state<CertificateState>();
  return state ? state : std::make_shared<CertificateState>();
}

void trust_pin(fw::Certificates& certificates, const std::string& session,
               const CertificatePin& pin) {
  auto address = url::parse("https://" + pin.host + "/");
  if (address) (void)certificates.trust(session, address->bare_hostname(), pin.pem);
}

// Lets the session of `server` accept each of `pins` for its host. (The web views take a
// certificate for a host on any port.)
void trust_pins_of(fw::Certificates& certificates, const CertificatePins& pins,
                   const ServerEntry& server) {
  if (server.address.scheme() != "https") return;
  for (const auto& pin : pins)
    if (pin.host == server.address.hostname()) trust_pin(certificates, session_of(server), pin);
}

}  // namespace

void trust_pinned_certificates(const fw::AppHandle& app) {
  auto file = pins_file_path(app);
  auto state = app.state<CertificateState>();
  auto certificates = app.certificates();
  if (!file || !state || !certificates) return;
  CertificatePins pins = load_certificate_pins(*file);
  const ServerList servers = app.state<AppState>()->servers.get();
  for (const ServerEntry& server : servers.servers) trust_pins_of(**certificates, pins, server);
  // A pin for the host of none of them was made on the Connect page, for the server it is
  // connecting: the session the window's pages use.
  for (const auto& pin : pins) {
    const bool of_a_server = std::any_of(
        servers.servers.begin(), servers.servers.end(),
        [&](const ServerEntry& server) { return server.address.hostname() == pin.host; });
    if (!of_a_server) trust_pin(**certificates, servers.open_session(), pin);
  }
  state->pins.set(std::move(pins));
}

void trust_pinned_certificates_of(const fw::AppHandle& app, const ServerEntry& server) {
  auto state = app.state<CertificateState>();
  auto certificates = app.certificates();
  if (state && certificates) trust_pins_of(**certificates, state->pins.get(), server);
}

base::Status forget_certificate_pin_of(const fw::AppHandle& app, const url::Url& server) {
  auto endpoint = https_endpoint(server.href());
  auto file = pins_file_path(app);
  if (!endpoint || !file) return {};
  auto state = state_of(app);
  CertificatePins pins = state->pins.get();
  const auto kept = std::remove_if(pins.begin(), pins.end(), [&](const CertificatePin& pin) {
    return pin.host == endpoint->host && pin.port == endpoint->port;
  });
  if (kept == pins.end()) return {};
  pins.erase(kept, pins.end());
  if (auto saved = save_certificate_pins(*file, pins); !saved) return saved;
  state->pins.set(std::move(pins));
  return {};
}

void check_certificate(const fw::AppHandle& app, const std::string& address,
                       const fw::Responder& reply) {
  auto endpoint = https_endpoint(address);
  auto certificates = app.certificates();
  if (!endpoint || !certificates) return reply.resolve(nullptr);
  // The same address the Connect page probes.
  std::string base = endpoint->address.href();
  if (!base.empty() && base.back() == '/') base.pop_back();
  auto health = url::parse(base + "/api/health");
  if (!health) return reply.resolve(nullptr);

  auto state = state_of(app);
  const CertificatePins pins = state->pins.get();
  const CertificatePin* pin = find_certificate_pin(pins, endpoint->host, endpoint->port);
  std::optional<std::string> pinned_pem, pinned_sha256;
  if (pin) pinned_pem = pin->pem, pinned_sha256 = pin->sha256;

  (*certificates)
      ->check(
          *health, pinned_pem, kCheckTimeoutMs,
          [reply, state, where = *endpoint, pinned_sha256,
           weak = app.weak()](fw::CertificateCheck result) {
            // Without its certificate the server closes the handshake: not unreachable, but
            // waiting for one.
            if (result.client_certificate_asked && !result.answered && !result.untrusted)
              return reply.resolve(fw::Json{
                  {"host", where.host}, {"port", where.port}, {"client_certificate", true}});
            if (!result.untrusted) return reply.resolve(nullptr);
            // The Connect page asks the person about it: a window started unseen shows.
            if (auto running = fw::AppHandle::from_weak(weak))
              show_if_started_in_background(*running);
            const fw::CertificateFacts& facts = *result.untrusted;
            state->seen.update([&](auto& seen) { seen[where.key] = facts; });
            fw::Json out = {
                {"host", where.host},
                {"port", where.port},
                {"problems", facts.problems},
                {"sha256", facts.sha256},
                {"subject", facts.subject},
                {"issuer", facts.issuer},
                {"valid_from", facts.not_before},
                {"valid_until", facts.not_after},
                {"trusted_sha256", pinned_sha256 ? fw::Json(*pinned_sha256) : fw::Json(nullptr)},
            };
            reply.resolve(std::move(out));
          });
}

base::Status trust_certificate(const fw::AppHandle& app, const std::string& address,
                               const std::string& sha256) {
  auto endpoint = https_endpoint(address);
  if (!endpoint) return base::fail("Only https addresses have certificates to trust.");
  auto state = state_of(app);
  auto seen = state->seen.get();
  auto it = seen.find(endpoint->key);
  if (it == seen.end() || it->second.sha256 != sha256)
    return base::fail(
        "That certificate is not the one the server showed. Connect again to check it.");
  const fw::CertificateFacts& facts = it->second;

  auto file = pins_file_path(app);
  if (!file) return base::fail("no settings folder");
  CertificatePins pins = state->pins.get();
  replace_certificate_pin(
      pins, CertificatePin{endpoint->host, endpoint->port, facts.sha256, facts.subject,
                           facts.issuer, facts.not_before, facts.not_after, facts.pem});
  if (auto saved = save_certificate_pins(*file, pins); !saved) return saved;
  state->pins.set(std::move(pins));

  auto certificates = app.certificates();
  if (!certificates) return base::fail(certificates.error());
  // Pinned from the Connect page, for the server it connects the open one to (or the first
  // one): that server's session, which the window's pages use.
  const std::string session = app.state<AppState>()->servers.get().open_session();
  if (!(*certificates)->trust(session, endpoint->address.bare_hostname(), facts.pem))
    return base::fail("The certificate could not be read.");
  return {};
}

}  // namespace tarnwick
