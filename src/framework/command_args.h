// What command bodies share: reading their string arguments, and settling a call with the
// outcome of an operation.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "framework/command.h"

namespace fw {

// Reads the string member `key` of the call's argument object. When it is missing or not a
// string the call is rejected with a text that names the argument and the command, and the
// caller runs nothing more of its body.
inline std::optional<std::string> string_arg(const Invocation& call, const char* key,
                                             const Responder& reply) {
  if (!call.args.is_object() || !call.args.contains(key)) {
    reply.reject("invalid args `" + std::string(key) + "` for command `" + call.command +
                 "`: missing required key " + key);
    return std::nullopt;
  }
  const Json& value = call.args[key];
  if (!value.is_string()) {
    reply.reject("invalid args `" + std::string(key) + "` for command `" + call.command +
                 "`: expected a string, found " + value.type_name());
    return std::nullopt;
  }
  return value.get<std::string>();
}

// Resolves with null on success, rejects with the failure's text otherwise.
inline void settle(const Responder& reply, const base::Status& status) {
  if (status)
    reply.resolve(nullptr);
  else
    reply.reject(status.error());
}

}  // namespace fw
