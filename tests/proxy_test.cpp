/*
 * Tests the local proxy that forwards page requests to the remote service named in the ovrana_url
 * setting. The pure rules are called directly: building remote URLs, rewriting Location and
 * Set-Cookie, and detecting streams. The other tests send real requests through LocalServerEnv,
 * either to a DevService process or to scripted raw upstreams, and compare what the page gets with
 * what the upstream saw. Broken, oversized, undecodable or protocol-switching answers must become
 * a 500 or a 502 with a JSON or text error, never a partial page. Stalled or abandoned streams
 * must be cut. Gzip and deflate decoding is also driven directly through BodyDecoder.
 */
#include "devservice_process.h"
#include "local_server_env.h"
#include "loopback_listener.h"
#include "page_server.h"
#include "platform/ascii_text.h"
#include "raw_http.h"
#include "scripted_upstream.h"
#include "server/body_decoder.h"
#include "server/proxy_rules.h"
#include "stdout_capture.h"
#include "test_certificate.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <future>
#include <map>

namespace ovrana::testing {
namespace {

TEST(ProxyRules, RemoteUrlAndOrigin) {
  TempDir dir;
  config::Config cfg(dir.path());
  struct Case {
    Json setting;
    const char* base;
    const char* origin;
  };
  for (const Case& c :
       {Case{" https://svc.example/chat/ ", "https://svc.example", "https://svc.example"},
        Case{"https://svc.example:8443/app//", "https://svc.example:8443/app", "https://svc.example:8443"},
        Case{"", config::DEFAULT_OVRANA_URL, config::DEFAULT_OVRANA_URL},
        Case{nullptr, config::DEFAULT_OVRANA_URL, config::DEFAULT_OVRANA_URL},
        Case{"svc.example", "svc.example", "svc.example"}}) {
    ASSERT_TRUE(cfg.set("ovrana_url", c.setting));
    EXPECT_EQ(server::detail::remote_base_url(cfg), c.base) << c.setting;
    EXPECT_EQ(server::remote_origin(server::detail::remote_base_url(cfg)), c.origin) << c.setting;
  }
  // An empty path still gets a single '/', so the remote request line always has a target.
  EXPECT_EQ(server::detail::build_remote_url("https://svc.example", ""), "https://svc.example/");
  // Leading slashes collapse to one. A space, ?, # and a bare % are percent-encoded because the
  // whole argument is taken as path, with no query or fragment.
  EXPECT_EQ(server::detail::build_remote_url("https://svc.example/", "//a b/c?d#e%"),
            "https://svc.example/a%20b/c%3Fd%23e%25");
  // The page's own escapes stay as they came; a broken one is escaped.
  EXPECT_EQ(server::detail::build_remote_url("https://svc.example", "/a%2Fb/%2e%2E/%zz%4"),
            "https://svc.example/a%2Fb/%2e%2E/%25zz%254");
}

// A URL on the service's host and port, in either scheme and any letter case, becomes a local path
// with its query and fragment kept. Another port or host stays absolute, and a blank value gives
// an empty string.
TEST(ProxyRules, LocationRewrite) {
  const std::string base = "https://svc.example:8443";
  struct Case {
    const char* in;
    const char* out;
  };
  // Slashes or backslashes right after the service's own host collapse to one slash. A
  // scheme-relative URL that already names another host is passed on untouched.
  for (const Case& c : {Case{"https://svc.example:8443/login?next=%2Fchat#x", "/login?next=%2Fchat#x"},
                        Case{"http://SVC.example:8443", "/"}, Case{"//svc.example:8443/a", "/a"},
                        Case{"https://svc.example/other-port", "https://svc.example/other-port"},
                        Case{"https://elsewhere.example/x", "https://elsewhere.example/x"},
                        Case{"/relative?q=1", "/relative?q=1"}, Case{"  ", ""},
                        // The service's own address must not turn into a scheme-relative one to another host.
                        Case{"https://svc.example:8443//other.host/x", "/other.host/x"},
                        Case{"https://svc.example:8443/\\other.host/x?a=1", "/other.host/x?a=1"},
                        Case{"https://svc.example:8443/\\/", "/"}, Case{"//other.host/x", "//other.host/x"}}) {
    EXPECT_EQ(server::detail::rewrite_location(c.in, base), c.out) << c.in;
  }
}

// Domain and Secure attributes are removed in any letter case, and SameSite=None becomes
// SameSite=Lax. Attributes are rewritten as '; Name'. Secure=1 goes too, while SameSite=Nonesuch
// stays, so only the exact word None is swapped.
TEST(ProxyRules, SetCookieRewrite) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c :
       {Case{"s=1; Domain=svc.example; Path=/; Secure; HttpOnly; SameSite=None", "s=1; Path=/; HttpOnly; SameSite=Lax"},
        Case{"s=1;domain=.svc.example;secure;samesite=none", "s=1; SameSite=Lax"},
        Case{"s=1; Path=/; SameSite=Strict", "s=1; Path=/; SameSite=Strict"}, Case{"", ""},
        // Names that only start with a removed word stay whole.
        Case{"s=1; S; Secureecure; SecureFlag=1; Domainx=y", "s=1; S; Secureecure; SecureFlag=1; Domainx=y"},
        Case{"s=1; SameSite=Nonesuch; Secure=1", "s=1; SameSite=Nonesuch"}}) {
    EXPECT_EQ(server::detail::rewrite_set_cookie(c.in), c.out) << c.in;
  }
}

TEST(ProxyRules, StreamDetection) {
  struct Case {
    const char* path;
    const char* type;
    const char* accept;
    const char* query;
    const char* body;
    bool result;
  };
  // Any one signal makes a request a stream: one of certain paths, an event-stream or NDJSON
  // content type in any case, an event-stream Accept, a query value such as ' Yes ' after trimming
  // and case folding, or a JSON body whose stream key is true. The body match allows any case and
  // spacing and still works past a byte that is not UTF-8. 'api/chat' alone and a query of '2' are
  // not enough.
  for (const Case& c : {
           Case{"api/chat/completions", "application/json", "", "", "{}", true},
           Case{"v1/responses", "", "", "", "", true},
           Case{"api/chat", "", "", "", "", false},
           Case{"x/api/chat/y", "", "", "", "", true},
           Case{"x", "Text/Event-Stream; charset=utf-8", "", "", "", true},
           Case{"x", "application/x-ndjson", "", "", "", true},
           Case{"x", "", "text/event-stream", "", "", true},
           Case{"x", "", "", " Yes ", "", true},
           Case{"x", "", "", "2", "", false},
           Case{"x", "", "", "", "{\"Stream\" :\n TRUE}", true},
           Case{"x", "", "", "", "{\"stream\":\xff true}", true},
           Case{"x", "", "", "", "{\"stream\": false}", false},
           Case{"x", "text/html", "text/html", "", "", false},
       }) {
    EXPECT_EQ(server::detect_stream(c.path, c.type, c.accept, c.query, c.body).result, c.result)
        << c.path << " " << c.type << " " << c.body;
  }
}

// Fixture that starts one DevService per test and points the local server at its /chat path.
class Proxy : public ::testing::Test {
 protected:
  DevService service{{"--open-auth"}};
  LocalServerEnv env{service.base_url() + "/chat"};
};

TEST(ProxyStreaming, AnEventReachesThePageBeforeTheUpstreamSendsTheNext) {
  using namespace std::chrono_literals;
  StdoutCapture out;
  // Set by the page's callback once a whole event has arrived; the upstream's second piece is
  // gated on it.
  Event first_event_seen;
  // The rest of the stream waits until the page has the first event: a proxy that
  // held events back would leave that wait to run out.
  ScriptedUpstream upstream({{0ms,
                              "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
                              "Transfer-Encoding: chunked\r\n\r\nb\r\ndata: one\n\n\r\n"},
                             {0ms, "e\r\ndata: [DONE]\n\n\r\n0\r\n\r\n", &first_event_seen}});
  // This env points the proxy straight at the scripted upstream, with no DevService in between.
  LocalServerEnv env(upstream.url());
  http_client::Request r;
  r.method = "POST";
  r.url = env.url("/api/chat/completions");
  r.headers = {{"Content-Type", "application/json"}};
  // A stream request signalled only by its body, which the log line below reports as
  // body_stream=True.
  r.body = R"({"stream":true})";
  std::string body;
  const auto answer = http_client::perform_streaming(r, nullptr, [&](std::string_view piece) {
    body.append(piece);
    if (body.find("\n\n") != std::string::npos) first_event_seen.set();
    return true;
  });
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(body, "data: one\n\ndata: [DONE]\n\n");
  // every_gate_opened reports whether each gated piece was released by its event, not by its wait
  // running out.
  EXPECT_TRUE(upstream.every_gate_opened()) << "the first event reached the page only with the rest";
  EXPECT_EQ(answer.header("Transfer-Encoding"), "chunked");
  // A streamed answer has no Content-Length. X-Accel-Buffering: no asks buffering intermediaries
  // to pass chunks on at once.
  EXPECT_EQ(answer.header("Content-Length"), "");
  EXPECT_EQ(answer.header("X-Accel-Buffering"), "no");
  EXPECT_EQ(answer.header("Cache-Control"), "no-cache");  // the upstream's own replaces the proxy's
  const std::string detected =
      "[OvranaProxy] stream_detect path=/api/chat/completions accept_sse=False body_stream=True "
      "ct=text/event-stream result=True";
  // Log lines are written in batches, a little after the answer.
  ASSERT_TRUE(out.wait_for_count(detected, 1, std::chrono::seconds(5)));
  // Once the capture has caught up, the count below would also see a second copy of the line
  // written later.
  ASSERT_TRUE(out.caught_up());
  EXPECT_EQ(out.count(detected), 1);
}

TEST_F(Proxy, HtmlPageRewrittenWithItsOwnLength) {
  const auto r = env.request("GET", "/dev/test/page?size=20000");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  // The rewritten page differs in size from the upstream's, so Content-Length must be computed
  // from the new body.
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
  // Stylesheet links to external hosts are replaced by local vendor copies, and preconnect hints
  // to those hosts are dropped.
  EXPECT_NE(r.body.find(R"(href="/oc/vendor/katex/katex.min.css")"), std::string::npos);
  EXPECT_EQ(r.body.find("cdnjs.cloudflare.com"), std::string::npos);
  EXPECT_EQ(r.body.find(R"(rel="preconnect")"), std::string::npos);
  EXPECT_NE(r.body.find("__oc_nonblocking_fallback__"), std::string::npos);
  EXPECT_NE(r.body.find("汉字"), std::string::npos);
}

// The dev service's /dev/test/gbk page is converted, so the page always gets UTF-8 with a matching
// Content-Type.
TEST_F(Proxy, PageInAnotherCharsetComesOutAsUtf8) {
  const auto r = env.request("GET", "/dev/test/gbk");
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("你好，世界"), std::string::npos) << r.body;
}

TEST(ProxyCharset, AUtf8PageNamingItsCharsetOnlyInAMetaTagComesOutIntact) {
  const std::string page =
      "<html><head><meta charset=\"utf-8\"><title>\u00dcber</title></head>"
      "<body>\u4f60\u597d caf\u00e9</body></html>";
  PageServer upstream;
  upstream.add("/meta", page, "text/html");
  // \xE9 is é in ISO-8859-1 but not valid alone in UTF-8, so its two-byte UTF-8 form in the answer
  // shows the conversion happened.
  upstream.add("/latin", "<html><body>caf\xE9</body></html>", "text/html");
  upstream.start();
  LocalServerEnv env(upstream.url(""));
  const auto meta = env.request("GET", "/meta");
  EXPECT_EQ(meta.header("Content-Type"), "text/html; charset=utf-8");
  // The header names no charset but the meta tag says utf-8. Reading the page as ISO-8859-1
  // instead would re-encode every non-ASCII byte and break this equality.
  EXPECT_EQ(meta.body, page);
  // Nothing declared at all: still HTTP/1.1's ISO-8859-1.
  EXPECT_EQ(env.request("GET", "/latin").body, "<html><body>caf\u00e9</body></html>");
}

TEST_F(Proxy, RedirectsAndCookies) {
  const auto self = env.request("GET", "/dev/test/redirect-self");
  EXPECT_EQ(self.status, 302);
  // The service's own absolute redirect comes back as a local path with its query and fragment.
  EXPECT_EQ(self.header("Location"), "/login?next=%2Fchat&x=1#top");
  const auto away = env.request("GET", "/dev/test/redirect-away");
  EXPECT_EQ(away.header("Location"), "https://elsewhere.example/landing?x=1");

  const auto login =
      env.request("POST", "/login", {{"Content-Type", "application/x-www-form-urlencoded"}}, "user=tester");
  EXPECT_EQ(login.status, 302);
  EXPECT_EQ(login.header("Location"), "/chat");
  const auto cookies = header_values(login, "Set-Cookie");
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_NE(cookies[0].find("; Path=/; HttpOnly; SameSite=Lax"), std::string::npos) << cookies[0];
  // Browsers do not store Secure cookies, or SameSite=None cookies that lack Secure, from a
  // plain-http origin such as the local server.
  for (const char* gone : {"Domain", "Secure", "None"}) EXPECT_EQ(cookies[0].find(gone), std::string::npos) << gone;

  // The session cookie works through the proxy: the chat page, rewritten.
  const std::string session = cookies[0].substr(0, cookies[0].find(';'));
  const auto chat = env.request("GET", "/chat", {{"Cookie", session}});
  EXPECT_EQ(chat.status, 200);
  EXPECT_NE(chat.body.find("model-chip"), std::string::npos);
  EXPECT_NE(chat.body.find("/oc/vendor/fonts/fonts.css"), std::string::npos);
  EXPECT_NE(chat.body.find("id=\"notesPanel\""), std::string::npos);
  // The notes window's address: the chat route with the notes query gives the notes page alone.
  const auto notes = env.request("GET", "/chat?notes_companion=1&_oc_page_ts=1", {{"Cookie", session}});
  EXPECT_EQ(notes.status, 200);
  EXPECT_NE(notes.body.find("class=\"notes-companion-mode\""), std::string::npos);
  EXPECT_NE(notes.body.find("id=\"notesPanel\""), std::string::npos);
  // model-chip belongs to the full chat page, so its absence shows the notes page came alone.
  EXPECT_EQ(notes.body.find("model-chip"), std::string::npos);

  const auto two = env.request("GET", "/dev/test/two-cookies");
  const auto both = header_values(two, "Set-Cookie");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], "first=1; Path=/; HttpOnly; SameSite=Lax");
  // The second cookie had nothing to remove, so it comes through unchanged.
  EXPECT_EQ(both[1], "second=2; Path=/");
}

TEST_F(Proxy, ContentEncodingDroppedRepeatedHeadersJoined) {
  const auto r = env.request("GET", "/dev/test/encoded");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(header_values(r, "Content-Encoding").empty());
  EXPECT_EQ(r.body, "not really compressed");
  // Repeated X-Test fields from the upstream reach the page as one field joined with ', '.
  EXPECT_EQ(header_values(r, "X-Test"), std::vector<std::string>{"a, b"});
}

// The setting may carry a path below the service, and the page's target is appended to it. E.g.
// base + /dev with /test/echo?x=1 reaches the service as /dev/test/echo?x=1.
TEST_F(Proxy, TheServicePathAndAChangedSettingAreFollowed) {
  const struct {
    std::string setting;
    const char* page_target;
    const char* upstream_target;
  } cases[] = {
      {service.base_url() + "/dev", "/test/echo?x=1", "/dev/test/echo?x=1"},
      {service.base_url() + "/dev/test", "/echo?q=a%20b", "/dev/test/echo?q=a%20b"},
      {service.base_url(), "/dev/test/echo", "/dev/test/echo"},
  };
  // One server throughout: the setting changes between requests, as when the user edits it.
  for (const auto& c : cases) {
    // Each new setting is used by the very next request, with no restart of the local server.
    ASSERT_TRUE(env.cfg().set("ovrana_url", c.setting).ok);
    const auto r = env.request("GET", c.page_target);
    const auto echo = json_text::parse(r.body);
    ASSERT_TRUE(echo) << c.setting << ": " << r.status << " " << r.body;
    EXPECT_EQ((*echo)["target"], c.upstream_target) << c.setting;
  }
}

// The echo lists every header the service received as name-value pairs. Names are lowered before
// comparing so that letter case does not matter.
TEST_F(Proxy, RequestHeadersQueryAndBodyAsSent) {
  const auto r = env.request("PUT", "/dev/test/echo?b=2&a=%20x",
                             {{"Origin", env.url("")},
                              {"Referer", env.url("/chat")},
                              {"Accept-Encoding", "gzip, br"},
                              {"Cookie", "ovranacode_agent=abc"},
                              {"Connection", "keep-alive"},
                              {"X-Custom", "kept"}},
                             "payload");
  const auto echo = json_text::parse(r.body);
  ASSERT_TRUE(echo) << r.body;
  EXPECT_EQ((*echo)["method"], "PUT");
  EXPECT_EQ((*echo)["target"], "/dev/test/echo?b=2&a=%20x");
  EXPECT_EQ((*echo)["body"], "payload");
  std::map<std::string, std::vector<std::string>> seen;
  for (const auto& pair : (*echo)["headers"]) {
    seen[ascii_text::to_lower(pair[0].get<std::string>())].push_back(pair[1]);
  }
  // An Origin and a Referer that name the local server are replaced by the service's address, so
  // the service sees a same-origin request.
  EXPECT_EQ(seen["origin"], std::vector<std::string>{service.base_url()});
  EXPECT_EQ(seen["referer"], std::vector<std::string>{service.base_url() + "/"});
  // Accept-Encoding is forced to identity; the gzip and br the page offered are not passed on.
  EXPECT_EQ(seen["accept-encoding"], std::vector<std::string>{"identity"});
  // Host names the service, not the local server.
  EXPECT_EQ(seen["host"], std::vector<std::string>{"127.0.0.1:" + std::to_string(service.port())});
  EXPECT_EQ(seen["cookie"], std::vector<std::string>{"ovranacode_agent=abc"});
  EXPECT_EQ(seen["x-custom"], std::vector<std::string>{"kept"});
  EXPECT_EQ(seen.count("remote_addr"), 0u);
  // The length of the 7-byte body "payload", recounted for the upstream.
  EXPECT_EQ(seen["content-length"], std::vector<std::string>{"7"});
}

TEST_F(Proxy, GetSendsNoBody) {
  // The body a page attaches to a GET does not reach the service.
  const auto echo = json_text::parse(env.request("GET", "/dev/test/echo", {}, "ignored").body);
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)["body"], "");
}

TEST_F(Proxy, APostWithoutBodyOrLengthGoesUpstreamWithAnEmptyBody) {
  // With neither Content-Length nor Transfer-Encoding, an HTTP/1.1 request has an empty body, so
  // the proxy must not wait for more bytes.
  const std::string answer =
      raw_exchange(env.port(), "POST /dev/test/echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(env.port()) +
                                   "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("body":"")"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("method":"POST")"), std::string::npos) << answer;
}

TEST_F(Proxy, RegisterLineBeforeStreamDetectLine) {
  StdoutCapture out;
  const auto r = env.request("POST", "/api/local_agent/register", {{"Content-Type", "application/json"}}, "{}");
  EXPECT_EQ(r.status, 401);
  // The capture reads standard output on its own thread: wait until both lines are in.
  ASSERT_TRUE(out.wait_for_count("[OvranaProxy] register upstream status=401", 1, std::chrono::seconds(5)));
  ASSERT_TRUE(
      out.wait_for_count("[OvranaProxy] stream_detect path=/api/local_agent/register ", 1, std::chrono::seconds(5)));
  const auto lines = out.lines();
  const auto reg = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l == "[OvranaProxy] register upstream status=401 location= set-cookie=no";
  });
  const auto detect = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("[OvranaProxy] stream_detect path=/api/local_agent/register ", 0) == 0;
  });
  ASSERT_NE(reg, lines.end());
  ASSERT_NE(detect, lines.end());
  // Positions in the captured list give the output order: the register line must come first.
  EXPECT_LT(reg - lines.begin(), detect - lines.begin());
}

TEST_F(Proxy, APathCannotWriteALogLineOfItsOwn) {
  StdoutCapture out;
  // A line feed and a carriage return, percent-encoded, decode into the path.
  const auto r = env.request("GET", "/dev/test/echo%0A[OvranaProxy]%20forged%0D");
  EXPECT_EQ(r.status, 404);
  // In the logged path, %20 is decoded and the letters are lowered, while the line feed and
  // carriage return appear as %0A and %0D. So no line can begin with the proxy's prefix.
  ASSERT_TRUE(
      out.wait_for_count("[OvranaProxy] stream_detect path=/dev/test/echo%0A[ovranaproxy] forged%0D accept_sse=", 1,
                         std::chrono::seconds(5)));
  ASSERT_TRUE(out.caught_up());
  // The check uses the lowered prefix because any forged line would carry the path in that lowered
  // form.
  for (const auto& line : out.lines()) EXPECT_NE(line.rfind("[ovranaproxy]", 0), 0u) << line;
}

TEST(ProxyTls, PagesAndStreamsComeThroughAnHttpsUpstreamThatProvesItsName) {
  TempDir folder;
  // The certificate carries only the name localhost. The service serves it, and the proxy must
  // verify it against that name.
  const auto certificate = make_certificate(folder.path(), "DNS:localhost");
  // Read when the first https connection is made: from then on this process trusts
  // this certificate alone.
  ::setenv("SSL_CERT_FILE", certificate.cert.string().c_str(), 1);
  DevService service({"--open-auth", "--tls-cert", certificate.cert.string(), "--tls-key", certificate.key.string()},
                     certificate.cert.string());
  const std::string port = std::to_string(service.port());
  {
    LocalServerEnv env("https://localhost:" + port);
    // A page of many TLS records, twice, so the second goes over a kept connection.
    for (int round = 0; round < 2; ++round) {
      const auto page = env.request("GET", "/dev/test/page?size=300000");
      EXPECT_EQ(page.status, 200) << page.error << page.body.substr(0, 200);
      EXPECT_EQ(page.header("Content-Length"), std::to_string(page.body.size()));
      EXPECT_GT(page.body.size(), 250000u);
      // The Chinese text arriving whole shows multibyte content survives the record boundaries.
      EXPECT_NE(page.body.find("汉字"), std::string::npos);
    }
    const auto stream =
        env.request("POST", "/api/chat/completions?events=6&delay_ms=20",
                    {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}}, R"({"stream":true})");
    EXPECT_EQ(stream.status, 200) << stream.error;
    EXPECT_EQ(stream.header("Transfer-Encoding"), "chunked");
    size_t events = 0;
    // Counts each 'data: {' event, to confirm that all six events asked for in the query arrived.
    for (size_t at = stream.body.find("data: {"); at != std::string::npos; at = stream.body.find("data: {", at + 1)) {
      ++events;
    }
    EXPECT_EQ(events, 6u) << stream.body;
    EXPECT_NE(stream.body.find("data: [DONE]"), std::string::npos) << stream.body;
  }
  {
    // The same service under a name its certificate does not carry.
    LocalServerEnv env("https://127.0.0.1:" + port);
    const auto refused = env.request("GET", "/dev/test/page?size=10");
    // The proxy turns the failed name check into a 502 whose body names the handshake.
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.body.find("TLS handshake"), std::string::npos) << refused.body;
  }
  ::unsetenv("SSL_CERT_FILE");
}

TEST(ProxyFaults, UpstreamDownAnswers502) {
  // Nothing listens on the port free_port returns, so the upstream connection fails.
  LocalServerEnv env("http://127.0.0.1:" + std::to_string(free_port()));
  const auto r = env.request("GET", "/chat");
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  const auto body = json_text::parse(r.body);
  ASSERT_TRUE(body) << r.body;
  EXPECT_EQ((*body)["success"], false);
  EXPECT_EQ((*body)["error"].get<std::string>().rfind("proxy request failed: ", 0), 0u);
  // The error JSON is written with its keys in sorted order, so error comes before success.
  EXPECT_EQ(r.body.rfind("{\"error\":", 0), 0u) << "keys sorted";
}

using namespace std::chrono_literals;

// Checks the fixed 502 JSON for an answer over 64 MiB. The body size bound shows none of the
// oversized body was passed along.
void expect_too_large(const http_client::Response& r, const char* name) {
  EXPECT_EQ(r.status, 502) << name;
  EXPECT_EQ(r.header("Content-Type"), "application/json") << name;
  ASSERT_LT(r.body.size(), 1000u) << name;
  EXPECT_EQ(r.body, "{\"error\":\"proxy request failed: upstream answer larger than 64 MiB\",\"success\":false}\n")
      << name;
}

TEST(ProxyFaults, AnUpstreamAnswerTooLargeToHoldIsA502) {
  PageServer upstream;
  // (64 << 20) + 1 is 67108865 bytes, one over the limit; /fits, at 1 MiB, is far under.
  upstream.add("/big", std::string((64u << 20) + 1, 'a'), "application/octet-stream");
  upstream.add("/fits", std::string(1u << 20, 'a'), "application/octet-stream");
  upstream.start();
  LocalServerEnv env(upstream.url(""));
  expect_too_large(env.request("GET", "/big"), "declared length");
  const auto fits = env.request("GET", "/fits");
  EXPECT_EQ(fits.status, 200);
  EXPECT_EQ(fits.body.size(), 1u << 20);

  // Without a declared length the limit holds as the chunks come.
  ScriptedUpstream chunked({{0ms,
                             "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Transfer-Encoding: chunked\r\n\r\n4000001\r\n" +
                                 std::string(1000, 'a')}});
  // Hex 4000001 is 67108865, one byte over the limit. Only 1000 bytes follow, so the too-large
  // error can come only from the chunk's declared size.
  LocalServerEnv chunked_env(chunked.url());
  expect_too_large(chunked_env.request("GET", "/big"), "chunked");
}

TEST(ProxyFaults, AWholeAnswerThatBreaksOffIsA500NeverATruncatedPage) {
  const std::string html_head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
  const std::string part = "<html><body>" + std::string(100, 'x');
  // 70 hex is 112 bytes, the 12-byte tag plus 100 x's. So the second case's chunk is whole and
  // only the final zero chunk is missing.
  const struct {
    const char* name;
    std::vector<ScriptedUpstream::Piece> script;
  } cases[] = {
      {"shorter than its length", {{0ms, html_head + "Content-Length: 1000\r\n\r\n" + part}}},
      {"chunks without the last", {{0ms, html_head + "Transfer-Encoding: chunked\r\n\r\n70\r\n" + part + "\r\n"}}},
      {"silent past the limit",
       {{0ms, html_head + "Content-Length: 1000\r\n\r\n" + part}, {3000ms, std::string(888, 'y')}}},
  };
  for (const auto& c : cases) {
    ScriptedUpstream upstream(c.script);
    // The third argument is the proxy's silence limit, 1 s here, so the third case's 3 s pause
    // counts as a stall.
    LocalServerEnv env(upstream.url(), {}, 1s);
    const auto r = env.request("GET", "/page");
    EXPECT_EQ(r.status, 500) << c.name;
    // No 'xxx' in the answer means no fragment of the partial body was forwarded.
    EXPECT_EQ(r.body.find("xxx"), std::string::npos) << c.name;
  }
}

TEST(ProxyFaults, AKeptConnectionTheUpstreamClosedIsReplacedByAFreshOne) {
  // Each answer reads as one the upstream would keep its connection open after; then it closes it.
  constexpr int kRequests = 6;
  const LoopbackListener listener;
  auto upstream = std::async(std::launch::async, [&] {
    for (int i = 0; i < kRequests; ++i) {
      const int fd = listener.accept();
      read_request_head(fd);
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
      // The answer has no Connection: close, so the proxy may pool the connection, yet it is
      // closed at once. The next request given that pooled connection finds it dead.
      [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(fd);
    }
  });
  LocalServerEnv env("http://127.0.0.1:" + std::to_string(listener.port()), {}, 10s);
  // Enough requests that every event loop's pool hands out a closed connection at least once.
  for (int i = 0; i < kRequests; ++i) {
    const auto r = env.request("GET", "/page");
    EXPECT_EQ(r.status, 200) << i << ": " << r.body;
    EXPECT_EQ(r.body, "ok") << i;
  }
  // The accept loop ends only after six connections, so each request must have reached the
  // upstream on a connection it accepted.
  ASSERT_EQ(upstream.wait_for(10s), std::future_status::ready);
}

TEST(ProxyFaults, AStreamSlowerThanAByteASecondIsNeverCut) {
  std::vector<ScriptedUpstream::Piece> script{
      {0ms, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"}};
  // Each 1.5 s gap is shorter than the 2 s limit below, so a limit on silence alone lets the whole
  // stream through.
  for (int i = 0; i < 4; ++i) script.push_back({1500ms, "3\r\nabc\r\n"});
  script.push_back({0ms, "0\r\n\r\n"});
  ScriptedUpstream upstream(script);
  // Three bytes every 1.5 s against a limit of 2 s: the old throughput rule
  // cut this, as it cut three bytes every 8 s against 30 s.
  LocalServerEnv env(upstream.url(), {}, 2s);
  const auto r = env.request("POST", "/api/chat/completions", {}, "{}");
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "abcabcabcabc");
}

// A raw upstream that answers the head of an event stream and one event, then
// stays silent for far longer than the test waits; it reports what the proxy did
// with the connection meanwhile.
class SilentStreamUpstream {
 public:
  // closed: the proxy closed its side. sent_data: it wrote more bytes. still_open: neither
  // happened within 20 s.
  enum class Outcome { closed, sent_data, still_open };

  // The task starts in the constructor body, after listener_ is built, and blocks in accept until
  // the proxy connects.
  SilentStreamUpstream() {
    outcome_ = std::async(std::launch::async, [this] { return serve(); });
  }
  int port() const { return listener_.port(); }
  std::future<Outcome>& outcome() { return outcome_; }

 private:
  Outcome serve() {
    const int fd = listener_.accept();
    read_request_head(fd);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n"
        "d\r\ndata: first\n\n\r\n";
    [[maybe_unused]] ssize_t sent = ::write(fd, head.data(), head.size());
    pollfd p{fd, POLLIN, 0};
    // Waits up to 20 s for the proxy to close or write; the test's 30 s wait on the future covers
    // this.
    const int ready = ::poll(&p, 1, 20000);
    char buffer[4096];
    const ssize_t got = ready > 0 ? ::read(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    if (ready <= 0) return Outcome::still_open;
    // A read of zero bytes is end of file, i.e. the proxy closed. Anything else readable counts as
    // data sent.
    return got == 0 ? Outcome::closed : Outcome::sent_data;
  }

  testing::LoopbackListener listener_;
  // Declared after listener_, so it is destroyed first. A future from std::async blocks in its
  // destructor until serve returns, while listener_ is still alive.
  std::future<Outcome> outcome_;
};

TEST(ProxyFaults, UpstreamClosedWhenThePageGoesAwayDuringSilence) {
  SilentStreamUpstream upstream;
  LocalServerEnv env("http://127.0.0.1:" + std::to_string(upstream.port()));
  http_client::Request r;
  r.method = "POST";
  r.url = env.url("/api/chat/completions");
  r.body = "{}";
  std::string got;
  // The page reads the first event and then leaves.
  http_client::perform_streaming(r, nullptr, [&](std::string_view piece) {
    got.append(piece);
    // Returning false after the first whole event stops the client reading and drops its
    // connection. The upstream then looks for the proxy closing its side during the silence.
    return got.find("\n\n") == std::string::npos;
  });
  EXPECT_EQ(got, "data: first\n\n");
  // 30 s covers serve's own 20 s poll, so a ready future means serve has returned.
  ASSERT_EQ(upstream.outcome().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(upstream.outcome().get(), SilentStreamUpstream::Outcome::closed)
      << "1: the proxy sent data instead of closing; 2: it kept the connection through the silence";
}

TEST(ProxyFaults, StallMidStreamIsCutAfterTheLimit) {
  DevService service({"--open-auth"});
  // The service stays silent far longer than the limit; the rest it would send afterwards never arrives.
  LocalServerEnv env(service.base_url(), {}, 1s);
  http_client::Request r;
  r.method = "POST";
  r.url = env.url("/dev/test/stall?stall_ms=600000");
  r.total_timeout = std::chrono::seconds(60);
  std::string got;
  const auto answer = http_client::perform_streaming(r, nullptr, [&](std::string_view piece) {
    got.append(piece);
    return true;
  });
  // Only the event sent before the stall reaches the page.
  EXPECT_EQ(got, "data: first\n\n");
  EXPECT_FALSE(answer.ok()) << "the page sees the stream broken off, not ended";
  // Broken off by the proxy, not by this client's own limit.
  EXPECT_EQ(answer.error.find("Timeout"), std::string::npos) << answer.error;
}

// A request exactly as written, with the local server's Host, on a connection that closes after it.
std::string raw_request(const LocalServerEnv& env, const std::string& method, const std::string& target,
                        const std::string& fields = "") {
  // Only POST gets Content-Length: 0, so other methods go out with no body framing. Each entry in
  // fields must end in CRLF.
  return raw_exchange(env.port(),
                      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(env.port()) + "\r\n" +
                          fields + (method == "POST" ? "Content-Length: 0\r\n" : "") + "Connection: close\r\n\r\n",
                      std::chrono::seconds(20));
}

// Every value of a field in a request or answer head, in order.
std::vector<std::string> head_values(const std::string& head, const std::string& name) {
  std::vector<std::string> values;
  // Starting after the first CRLF skips the request or status line; each later line is taken as
  // one field.
  for (size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size(); at = head.find("\r\n", at + 2)) {
    const size_t colon = head.find(':', at + 2);
    const size_t end = head.find("\r\n", at + 2);
    // A line with no colon before its own end is skipped; this includes the blank line that ends
    // the head, since any colon found lies past end.
    if (colon == std::string::npos || colon > end) continue;
    if (ascii_text::iequals(head.substr(at + 2, colon - at - 2), name)) {
      values.push_back(ascii_text::trim(head.substr(colon + 1, end - colon - 1)));
    }
  }
  return values;
}

// A complete 2-byte answer, used as the single reply in the origin, path and redirect tests.
const std::string kPlainOk = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";

TEST(ProxyOrigin, OnlyTheLocalOriginIsDressedAsTheServices) {
  LocalServerEnv env("http://127.0.0.1:1");
  const std::string local = "http://127.0.0.1:" + std::to_string(env.port());
  // GET and HEAD are never refused. On them a foreign Origin passes through, and a Referer not
  // under the local origin, look-alike hosts included, is dropped. Other methods are refused with
  // 403 if any Origin field is foreign, 'null' or another port. An accepted request with no Origin
  // gets the service's. A local Referer becomes the service address plus '/'.
  const struct {
    const char* name;
    std::string method;
    std::string fields;
    bool refused;
    std::vector<std::string> origin;
    std::vector<std::string> referer;
  } cases[] = {
      {"local post", "POST", "Origin: " + local + "\r\nReferer: " + local + "/chat\r\n", false, {"svc"}, {"svc/"}},
      {"localhost put",
       "PUT",
       "Origin: http://localhost:" + std::to_string(env.port()) + "\r\n",
       false,
       {"svc"},
       {"svc/"}},
      {"neither", "POST", "", false, {"svc"}, {"svc/"}},
      {"foreign post", "POST", "Origin: http://evil.example\r\n", true, {}, {}},
      {"foreign delete", "DELETE", "Origin: http://evil.example\r\n", true, {}, {}},
      {"opaque patch", "PATCH", "Origin: null\r\n", true, {}, {}},
      {"local then foreign post", "POST", "Origin: " + local + "\r\nOrigin: http://evil.example\r\n", true, {}, {}},
      {"same host other port", "POST", "Origin: http://127.0.0.1:1\r\n", true, {}, {}},
      {"foreign get",
       "GET",
       "Origin: http://evil.example\r\nReferer: http://evil.example/page\r\n",
       false,
       {"http://evil.example"},
       {}},
      {"foreign referer alone", "GET", "Referer: http://evil.example/x?y\r\n", false, {"svc"}, {}},
      {"look-alike referer", "HEAD", "Referer: " + local + ".evil.example/\r\n", false, {"svc"}, {}},
  };
  for (const auto& c : cases) {
    // A fresh upstream per case, so reached() and request_head() describe only this case's
    // request.
    ScriptedUpstream upstream({{std::chrono::milliseconds(0), kPlainOk}});
    ASSERT_TRUE(env.cfg().set("ovrana_url", upstream.url()).ok);
    const std::string answer = raw_request(env, c.method, "/form", c.fields);
    if (c.refused) {
      EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << c.name << ": " << answer;
      // reached() being false shows the refusal came before any upstream connection.
      EXPECT_FALSE(upstream.reached()) << c.name;
      continue;
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.name << ": " << answer;
    const std::string seen = upstream.request_head();
    auto expected = [&](std::vector<std::string> values) {
      for (auto& v : values) {
        // The 'svc' prefix in the expected values is replaced by this case's upstream URL.
        if (v.starts_with("svc")) v = upstream.url() + v.substr(3);
      }
      return values;
    };
    EXPECT_EQ(head_values(seen, "Origin"), expected(c.origin)) << c.name << ":\n" << seen;
    EXPECT_EQ(head_values(seen, "Referer"), expected(c.referer)) << c.name << ":\n" << seen;
  }
}

// The path goes upstream with its escapes exactly as sent, even %2F and encoded dot segments;
// decoding %2e%2e would turn it into a real parent step. Only a broken escape is repaired, as %25,
// and a leading double slash collapses.
TEST(ProxyPaths, TheServiceGetsThePathAsThePageSentIt) {
  LocalServerEnv env("http://127.0.0.1:1");
  const struct {
    const char* sent;
    const char* seen;
  } cases[] = {
      {"/a%2Fb", "/a%2Fb"},
      {"/x/%2e%2e/secret", "/x/%2e%2e/secret"},
      {"/%252e%252e/", "/%252e%252e/"},
      {"/Mixed%2fCase%2E%2e?q=%2F", "/Mixed%2fCase%2E%2e?q=%2F"},
      {"/caf%C3%A9/%20x", "/caf%C3%A9/%20x"},
      {"/broken%zz%", "/broken%25zz%25"},
      {"//double/slash", "/double/slash"},
  };
  for (const auto& c : cases) {
    ScriptedUpstream upstream({{std::chrono::milliseconds(0), kPlainOk}});
    ASSERT_TRUE(env.cfg().set("ovrana_url", upstream.url()).ok);
    const std::string answer = raw_request(env, "GET", c.sent);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << c.sent << ": " << answer;
    const std::string seen = upstream.request_head();
    // Compares only the request line, the first line of the head.
    EXPECT_EQ(seen.substr(0, seen.find("\r\n")), "GET " + std::string(c.seen) + " HTTP/1.1") << c.sent;
  }
}

TEST(ProxyFaults, AnUnaskedSwitchOfProtocolsIsA502) {
  LocalServerEnv env("http://127.0.0.1:1");
  // A 101 is refused with 502 whether or not the request asked for an upgrade, rather than leaving
  // the page on a connection that says nothing more.
  for (const std::string& fields : std::vector<std::string>{"",
                                                            "Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"}) {
    // Then silent: the page would wait on it for ever.
    ScriptedUpstream upstream(
        {{std::chrono::milliseconds(0),
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
         {std::chrono::milliseconds(3000), ""}});
    ASSERT_TRUE(env.cfg().set("ovrana_url", upstream.url()).ok);
    const std::string answer = raw_request(env, "GET", "/ws/agent", fields);
    EXPECT_EQ(answer.rfind("HTTP/1.1 502", 0), 0u) << fields << answer;
    EXPECT_NE(answer.find("switched protocols"), std::string::npos) << answer;
  }
}

// `plain` in zlib's coding: window bits 31 for gzip, 15 for deflate, -15 for bare deflate.
std::string coded(std::string_view plain, int window_bits) {
  // A single Z_FINISH call is enough because deflateBound sized the output for this input. A
  // result other than Z_STREAM_END gives an empty string.
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&zs, plain.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  zs.avail_in = static_cast<uInt>(plain.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return rc == Z_STREAM_END ? out : std::string();
}

std::string whole_answer(const std::string& type, const std::string& fields, const std::string& body) {
  // A whole answer whose Content-Length matches the body exactly; fields must end in CRLF.
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n" + fields +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(ProxyCoding, AGzipOrDeflateAnswerIsDecodedAndAnyOtherCodingIsA502) {
  using namespace std::chrono_literals;
  std::string text;
  // 2000 lines of 'line N' add up to 18890 bytes of very repetitive text.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string gzip = coded(text, 31);
  ASSERT_FALSE(gzip.empty());
  const std::string page =
      "<html><head><link rel=\"stylesheet\" "
      "href=\"https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.css\"></head></html>";
  // 64 MiB plus one zero byte compress to a small body, so only the decoded size goes over the
  // limit.
  const std::string bomb = coded(std::string((64u << 20) + 1, '\0'), 31);
  // Exactly one known coding in one field is decoded, and identity passes as it is. A list such as
  // 'gzip, br', or the field repeated even with the same value, is refused.
  const struct {
    const char* name;
    std::string answer;
    int status;
    std::string body;
  } cases[] = {
      {"gzip", whole_answer("text/plain", "Content-Encoding: gzip\r\n", gzip), 200, text},
      {"gzip in capitals", whole_answer("text/plain", "Content-Encoding: GZIP\r\n", gzip), 200, text},
      {"deflate", whole_answer("text/plain", "Content-Encoding: deflate\r\n", coded(text, 15)), 200, text},
      {"bare deflate", whole_answer("text/plain", "Content-Encoding: deflate\r\n", coded(text, -15)), 200, text},
      {"gzip page, rewritten after decoding", whole_answer("text/html", "Content-Encoding: gzip\r\n", coded(page, 31)),
       200, "<html><head><link rel=\"stylesheet\" href=\"/oc/vendor/katex/katex.min.css\"></head></html>"},
      {"identity", whole_answer("text/plain", "Content-Encoding: identity\r\n", text), 200, text},
      {"br", whole_answer("text/plain", "Content-Encoding: br\r\n", "not plain"), 502, "content coding"},
      {"two codings", whole_answer("text/plain", "Content-Encoding: gzip, br\r\n", gzip), 502, "content coding"},
      {"two fields", whole_answer("text/plain", "Content-Encoding: gzip\r\nContent-Encoding: gzip\r\n", gzip), 502,
       "content coding"},
      {"corrupt", whole_answer("text/plain", "Content-Encoding: gzip\r\n", gzip.substr(0, 10) + std::string(500, 'x')),
       502, "corrupt coded body"},
      {"cut short", whole_answer("text/plain", "Content-Encoding: gzip\r\n", gzip.substr(0, gzip.size() / 2)), 502,
       "ends early"},
      {"bomb", whole_answer("application/octet-stream", "Content-Encoding: gzip\r\n", bomb), 502,
       "larger than 64 MiB once decoded"},
  };
  for (const auto& c : cases) {
    ScriptedUpstream upstream({{0ms, c.answer}});
    LocalServerEnv env(upstream.url());
    const auto r = env.request("GET", "/coded");
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body.substr(0, 200);
    if (c.status == 200) {
      // EXPECT_TRUE on == avoids printing both 18890-byte operands when they differ.
      EXPECT_TRUE(r.body == c.body) << c.name << ": " << r.body.substr(0, 200);
    } else {
      EXPECT_NE(r.body.find(c.body), std::string::npos) << c.name << ": " << r.body.substr(0, 200);
    }
    // Every answer reaches the page without Content-Encoding: decoded bodies are plain, and
    // refused ones carry the proxy's own error.
    EXPECT_TRUE(header_values(r, "Content-Encoding").empty()) << c.name;
  }
}

// take fills at most room bytes per call, so 32 MiB comes out of a body under 100000 bytes in
// pieces. A return of 0 means nothing more is available, and finished() then confirms the gzip end
// was seen.
TEST(ProxyCoding, ASmallPieceThatDecodesToMuchComesOutInBoundedPieces) {
  const size_t plain_size = 32u << 20;
  const std::string bomb = coded(std::string(plain_size, 'a'), 31);
  ASSERT_LT(bomb.size(), 100000u);
  server::BodyDecoder decoder(server::BodyCoding::gzip);
  decoder.feed(bomb);
  constexpr size_t room = 16384;
  std::vector<char> piece(room);
  size_t total = 0;
  size_t largest = 0;
  for (;;) {
    const Result<size_t> made = decoder.take(piece.data(), room);
    ASSERT_TRUE(made) << made.error;
    if (*made.value == 0) break;
    total += *made.value;
    largest = std::max(largest, *made.value);
  }
  EXPECT_TRUE(decoder.finished());
  EXPECT_EQ(total, plain_size);
  EXPECT_LE(largest, room);
}

TEST(ProxyCoding, ACodedStreamIsDecodedAsItComesAndACorruptOneBreaksOff) {
  using namespace std::chrono_literals;
  const std::string events = "data: one\n\ndata: two\n\ndata: [DONE]\n\n";
  const std::string gzip = coded(events, 31);
  // Frames bytes as one HTTP chunk: hex size, CRLF, the bytes, CRLF; e.g. 300 bytes get the size
  // line '12c'.
  auto chunk = [](std::string_view bytes) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return std::string(size) + std::string(bytes) + "\r\n";
  };
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Encoding: gzip\r\nTransfer-Encoding: "
      "chunked\r\n\r\n";
  // The whole case splits the gzip data after 7 bytes, inside its header, across two chunks 50 ms
  // apart, so decoding must carry state between pieces. Cutting the last 6 bytes removes part of
  // gzip's 8-byte trailer of checksum and length.
  const struct {
    const char* name;
    std::vector<ScriptedUpstream::Piece> script;
    bool completes;
    // Nothing past the garbage reaches the page.
    bool garbled;
  } cases[] = {
      {"whole", {{0ms, head + chunk(gzip.substr(0, 7))}, {50ms, chunk(gzip.substr(7)) + "0\r\n\r\n"}}, true, false},
      {"corrupt", {{0ms, head + chunk(gzip.substr(0, 10) + std::string(300, 'x')) + "0\r\n\r\n"}}, false, true},
      // The events are all there; only the coding's own end is missing.
      {"coded stream cut short", {{0ms, head + chunk(gzip.substr(0, gzip.size() - 6)) + "0\r\n\r\n"}}, false, false},
  };
  for (const auto& c : cases) {
    ScriptedUpstream upstream(c.script);
    LocalServerEnv env(upstream.url());
    http_client::Request r;
    r.method = "GET";
    r.url = env.url("/events");
    r.headers = {{"Accept", "text/event-stream"}};
    r.total_timeout = std::chrono::seconds(60);
    std::string body;
    const auto answer = http_client::perform_streaming(r, nullptr, [&](std::string_view piece) {
      body.append(piece);
      return true;
    });
    // ok() holds only when both the chunked framing and the gzip stream end properly; a missing
    // gzip end fails even with every event delivered.
    EXPECT_EQ(answer.ok(), c.completes) << c.name << ": " << answer.error;
    if (c.completes) {
      EXPECT_EQ(body, events) << c.name;
      EXPECT_TRUE(header_values(answer, "Content-Encoding").empty()) << c.name;
    } else if (c.garbled) {
      // Only the 10-byte gzip header survives in the corrupt case, so no event, [DONE] included,
      // can be decoded.
      EXPECT_EQ(body.find("[DONE]"), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace ovrana::testing
