// The offline decisions name GLib's error domains and codes without GLib's
// headers; these must be GLib's own.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "shell/webview/offline.hpp"

namespace orvanel::shell::webview {
namespace {

TEST(OfflineErrors, DomainsAndCodesAreGlibsOwn) {
  // An error domain is a GQuark, an integer handed out at run time, so the comparison goes through
  // its name.
  EXPECT_EQ(kResolverErrorDomain, g_quark_to_string(G_RESOLVER_ERROR));
  EXPECT_EQ(kIoErrorDomain, g_quark_to_string(G_IO_ERROR));
  EXPECT_EQ(kTlsErrorDomain, g_quark_to_string(G_TLS_ERROR));
  struct Case {
    int ours;
    int glibs;
  } cases[] = {
      {io_error::kTimedOut, G_IO_ERROR_TIMED_OUT},
      {io_error::kHostNotFound, G_IO_ERROR_HOST_NOT_FOUND},
      {io_error::kHostUnreachable, G_IO_ERROR_HOST_UNREACHABLE},
      {io_error::kNetworkUnreachable, G_IO_ERROR_NETWORK_UNREACHABLE},
      {io_error::kConnectionRefused, G_IO_ERROR_CONNECTION_REFUSED},
      {io_error::kProxyFailed, G_IO_ERROR_PROXY_FAILED},
      {io_error::kConnectionClosed, G_IO_ERROR_CONNECTION_CLOSED},
      {io_error::kNotConnected, G_IO_ERROR_NOT_CONNECTED},
      {tls_error::kUnavailable, G_TLS_ERROR_UNAVAILABLE},
  };
  // The constants are separate numbers, and this comparison is what ties each to GLib's enum.
  for (const auto& c : cases) EXPECT_EQ(c.ours, c.glibs);
  // A cancelled operation shares the I/O domain with the failures above and still must not count
  // as one, so the domain alone cannot decide.
  EXPECT_FALSE(is_network_failure(kIoErrorDomain, G_IO_ERROR_CANCELLED));
}

}  // namespace
}  // namespace orvanel::shell::webview
