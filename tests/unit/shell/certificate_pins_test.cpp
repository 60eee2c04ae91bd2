// The file of trusted certificates: what is written reads back the same, one pin per host
// and port, and a damaged file or entry costs no more than itself.
#include <gtest/gtest.h>

#include "base/files.h"
#include "shell/certificate_pins.h"
#include "shell_fixture.h"

namespace {

using tarnwick::CertificatePin;
using tarnwick::CertificatePins;

// Checks saving, loading, replacing and finding certificate pins. This helper builds a pin in
// which only host, port and fingerprint vary, so those are what tell the tests' pins apart. One
// test sends pins through a file and back, one works on a list in memory, and one loads files with
// faults in them and counts what survives.
CertificatePin pin(std::string host, std::uint16_t port, std::string sha256) {
  return {std::move(host),
          port,
          std::move(sha256),
          "CN=home",
          "CN=home",
          "2026-01-01T00:00:00Z",
          "2027-01-01T00:00:00Z",
          "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"};
}

TEST(CertificatePins, WhatIsSavedReadsBackAndIsReadableByAPerson) {
  shell_test::TempDir dir;
  const auto file = dir.path() / "settings" / "trusted-certificates.json";
  const CertificatePins pins = {pin("192.168.1.20", 8443, "AA:BB"), pin("home.lan", 443, "CC:DD")};
  ASSERT_TRUE(tarnwick::save_certificate_pins(file, pins));
  EXPECT_EQ(tarnwick::load_certificate_pins(file), pins);
  // One member per line, the fingerprint spelled out next to its host and port.
  const std::string text = shell_test::read_file(file);
  // The six spaces are three levels of two-space indent: the outer object, the list and the entry.
  EXPECT_NE(text.find("\n      \"host\": \"192.168.1.20\",\n      \"port\": 8443,\n      "
                      "\"sha256\": \"AA:BB\""),
            std::string::npos)
      << text;
}

TEST(CertificatePins, OnePinPerHostAndPort) {
  CertificatePins pins = {pin("home.lan", 443, "AA"), pin("home.lan", 8443, "BB")};
  // A pin for home.lan:443 exists already, so "CC" takes the place of "AA" and the size stays 2;
  // the pin for port 8443 is left alone.
  tarnwick::replace_certificate_pin(pins, pin("home.lan", 443, "CC"));
  ASSERT_EQ(pins.size(), 2u);
  // Stops the test before the next line would dereference a null result.
  ASSERT_NE(tarnwick::find_certificate_pin(pins, "home.lan", 443), nullptr);
  EXPECT_EQ(tarnwick::find_certificate_pin(pins, "home.lan", 443)->sha256, "CC");
  EXPECT_EQ(tarnwick::find_certificate_pin(pins, "home.lan", 8443)->sha256, "BB");
  // Both parts of the key must match: a known host on another port finds nothing, nor does another
  // host on a known port.
  EXPECT_EQ(tarnwick::find_certificate_pin(pins, "home.lan", 9443), nullptr);
  EXPECT_EQ(tarnwick::find_certificate_pin(pins, "other.lan", 443), nullptr);
}

TEST(CertificatePins, DamageCostsOnlyWhatIsDamaged) {
  shell_test::TempDir dir;
  const auto file = dir.path() / "trusted-certificates.json";
  // A null text means that no file is written for the case.
  struct Case {
    const char* name;
    const char* text;
    size_t pins;
  };
  // In the last case only "a" counts. The others have a port given as a string, a port above
  // 65535, no fingerprint, an empty host, no certificate, or are not an object at all.
  const Case cases[] = {
      {"missing file", nullptr, 0},
      {"not JSON", "{\"certificates\": [", 0},
      {"not an object", "[]", 0},
      {"no list", R"({"certificates": {}})", 0},
      {"bad entries skipped",
       R"({"certificates": [
            {"host": "a", "port": 443, "sha256": "AA", "certificate": "PEM"},
            {"host": "b", "port": "443", "sha256": "BB", "certificate": "PEM"},
            {"host": "c", "port": 70000, "sha256": "CC", "certificate": "PEM"},
            {"host": "d", "port": 443, "certificate": "PEM"},
            {"host": "", "port": 443, "sha256": "EE", "certificate": "PEM"},
            {"host": "f", "port": 443, "sha256": "FF"},
            "g"]})",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file; when there is none, remove just returns false.
    std::filesystem::remove(file);
    if (c.text) {
      ASSERT_TRUE(base::write_file_atomically(file, c.text));
    }
    EXPECT_EQ(tarnwick::load_certificate_pins(file).size(), c.pins);
  }
}

}  // namespace
