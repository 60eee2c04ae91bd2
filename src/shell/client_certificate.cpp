#include "shell/client_certificate.h"

#include <memory>
#include <optional>

#include "base/files.h"
#include "framework/settings_file.h"
#include "shell/app_state.h"
#include "shell/keep_running.h"
#include "shell/server_pages.h"
#include "url/url.h"

namespace tarnwick {
namespace {

// One person's choice for one server, from the first dialog to the answer.
struct Choice : std::enable_shared_from_this<Choice> {
  std::weak_ptr<fw::AppCore> app;
  std::shared_ptr<ClientCertificateState> state;
  fw::ClientCertificates* platform = nullptr;
  std::string host;
  std::uint16_t port = 0;
  std::string key;

  // Gives `identity` to every request waiting for this server.
  void finish(std::optional<fw::ClientIdentity> identity) {
    auto answers = std::move(state->waiting[key]);
    state->waiting.erase(key);
    for (auto& answer : answers) answer(identity);
  }

  std::optional<fw::SettingsFile> kept_file() const {
    auto handle = fw::AppHandle::from_weak(app);
    if (!handle) return std::nullopt;
    return fw::SettingsFile(*handle, client_certificate_file_name(host, port));
  }

  // The passphrase opened the file: it is kept for this launch, in the secret store, and the
  // file beside the other settings when it is new.
  void accept(fw::ClientIdentity identity, bool newly_chosen) {
    if (newly_chosen) {
      auto file = kept_file();
      // Not kept means asked again next launch; this launch goes on with it either way.
      if (file) (void)file->write(identity.pkcs12, 0600);
    }
    state->passphrases[key] = identity.passphrase;
    platform->store_secret(key, "Client certificate passphrase for " + key, identity.passphrase);
    finish(std::move(identity));
  }

  // A dialog is coming: a window started unseen shows, so the dialog has the window it
  // belongs to in front of the person.
  void show_window() const {
    if (auto handle = fw::AppHandle::from_weak(app)) show_if_started_in_background(*handle);
  }

  void ask_passphrase(std::string pkcs12, std::string name, bool newly_chosen, bool wrong_before) {
    show_window();
    const std::string prompt =
        (wrong_before ? "That passphrase does not open the certificate. " : std::string()) +
        "Enter the passphrase of " + name + " for " + key + ".";
    platform->ask_passphrase(prompt, [self = shared_from_this(), pkcs12 = std::move(pkcs12), name,
                                      newly_chosen](std::optional<std::string> passphrase) mutable {
      if (!passphrase) return self->finish(std::nullopt);
      fw::ClientIdentity identity{std::move(pkcs12), std::move(*passphrase), nullptr};
      switch (self->platform->open(identity)) {
        case fw::IdentityCheck::kOpens:
          return self->accept(std::move(identity), newly_chosen);
        case fw::IdentityCheck::kWrongPassphrase:
          return self->ask_passphrase(std::move(identity.pkcs12), name, newly_chosen, true);
        case fw::IdentityCheck::kUnreadable:
          return self->finish(std::nullopt);
      }
    });
  }

  // A file with an empty passphrase needs no dialog.
  void unlock(std::string pkcs12, std::string name, bool newly_chosen) {
    fw::ClientIdentity bare{pkcs12, "", nullptr};
    if (platform->open(bare) == fw::IdentityCheck::kOpens)
      return accept(std::move(bare), newly_chosen);
    ask_passphrase(std::move(pkcs12), std::move(name), newly_chosen, false);
  }

  void choose_new() {
    show_window();
    platform->choose_file("Client Certificate for " + key,
                          [self = shared_from_this()](std::optional<std::filesystem::path> path) {
                            if (!path) return self->finish(std::nullopt);
                            auto bytes = base::read_file(*path);
                            if (!bytes) return self->finish(std::nullopt);
                            self->unlock(std::move(*bytes), path->filename().string(), true);
                          });
  }

  void use_kept(std::string pkcs12) {
    if (auto it = state->passphrases.find(key); it != state->passphrases.end()) {
      fw::ClientIdentity identity{pkcs12, it->second, nullptr};
      if (platform->open(identity) == fw::IdentityCheck::kOpens) return finish(std::move(identity));
    }
    platform->lookup_secret(
        key, [self = shared_from_this(), pkcs12](std::optional<std::string> secret) mutable {
          if (secret) {
            fw::ClientIdentity identity{pkcs12, std::move(*secret), nullptr};
            if (self->platform->open(identity) == fw::IdentityCheck::kOpens) {
              self->state->passphrases[self->key] = identity.passphrase;
              return self->finish(std::move(identity));
            }
          }
          self->unlock(std::move(pkcs12), "the kept certificate", false);
        });
  }
};

}  // namespace

std::string client_certificate_file_name(const std::string& host, std::uint16_t port) {
  // Host names and addresses only; anything else (the colons of IPv6) cannot reach a path.
  std::string safe;
  for (char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-';
    safe += plain ? c : '_';
  }
  if (safe.empty() || safe.front() == '.') safe.insert(safe.begin(), '_');
  return "client-certificate-" + safe + "-" + std::to_string(port) + ".p12";
}

void answer_client_certificate(const fw::AppHandle& app,
                               const fw::ClientCertificateRequest& request,
                               fw::ClientCertificateAnswer answer) {
  auto state = app.state<ClientCertificateState>();
  auto platform = app.client_certificates();
  if (!state || !platform) return answer(std::nullopt);
  const std::string key = url::host_and_port(request.host, request.port);
  auto& waiting = state->waiting[key];
  waiting.push_back(std::move(answer));
  if (waiting.size() > 1) return;  // the person is choosing already

  auto choice = std::make_shared<Choice>();
  choice->app = app.weak();
  choice->state = state;
  choice->platform = *platform;
  choice->host = request.host;
  choice->port = request.port;
  choice->key = key;
  auto kept =
      fw::SettingsFile(app, client_certificate_file_name(request.host, request.port)).read();
  if (kept)
    choice->use_kept(std::move(*kept));
  else
    choice->choose_new();
}

void forget_client_certificate_of(const fw::AppHandle& app, const std::string& host,
                                  std::uint16_t port) {
  // Whatever of it is not there is already forgotten.
  (void)fw::SettingsFile(app, client_certificate_file_name(host, port)).remove();
  const std::string key = url::host_and_port(host, port);
  if (auto state = app.state<ClientCertificateState>()) state->passphrases.erase(key);
  if (auto platform = app.client_certificates()) (*platform)->clear_secret(key);
}

void forget_client_certificate(const fw::AppHandle& app) {
  auto server = app.state<AppState>()->server_url->get();
  if (!server) return;
  auto port = server->effective_port();
  if (!port) return;
  forget_client_certificate_of(app, server->bare_hostname(), *port);
  // Said on the page shown, whose server it was; a window without toasts has nowhere to say
  // so, and the menu item did its work either way.
  if (auto window = shown_page(app)) (void)window->show_toast("Client certificate forgotten");
}

}  // namespace tarnwick
