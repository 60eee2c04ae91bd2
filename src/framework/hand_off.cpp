/*
 * Spaces out hand-offs that no gesture started, and separately rebuilds a mailto: query without
 * the parameters that would attach a local file.
 */
#include "framework/hand_off.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace fw {
namespace {

// A parameter name as a mail client compares it: percent-decoded, in lower case.
std::string comparable_name(std::string_view name) {
  std::string out = url::percent_decode(name);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool names_a_local_file(std::string_view parameter) {
  const std::string name = comparable_name(parameter.substr(0, parameter.find('=')));
  return name == "attach" || name == "attachment";
}

}  // namespace

bool HandOffGate::admit(bool user_gesture) {
  if (user_gesture) return true;
  const Clock::time_point now = now_();
  // A refusal leaves last_unasked_ alone, so retrying does not prolong the wait: after a pass at 0
  // ms, calls at 1000 and 2900 are refused and one at 3000 passes.
  if (last_unasked_ && now - *last_unasked_ < kUnaskedInterval) return false;
  last_unasked_ = now;
  return true;
}

url::Url without_mail_attachments(const url::Url& address) {
  if (address.scheme() != "mailto" || !address.has_query()) return address;
  const std::string query = address.query();
  std::string kept;
  bool dropped = false;
  std::size_t start = 0;
  // The last parameter ends at query.size(), so start becomes size + 1 and the loop stops.
  // "cc=a&Attach=b&bcc=c" leaves "cc=a&bcc=c".
  while (start <= query.size()) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view parameter = std::string_view(query).substr(start, end - start);
    if (names_a_local_file(parameter)) {
      dropped = true;
    } else if (!parameter.empty()) {
      if (!kept.empty()) kept += '&';
      kept += parameter;
    }
    start = end + 1;
  }
  // With nothing dropped, the original goes back unrebuilt, empty parameters included.
  if (!dropped) return address;
  return url::with_query(address,
                         kept.empty() ? std::nullopt : std::optional<std::string_view>(kept));
}

}  // namespace fw
