/*
 * Turns an http or https URL into an UpstreamAddress and opens an UpstreamConnection to it
 * asynchronously. open puts the new connection, the address, the limit, the callback and a
 * resolver into one shared Opening that every handler captures, so all of them live until the last
 * handler has run. A literal IP is connected directly; a name is resolved first and its endpoints
 * are tried in turn. After connecting, the delay on small writes is switched off. For TLS the
 * server name is set and the certificate is checked against the host, and the handshake runs
 * before done receives the connection.
 */
#include "server/upstream_connection.h"

#include "platform/url.h"

#include <openssl/ssl.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

namespace ovrana::server {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

namespace {

// Shared by every https connection; the system's trusted roots.
net::ssl::context& tls_client_context() {
  // Built once on first use and never deleted, so no destructor runs at exit.
  static net::ssl::context* context = [] {
    auto* c = new net::ssl::context(net::ssl::context::tls_client);
    c->set_default_verify_paths();
    c->set_verify_mode(net::ssl::verify_peer);
    return c;
  }();
  return *context;
}

std::string timeout_text(std::chrono::milliseconds limit) {
  // Rounded up to whole seconds: 1500 ms gives 2 s, and 1000 ms gives 1 s.
  return "no answer from the peer for " + std::to_string((limit.count() + 999) / 1000) + " s";
}

std::string failure_text(const beast::error_code& ec, std::chrono::milliseconds limit) {
  return ec == beast::error::timeout ? timeout_text(limit) : ec.message();
}

struct Opening {
  std::shared_ptr<UpstreamConnection> connection;
  UpstreamAddress address;
  std::chrono::milliseconds limit;
  UpstreamConnection::Opened done;
  net::ip::basic_resolver<tcp, UpstreamConnection::executor_type> resolver;
};

}  // namespace

std::optional<UpstreamAddress> upstream_address(std::string_view url_text) {
  const url::Parts parts = url::split(url_text);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  UpstreamAddress address;
  address.tls = parts.scheme == "https";
  address.host = url::host_of_netloc(parts.netloc);
  if (address.host.empty()) return std::nullopt;
  const auto at = parts.netloc.rfind('@');
  address.host_header = at == std::string::npos ? parts.netloc : parts.netloc.substr(at + 1);
  const int written_port = url::port(url_text);
  if (written_port > 65535) return std::nullopt;
  // A negative written_port means no port was written, so https falls back to 443 and http to 80.
  address.port = written_port >= 0 ? std::to_string(written_port) : (address.tls ? "443" : "80");
  address.target = parts.path.empty() ? "/" : parts.path;
  if (parts.has_query) address.target += "?" + parts.query;
  address.key = (address.tls ? "https://" : "http://") + address.host + ":" + address.port;
  return address;
}

UpstreamConnection::UpstreamConnection(executor_type executor, bool tls) : tcp_(executor) {
  if (tls) tls_ = std::make_unique<beast::ssl_stream<LimitedStream>>(executor, tls_client_context());
}

void UpstreamConnection::open(executor_type executor, const UpstreamAddress& address, std::chrono::milliseconds limit,
                              Opened done) {
  auto opening = std::make_shared<Opening>(Opening{std::make_shared<UpstreamConnection>(executor, address.tls), address,
                                                   limit, std::move(done), decltype(Opening::resolver)(executor)});
  auto fail = [opening](const std::string& error) { opening->done({.error = error}); };

  auto after_connect = [opening, fail](const beast::error_code& ec) {
    if (ec) return fail("connect " + opening->address.host_header + ": " + failure_text(ec, opening->limit));
    UpstreamConnection& connection = *opening->connection;
    // Without it a request still goes out, only later.
    beast::error_code ignored;
    // A failure to set the option is ignored.
    connection.tcp().socket().set_option(tcp::no_delay(true), ignored);
    if (!connection.tls_) return opening->done({.value = opening->connection});
    auto& tls = *connection.tls_;
    // Sends the host as the TLS server name, which a server holding several names on one address
    // uses to pick its certificate.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), opening->address.host.c_str())) {
      return fail("TLS: cannot set the server name");
    }
    tls.set_verify_callback(net::ssl::host_name_verification(opening->address.host));
    tls.async_handshake(net::ssl::stream_base::client, [opening, fail](const beast::error_code& e) {
      if (e) return fail("TLS handshake: " + failure_text(e, opening->limit));
      opening->done({.value = opening->connection});
    });
  };

  // A numeric address needs no resolver, which would wait on a thread of its own.
  beast::error_code literal_error;
  const auto literal = net::ip::make_address(opening->address.host, literal_error);
  // Set before the first wait, so the connect and the handshake are limited as well.
  opening->connection->tcp().limit_each_wait(limit);
  if (!literal_error) {
    // The port text that upstream_address produces is decimal and at most 65535, so it fits the
    // cast.
    const tcp::endpoint endpoint(literal, static_cast<unsigned short>(std::stoi(opening->address.port)));
    opening->connection->tcp().async_connect(endpoint, after_connect);
    return;
  }
  opening->resolver.async_resolve(
      opening->address.host, opening->address.port,
      [opening, fail, after_connect](const beast::error_code& ec, const tcp::resolver::results_type& endpoints) {
        // Resolve errors pass ec.message() through as it is, without the timeout wording.
        if (ec) return fail("resolve " + opening->address.host + ": " + ec.message());
        // The ranged connect tries the resolved endpoints in order until one accepts; the endpoint
        // it reports is dropped.
        opening->connection->tcp().async_connect(
            endpoints, [after_connect](const beast::error_code& e, const tcp::endpoint&) { after_connect(e); });
      });
}

}  // namespace ovrana::server
