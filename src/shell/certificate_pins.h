// Certificates the person chose to trust although the system does not: one per host and
// port, kept in a small human-readable file in the settings folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarnwick {

inline constexpr std::string_view kCertificatePinsFileName = "trusted-certificates.json";

struct CertificatePin {
  std::string host;  // as the URL parser serialises it
  std::uint16_t port = 0;
  std::string sha256;  // upper-case hex pairs joined by ':'
  std::string subject;
  std::string issuer;
  std::string not_before;
  std::string not_after;
  std::string pem;
  bool operator==(const CertificatePin&) const = default;
};

using CertificatePins = std::vector<CertificatePin>;

// Every well-formed pin of the file; a missing or damaged file gives none, and a damaged
// entry is skipped, so one bad line never loses the others.
CertificatePins load_certificate_pins(const std::filesystem::path& file);

// The file's text: indented JSON, one object per pin, readable and editable by hand.
std::string certificate_pins_contents(const CertificatePins& pins);

const CertificatePin* find_certificate_pin(const CertificatePins& pins, std::string_view host,
                                           std::uint16_t port);

// Puts `pin` in place of any pin for its host and port.
void replace_certificate_pin(CertificatePins& pins, CertificatePin pin);

// Writes the pins atomically, creating the folder first.
base::Status save_certificate_pins(const std::filesystem::path& file, const CertificatePins& pins);

}  // namespace tarnwick
