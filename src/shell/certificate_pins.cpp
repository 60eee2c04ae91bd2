/*
 * Converts certificate pins between a list in memory and a JSON file, and looks them up by host
 * and port. Both loading and changing the list go through replace_certificate_pin, which keeps one
 * pin for each host and port. Nothing is shared here: callers own the list and save it themselves.
 */
#include "shell/certificate_pins.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/settings_file.h"

namespace tarnwick {
namespace {

// Host, port, fingerprint and certificate are required. The subject, issuer and dates may be
// missing and are then left empty.
std::optional<CertificatePin> pin_from_json(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto port = entry.find("port");
  // Negative, fractional and quoted ports are refused. The range is tested before the cast to 16
  // bits, which would otherwise turn 65537 into port 1.
  if (port == entry.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
      port->get<std::uint64_t>() > 65535)
    return std::nullopt;
  auto host = text("host"), sha256 = text("sha256"), pem = text("certificate");
  if (!host || host->empty() || !sha256 || sha256->empty() || !pem || pem->empty())
    return std::nullopt;
  CertificatePin pin;
  pin.host = *host;
  pin.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  pin.sha256 = *sha256;
  pin.subject = text("subject").value_or("");
  pin.issuer = text("issuer").value_or("");
  pin.not_before = text("valid_from").value_or("");
  pin.not_after = text("valid_until").value_or("");
  pin.pem = *pem;
  return pin;
}

}  // namespace

CertificatePins load_certificate_pins(const std::filesystem::path& file) {
  CertificatePins pins;
  auto text = fw::SettingsFile(file).read();
  if (!text) return pins;
  // With exceptions off, damaged text gives a discarded value, which is not an object and so fails
  // the next test.
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object() || !doc.contains("certificates") || !doc["certificates"].is_array())
    return pins;
  // When two entries name the same host and port, the later one in the file wins.
  for (const auto& entry : doc["certificates"])
    if (auto pin = pin_from_json(entry)) replace_certificate_pin(pins, std::move(*pin));
  return pins;
}

std::string certificate_pins_contents(const CertificatePins& pins) {
  nlohmann::ordered_json doc;
  // Not read back by load_certificate_pins. The keys written below must match those in
  // pin_from_json.
  doc["comment"] =
      "Certificates trusted for one server each, although the system does not trust them.";
  doc["certificates"] = nlohmann::ordered_json::array();
  for (const auto& pin : pins) {
    // Ordered as a person reads them; the certificate itself comes last.
    nlohmann::ordered_json entry;
    entry["host"] = pin.host;
    entry["port"] = pin.port;
    entry["sha256"] = pin.sha256;
    entry["subject"] = pin.subject;
    entry["issuer"] = pin.issuer;
    entry["valid_from"] = pin.not_before;
    entry["valid_until"] = pin.not_after;
    entry["certificate"] = pin.pem;
    doc["certificates"].push_back(std::move(entry));
  }
  return doc.dump(2) + "\n";
}

const CertificatePin* find_certificate_pin(const CertificatePins& pins, std::string_view host,
                                           std::uint16_t port) {
  // An exact, case-sensitive comparison, so `host` must be in the same serialised form as the
  // stored one.
  auto it = std::find_if(pins.begin(), pins.end(),
                         [&](const CertificatePin& p) { return p.host == host && p.port == port; });
  // The pointer refers into `pins` and is valid only until that list is changed or destroyed.
  return it == pins.end() ? nullptr : &*it;
}

// `pin` is taken by value, so erasing cannot destroy it even when the caller passes an element of
// the list. The new pin goes to the end.
void replace_certificate_pin(CertificatePins& pins, CertificatePin pin) {
  std::erase_if(pins,
                [&](const CertificatePin& p) { return p.host == pin.host && p.port == pin.port; });
  pins.push_back(std::move(pin));
}

base::Status save_certificate_pins(const std::filesystem::path& file, const CertificatePins& pins) {
  return fw::SettingsFile(file).write(certificate_pins_contents(pins));
}

}  // namespace tarnwick
