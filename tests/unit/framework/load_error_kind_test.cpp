// The words the error page is given for a failed load: each kind of failure the engine or the
// network stack reports names what the person can do about it, and failures that are not the
// server's (the person went elsewhere, a policy or a download took the load) show no page.
#include <gtest/gtest.h>

#include "framework/webkit/web_engine.h"

namespace {

TEST(LoadErrorKind, EachFailureHasItsKind) {
  struct Case {
    const char* name;
    GQuark domain;
    int code;
    const char* kind;
  };
  const Case cases[] = {
      {"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused"},
      {"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "timeout"},
      {"no such host (GIO)", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, "not-found"},
      {"no such host (resolver)", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, "not-found"},
      {"network unreachable", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, "unreachable"},
      {"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, "unreachable"},
      {"connection closed", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "reset"},
      {"not connected", G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "reset"},
      {"handshake failed", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, "tls"},
      {"some other I/O error", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "other"},
      {"an engine error of another kind", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED,
       "other"},
      // Not the server's: no error page.
      {"cancelled by the engine", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, ""},
      {"cancelled (GIO)", G_IO_ERROR, G_IO_ERROR_CANCELLED, ""},
      {"refused by the policy", WEBKIT_POLICY_ERROR,
       WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, ""},
      {"became a download", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GError* error = g_error_new_literal(c.domain, c.code, "message");
    EXPECT_EQ(fw::webkit::load_error_kind(error), c.kind);
    g_error_free(error);
  }
}

}  // namespace
