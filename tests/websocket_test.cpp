/*
 * Drives the WebSocket client against a separately started development service that knows a fixed
 * agent token. Each test connects a Client and usually authenticates. It then uses the service's
 * /dev/ HTTP endpoints to push frames or close agents, and checks what receive reports. The tests
 * cover reads kept across timeouts, closing versus binary frames, the wording of connect failures,
 * and certificate and host-name checks over wss.
 */
#include "platform/websocket.h"

#include "devservice_process.h"
#include "loopback_listener.h"
#include "test_certificate.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace ovrana::websocket {
namespace {

using namespace std::chrono_literals;
using testing::DevService;
using ::testing::HasSubstr;

// The service is started with this token and authenticate sends it, so all that matters is that
// the two match.
const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

// The host can be swapped so that a wss test can ask for a name the certificate does not carry.
std::string agent_url(const DevService& service, const std::string& scheme = "ws",
                      const std::string& host = "127.0.0.1") {
  return scheme + "://" + host + ":" + std::to_string(service.port()) + "/ws/agent";
}

// Connects and authenticates, so the service counts the client as its agent.
void authenticate(Client& client, const std::string& url) {
  // A failed ASSERT here only returns from this helper, so the calling test is marked failed but
  // keeps running.
  ASSERT_EQ(client.connect(url, 5s).error, "");
  ASSERT_EQ(client.send_text(R"({"type":"auth","agent_token":")" + kToken + R"("})", 5s).error, "");
  const Received answer = client.receive(5s);
  ASSERT_EQ(answer.status, ReceiveStatus::message) << answer.error;
  ASSERT_EQ(answer.text, R"({"type":"auth_ok"})");
}

// A loopback port that accepts connections (the kernel completes them) but
// never answers anything.
using SilentListener = testing::LoopbackListener;

TEST(WebSocketClient, TimedOutReceiveKeepsTheReadSoTheNextMessageArrivesWhole) {
  DevService service({"--agent-token", kToken});
  Client client;
  authenticate(client, agent_url(service));
  // Two receives time out before anything is sent. The next message must still arrive complete, so
  // a timed-out read must not drop or misalign the bytes it has buffered.
  EXPECT_EQ(client.receive(100ms).status, ReceiveStatus::timed_out);
  EXPECT_EQ(client.receive(100ms).status, ReceiveStatus::timed_out);
  // 3 * 1024 * 1024 = 3,145,728 bytes, pushed by the service through its /dev/send_frame endpoint.
  const std::string big(3 * 1024 * 1024, 'x');
  service.call("POST", "/dev/send_frame", {{"text", big}});
  const Received got = client.receive(10s);
  ASSERT_EQ(got.status, ReceiveStatus::message) << got.error;
  EXPECT_EQ(got.text, big);
  // The link still carries both ways.
  ASSERT_EQ(client.send_text(R"({"type":"ping"})", 5s).error, "");
  EXPECT_EQ(client.receive(5s).text, R"({"type":"pong"})");
}

TEST(WebSocketClient, ClosingFrameAndRefusalsAreToldApart) {
  DevService service({"--agent-token", kToken});
  Client closed_by_peer;
  authenticate(closed_by_peer, agent_url(service));
  service.call("POST", "/dev/close_agents");
  // After the service closes its agents, the first receive reports the closing frame. Later reads
  // are errors, not a second close.
  EXPECT_EQ(closed_by_peer.receive(5s).status, ReceiveStatus::closed);
  EXPECT_EQ(closed_by_peer.receive(100ms).status, ReceiveStatus::error) << "nothing more after the end";

  Client binary;
  authenticate(binary, agent_url(service));
  // This client does not accept binary frames, so receive turns one into an error that names it.
  service.call("POST", "/dev/send_frame", {{"binary", "{}"}});
  const Received got = binary.receive(5s);
  EXPECT_EQ(got.status, ReceiveStatus::error);
  EXPECT_EQ(got.error, "binary frame received");
}

TEST(WebSocketClient, ConnectFailuresNameTheirCause) {
  DevService service({"--agent-token", kToken});
  SilentListener silent;
  struct Case {
    std::string url;
    std::string error_part;
  };
  // In order: a free port with no listener, a non-WebSocket scheme, a path the service does not
  // upgrade, a listener that never answers (caught by the 500 ms limit), and a URL without a host.
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:" + std::to_string(testing::free_port()) + "/ws/agent", "connect 127.0.0.1:"},
      {"http://127.0.0.1:" + std::to_string(service.port()) + "/ws/agent", "unsupported scheme"},
      {"ws://127.0.0.1:" + std::to_string(service.port()) + "/not-a-socket", "WebSocket handshake"},
      {"ws://127.0.0.1:" + std::to_string(silent.port()) + "/ws/agent", "timed out"},
      {"ws:///ws/agent", "no host"},
  };
  for (const auto& c : cases) {
    Client client;
    const Status connected = client.connect(c.url, 500ms);
    EXPECT_FALSE(connected.ok) << c.url;
    EXPECT_THAT(connected.error, HasSubstr(c.error_part)) << c.url;
    // A client whose connect failed has no link, so receive errors at once instead of waiting.
    EXPECT_EQ(client.receive(10ms).status, ReceiveStatus::error);
  }
}

TEST(WebSocketClient, WssVerifiesTheCertificateAndItsHostName) {
  testing::TempDir folder;
  const auto served = testing::make_certificate(folder.path() / "served", "DNS:localhost");
  const auto other = testing::make_certificate(folder.path() / "other", "DNS:localhost");
  DevService service({"--agent-token", kToken, "--tls-cert", served.cert.string(), "--tls-key", served.key.string()},
                     served.cert.string());
  struct Case {
    const char* what;
    std::string trust;  // SSL_CERT_FILE
    std::string host;
    std::string error_part;  // empty: the link comes up
  };
  const std::vector<Case> cases = {
      {"trusted, right name", served.cert.string(), "localhost", ""},
      {"trusted, name not in the certificate", served.cert.string(), "127.0.0.1", "TLS handshake"},
      {"not trusted", other.cert.string(), "localhost", "TLS handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv("SSL_CERT_FILE", c.trust.c_str(), 1);
    Client client;
    if (c.error_part.empty()) {
      authenticate(client, agent_url(service, "wss", c.host));
    } else {
      const Status connected = client.connect(agent_url(service, "wss", c.host), 5s);
      EXPECT_FALSE(connected.ok);
      EXPECT_THAT(connected.error, HasSubstr(c.error_part));
    }
  }
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace ovrana::websocket
