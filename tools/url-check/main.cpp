// url-check: parses URLs given as JSON Lines on stdin and prints what the URL module makes of
// them, one JSON line per input line. Useful to run a conformance suite against the parser.
//
//   in:  {"input": "../x", "base": "http://example.com/a/b"}     ("base" may be null or missing)
//   out: {"href": "http://example.com/x", "origin": ..., "protocol": ..., ..., "hash": ""}
//        {"failure": true}                   when the input (or the base) does not parse
//        {"error": "..."}                    when the line is not such an object
#include <cctype>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using Json = nlohmann::ordered_json;

bool is_hex4(const std::string& s, std::size_t at) {
  if (at + 4 > s.size()) return false;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// JSON can spell lone UTF-16 surrogates ("\ud800"), which are not Unicode scalar values. A
// JavaScript caller would hand them to the URL parser as U+FFFD, so rewrite them that way instead
// of rejecting the line.
std::string replace_lone_surrogate_escapes(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out.push_back(line[i]);
      continue;
    }
    if (line[i + 1] != 'u' || !is_hex4(line, i + 2)) {
      out.append(line, i, 2);  // any other escape, "\\" included, is kept as it is
      ++i;
      continue;
    }
    const unsigned unit = std::stoul(line.substr(i + 2, 4), nullptr, 16);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high && i + 12 <= line.size() && line[i + 6] == '\\' && line[i + 7] == 'u' &&
        is_hex4(line, i + 8)) {
      const unsigned next = std::stoul(line.substr(i + 8, 4), nullptr, 16);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(line, i, 12);  // a proper pair
        i += 11;
        continue;
      }
    }
    if (high || low) {
      out.append("\\uFFFD");
    } else {
      out.append(line, i, 6);
    }
    i += 5;
  }
  return out;
}

Json check(const Json& request) {
  if (!request.is_object()) return {{"error", "expected a JSON object"}};
  const auto input = request.find("input");
  if (input == request.end() || !input->is_string()) {
    return {{"error", "\"input\" must be a string"}};
  }
  std::optional<url::Url> base;
  if (const auto b = request.find("base"); b != request.end() && !b->is_null()) {
    if (!b->is_string()) return {{"error", "\"base\" must be a string or null"}};
    auto parsed_base = url::parse(b->get_ref<const std::string&>());
    if (!parsed_base) return {{"failure", true}};
    base = std::move(*parsed_base);
  }
  const auto parsed = url::parse(input->get_ref<const std::string&>(), base ? &*base : nullptr);
  if (!parsed) return {{"failure", true}};
  const url::Url& u = *parsed;
  return {
      {"href", u.href()},         {"origin", u.origin()},     {"protocol", u.protocol()},
      {"username", u.username()}, {"password", u.password()}, {"host", u.host()},
      {"hostname", u.hostname()}, {"port", u.port()},         {"pathname", u.pathname()},
      {"search", u.search()},     {"hash", u.hash()},
  };
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    Json result;
    auto request = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded()) {
      request = Json::parse(replace_lone_surrogate_escapes(line), nullptr, false);
    }
    if (request.is_discarded()) {
      result = {{"error", "not valid JSON"}};
    } else {
      result = check(request);
    }
    // Our outputs are ASCII except for error texts; replace anything that is not UTF-8.
    std::cout << result.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
  return 0;
}
