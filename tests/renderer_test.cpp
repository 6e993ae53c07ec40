// The web render tool through the registry, against loopback pages, a real
// Chromium and the plain download.
#include "tools/renderer.h"
#include "core/config.h"
#include "core/tool_registry.h"
#include "platform/http_charset.h"
#include "platform/text_codec.h"
#include "tools/builtin_modules.h"
#include "tools/renderer_static.h"
#include "web/cdp/browser.h"

#include "page_server.h"
#include "render_test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

namespace ovrana::testing {
namespace {

using namespace std::chrono_literals;

// Registers the shared environment once, during static initialisation. gtest takes ownership of it
// and runs its SetUp before the first test.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new RenderTestEnvironment);

// The ending that a fallback warning must have; the check against it wants text before this
// ending, so the warning also states a cause.
constexpr const char* STATIC_WARNING_END = "已降级为纯静态抓取";
// The news article's main text: its headline, then its first paragraph.
constexpr const char* ARTICLE_START =
    "Harbour town opens its first tidal power station\n\nThe small harbour town of Westerly switched on";

// The paragraphs exist only after the load handler runs, so a plain download of this page sees an
// empty div. The text appearing in a result therefore shows that a browser ran the script.
constexpr const char* SCRIPT_FILLED_PAGE = R"(<!DOCTYPE html><html><head><title>Filled later</title></head>
<body><div id="story"></div>
<script>window.addEventListener('load', () => {
  for (const text of ['The script wrote this first paragraph, long enough to count as prose.',
                      'And a second one, with commas, so the extractor is sure it is content.']) {
    const p = document.createElement('p');
    p.textContent = text;
    document.getElementById('story').appendChild(p);
  }
});</script></body></html>)";

// The two script-written paragraphs, joined by one blank line as the extracted text joins them.
constexpr const char* FILLED_TEXT =
    "The script wrote this first paragraph, long enough to count as prose.\n\n"
    "And a second one, with commas, so the extractor is sure it is content.";

// Served at /meta-utf8 with a header type that names no charset, so only the <meta> tag says these
// bytes are UTF-8.
constexpr const char* META_UTF8_PAGE =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Caf\u00e9 \u00fcber \u6c49\u5b57</title></head>"
    "<body><p>Stra\u00dfe</p></body></html>";

// Config is process-wide, so SetUp sets every key the tests depend on back to its default.
// TearDown then shuts down the browser and checks that it left no processes or profile directories
// behind.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.add("/filled", SCRIPT_FILLED_PAGE);
    server_.add("/article", read_file(std::string(OVRANA_FIXTURES_DIR) + "/articles/news.html"));
    server_.add("/links-only", R"(<html><head><title>Links</title></head><body><nav><a href="/a">Home</a>
<a href="/b">About us</a></nav></body></html>)");
    server_.add("/no-title", "<html><body><p>untitled</p></body></html>");
    // UTF-8 that only its <meta> names: the header's type has no charset.
    server_.add("/meta-utf8", META_UTF8_PAGE, "text/html");
    server_.add("/never-loads",
                R"(<html><head><title>Hanging</title></head><body><p>Text</p><img src="/stall"></body></html>)");
    server_.start();
    set("renderer_engine", "auto");
    set("renderer_timeout", 20);
    // The pages are served on loopback.
    set("render_allow_private_hosts", true);
  }
  void TearDown() override {
    server_.stop();
    // The public-port list is process-wide, so a test that set it must not leave it set for the
    // next one.
    tools::renderer::set_public_loopback_ports({});
    // The browser is closed before counting child processes, so the check sees whether closing
    // actually reaps them.
    cdp::kept_browser().close();
    EXPECT_EQ(children_left_after(10s), std::vector<pid_t>{}) << "browser processes outlived the render";
    EXPECT_EQ(leftover_profiles(), 0);
  }

  // ASSERT in a void helper only returns from the helper; the failure is still recorded against
  // the running test.
  static void set(const std::string& key, const Json& value) { ASSERT_TRUE(config::config().set(key, value)); }

  Json render(const std::string& path, Json args = Json::object()) { return render_url(server_.url(path), args); }

  Json render_url(const std::string& url, Json args = Json::object()) {
    args["url"] = url;
    const Json envelope = registry_.execute("local_web_render", args);
    // Failures of the render itself come back in "result" as an "error" member while the envelope
    // still reports success, so this check holds in the error tests too.
    EXPECT_EQ(envelope.value("success", false), true) << envelope.dump();
    return envelope.value("result", Json());
  }

  PageServer server_;
  tool_registry::ToolRegistry registry_{tools::builtin_tool_modules()};
};

// Compares the whole object, so the browser path adds no "engine" or "warning" member to the
// result.
TEST_F(RendererTest, HeadlessBrowserReadsWhatTheScriptFilledIn) {
  const Json result = render("/filled");
  EXPECT_EQ(result, (Json{{"title", "Filled later"}, {"content", FILLED_TEXT}, {"url", server_.url("/filled")}}));
}

TEST_F(RendererTest, ModesOfTheHeadlessWay) {
  const Json html = render("/filled", {{"extract_mode", "html"}});
  // In html mode the browser path returns the document after the script ran: it keeps the original
  // head and now holds the inserted paragraphs.
  EXPECT_EQ(html["content"].get<std::string>().rfind("<!DOCTYPE html><html><head><title>Filled later</title>", 0), 0u)
      << html["content"];
  EXPECT_NE(html["content"].get<std::string>().find("<p>The script wrote this first paragraph"), std::string::npos);
  EXPECT_EQ(render("/filled", {{"extract_mode", "full_text"}})["content"], FILLED_TEXT);
  EXPECT_EQ(render("/filled", {{"extract_mode", "readability"}, {"wait_for", "load"}})["content"], FILLED_TEXT);
}

TEST_F(RendererTest, StaticWordUsesThePlainDownloadAlone) {
  // The engine word is matched after trimming blanks and without regard to case, so both spellings
  // choose the plain download.
  for (const char* word : {"static", " Static "}) {
    set("renderer_engine", word);
    const Json result = render("/redirect", {{"extract_mode", "html"}});
    EXPECT_EQ(result["engine"], "static_fallback");
    EXPECT_FALSE(result.contains("warning"));
    EXPECT_EQ(result["url"], server_.url("/article"));  // the address after the redirect
    EXPECT_EQ(result["title"], "Harbour town opens its first tidal power station | Coastal Courier");
    // Mode "html" hands the page over exactly as it was sent.
    EXPECT_EQ(result["content"], read_file(std::string(OVRANA_FIXTURES_DIR) + "/articles/news.html"));
  }
  const Json readability = render("/article", {{"extract_mode", "readability"}});
  // On this article readability and full_text extraction give the same text, which begins with the
  // headline and then the first paragraph.
  EXPECT_EQ(readability["content"], render("/article", {{"extract_mode", "full_text"}})["content"]);
  EXPECT_EQ(readability["content"].get<std::string>().rfind(ARTICLE_START, 0), 0u);
}

TEST_F(RendererTest, PlainDownloadReadsThePagesOwnMetaCharset) {
  set("renderer_engine", "static");
  const Json result = render("/meta-utf8", {{"extract_mode", "html"}});
  // The title decodes correctly only if the <meta> charset was used; the header alone names none.
  EXPECT_EQ(result["title"], "Caf\u00e9 \u00fcber \u6c49\u5b57");
  EXPECT_EQ(result["content"], META_UTF8_PAGE);
}

TEST_F(RendererTest, PlainDownloadPresentsTheUserAgentAndFallsBackToTheAddressForATitle) {
  set("renderer_engine", "static");
  const Json ua = render("/ua", {{"extract_mode", "html"}});
  // The /ua page echoes the request's user agent inside a <p>, so this finds the value the plain
  // download sent.
  EXPECT_NE(ua["content"].get<std::string>().find(std::string("<p>") + tools::renderer::USER_AGENT + "</p>"),
            std::string::npos);
  // With no <title> element, the title becomes the page's address.
  EXPECT_EQ(render("/no-title")["title"], server_.url("/no-title"));
}

TEST_F(RendererTest, NoMainContentText) {
  set("renderer_engine", "static");
  // A page with nothing but navigation links yields this fixed placeholder in place of content.
  EXPECT_EQ(render("/links-only")["content"], "[No main content extracted]");
}

TEST_F(RendererTest, WithoutAUsableChromiumThePlainDownloadStepsIn) {
  TempDir empty_dir;
  TempDir broken_dir;
  // Two ways Chromium is unusable: a PATH directory holding no Chromium, and a fake one that exits
  // with status 3. ScopedPath puts PATH back at the end of each iteration.
  for (const std::string& path : {empty_dir.path().string(), fake_chromium_dir(broken_dir, "exit 3").string()}) {
    ScopedPath scoped(path);
    const Json result = render("/article");
    EXPECT_EQ(result["engine"], "static_fallback") << path;
    const std::string warning = result.value("warning", "");
    EXPECT_TRUE(warning.size() > std::string(STATIC_WARNING_END).size() &&
                warning.compare(warning.size() - std::string(STATIC_WARNING_END).size(), std::string::npos,
                                STATIC_WARNING_END) == 0)
        << warning;
    EXPECT_EQ(result["content"].get<std::string>().rfind(ARTICLE_START, 0), 0u);
  }
}

TEST_F(RendererTest, FailuresNameTheirCause) {
  TempDir empty_dir;
  TempDir broken_dir;
  const std::string missing_url = server_.url("/missing");
  const std::string status_text = "HTTP status 404 for " + missing_url;
  struct Case {
    std::string engine;
    std::string path;
    std::string expected_start;
    std::string expected_end;
  };
  // The "static" case keeps the real PATH, since a plain download needs no browser. Both "auto"
  // cases fail in the browser first, so each error carries that cause and then the plain
  // download's 404.
  const Case cases[] = {
      {.engine = "static", .path = std::getenv("PATH"), .expected_start = status_text, .expected_end = ""},
      {.engine = "auto",
       .path = empty_dir.path().string(),
       .expected_start = "网页渲染器与静态抓取全部失败: " + status_text,
       .expected_end = ""},
      {.engine = "auto",
       .path = fake_chromium_dir(broken_dir, "echo 'no display' >&2; exit 1").string(),
       .expected_start = "chromium did not start",
       .expected_end = "no display; 静态抓取也失败: " + status_text},
  };
  for (const Case& c : cases) {
    set("renderer_engine", c.engine);
    ScopedPath scoped(c.path);
    const Json result = render("/missing");
    // A failed render yields an object whose only member is "error".
    ASSERT_EQ(result.size(), 1u) << result.dump();
    const std::string error = result.value("error", "");
    EXPECT_EQ(error.rfind(c.expected_start, 0), 0u) << error;
    // An empty expected ending always matches, so the first two cases check only the start of the
    // message.
    EXPECT_TRUE(error.size() >= c.expected_end.size() &&
                error.compare(error.size() - c.expected_end.size(), std::string::npos, c.expected_end) == 0)
        << error;
  }
}

TEST_F(RendererTest, PageThatNeverFinishesLoadingIsANavigationFailure) {
  set("renderer_timeout", 2);
  // A two-second renderer_timeout appears in the message as 2000 ms.
  const Json result = render("/never-loads", {{"wait_for", "load"}});
  EXPECT_EQ(result, (Json{{"error", "Navigation failed: timed out after 2000 ms waiting for load"}}));
  // Even after a timed-out navigation, closing the browser must leave no child processes and no
  // profile directories.
  cdp::kept_browser().close();
  EXPECT_EQ(children_left_after(10s), std::vector<pid_t>{});
  EXPECT_EQ(leftover_profiles(), 0);
}

TEST_F(RendererTest, UnknownWaitStateIsRefused) {
  const Json result = render("/filled", {{"wait_for", "forever"}});
  EXPECT_EQ(result, (Json{{"error", "wait_for must be load, networkidle or domcontentloaded, not \"forever\""}}));
}

TEST_F(RendererTest, OnlyWebAddressesAreRenderedInEveryWay) {
  TempDir dir;
  write_file(dir.path() / "id_key", "PRIVATE-KEY-TEXT");
  const std::string secret = "file://" + (dir.path() / "id_key").string();
  const struct {
    std::string url;
    std::string scheme;
  } refused[] = {
      {secret, "file"},
      {"  FILE://" + (dir.path() / "id_key").string(), "file"},
      {"data:text/html,<title>x</title>PRIVATE-KEY-TEXT", "data"},
      {"view-source:" + server_.url("/article"), "view-source"},
      {"javascript:alert(1)", "javascript"},
      {"ftp://127.0.0.1/x", "ftp"},
      {dir.path().string(), ""},
  };
  for (const char* engine : {"static", "auto"}) {
    set("renderer_engine", engine);
    for (const auto& c : refused) {
      const Json envelope = registry_.execute("local_web_render", {{"url", c.url}});
      EXPECT_EQ(envelope["result"],
                Json({{"error", "Only http and https addresses are rendered, not \"" + c.scheme + "\": " + c.url}}))
          << engine << " " << c.url;
    }
    // A redirect elsewhere is not followed there either.
    const Json redirected = registry_.execute(
        "local_web_render", {{"url", server_.url("/redirect-to?to=" + secret)}, {"extract_mode", "html"}});
    EXPECT_EQ(redirected.dump().find("PRIVATE-KEY-TEXT"), std::string::npos) << engine << " " << redirected.dump();
  }
}

// The only address a test has is loopback: the page that leads elsewhere is
// served from a port counted public, the pages it must not reach from another.
TEST_F(RendererTest, PrivateAndLocalAddressesAreRefusedInEveryWayUnlessAllowed) {
  constexpr const char* SECRET = "LOOPBACK-ONLY-SECRET";
  PageServer secret;
  // The wildcard CORS header would let a script on any page read this response, so only the
  // address filter keeps the browser's fetch from it.
  secret.on_get("/secret", [&](const httplib::Request&, httplib::Response& res) {
    // Even a service that lets every page read it stays out of reach.
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_content(std::string("<html><head><title>secret</title></head><body><p>") + SECRET + "</p></body></html>",
                    "text/html");
  });
  secret.start();
  const std::string port = std::to_string(secret.port());
  // The same secret through a name rather than a literal, so refusal has to follow name
  // resolution.
  const std::string by_name = "http://localhost:" + port + "/secret";
  PageServer origin;
  // The script writes whatever the fetch returns into #out, so in html mode the secret would show
  // up in the content if the fetch got through.
  origin.add("/fetches", "<html><head><title>fetches</title></head><body><pre id=\"out\">none</pre><script>fetch('" +
                             by_name +
                             "').then(r => r.text()).then(t => { document.getElementById('out').textContent = t; "
                             "});</script></body></html>");
  origin.add("/plain", "<html><head><title>Public page</title></head><body><p>public</p></body></html>");
  origin.start();
  // Only the origin's port counts as public, so its pages load while the secret's port on the same
  // loopback address stays private.
  tools::renderer::set_public_loopback_ports({static_cast<std::uint16_t>(origin.port())});

  // Loopback through literals, names, IPv6 and IPv4-mapped forms, each private and shared range,
  // link-local, https, and redirects from a public page. The last entry is reused below as the
  // redirect that becomes allowed.
  const std::string refused_urls[] = {
      secret.url("/secret"),
      by_name,
      "http://127.9.8.7:" + port + "/secret",
      "http://[::1]:" + port + "/secret",
      "http://[::ffff:127.0.0.1]:" + port + "/secret",
      "http://0.0.0.0:" + port + "/secret",
      "http://10.0.0.1/",
      "http://172.16.0.1/",
      "http://192.168.0.1/",
      "http://169.254.169.254/latest/meta-data/",
      "http://100.64.0.1/",
      "http://[fc00::1]/",
      "http://[fe80::1]/",
      "https://localhost:" + port + "/secret",
      origin.url("/redirect-to?to=" + secret.url("/secret")),
      origin.url("/redirect-to?to=" + by_name),
  };
  for (const char* engine : {"static", "auto"}) {
    set("renderer_engine", engine);
    set("render_allow_private_hosts", false);
    for (const std::string& url : refused_urls) {
      const Json result = render_url(url, {{"wait_for", "load"}});
      ASSERT_EQ(result.size(), 1u) << engine << " " << url << " " << result.dump();
      // The message starts with the requested address and "led to "; what follows is what that
      // address led to, and the message ends with the setting that would allow it.
      EXPECT_EQ(result.value("error", "").rfind("Private and local addresses are not rendered: " + url + " led to ", 0),
                0u)
          << engine << " " << result.dump();
      EXPECT_THAT(result.value("error", ""),
                  ::testing::EndsWith("; set render_allow_private_hosts to true to allow them"));
    }
    // Refusing private addresses must not stop a page on a port counted public.
    EXPECT_EQ(render_url(origin.url("/plain"))["title"], "Public page") << engine;
    const Json fetched = render_url(origin.url("/fetches"), {{"extract_mode", "html"}});
    // The page still renders, but the fetch it makes to the private port must come back without
    // the secret.
    EXPECT_EQ(fetched.dump().find(SECRET), std::string::npos) << engine << " " << fetched.dump();

    set("render_allow_private_hosts", true);
    for (const std::string& url : {secret.url("/secret"), by_name, refused_urls[std::size(refused_urls) - 1]}) {
      // Once private hosts are allowed, both the direct addresses and the redirect reach the
      // secret.
      const Json allowed = render_url(url, {{"extract_mode", "html"}});
      EXPECT_NE(allowed.value("content", "").find(SECRET), std::string::npos) << engine << " " << allowed.dump();
    }
  }
  // Only scripts can reach a sub-request, so only the browser shows the allowed one.
  const Json fetched = render_url(origin.url("/fetches"), {{"extract_mode", "html"}});
  EXPECT_NE(fetched.value("content", "").find(SECRET), std::string::npos) << fetched.dump();
}

TEST_F(RendererTest, PlainDownloadKeepsToTheFilterWhateverTheEnvironmentSays) {
  set("renderer_engine", "static");
  set("render_allow_private_hosts", false);
  const std::string by_name = "http://localhost:" + std::to_string(server_.port()) + "/article";
  for (const char* variable : {"no_proxy", "NO_PROXY", "http_proxy", "ALL_PROXY"}) {
    // Each names a way around the filter: no proxy for any host, or a proxy that is not the filter.
    const std::string value = variable[0] == 'n' || variable[0] == 'N' ? "*" : server_.url("/");
    ASSERT_EQ(::setenv(variable, value.c_str(), 1), 0);
    const Json result = render_url(by_name);
    ::unsetenv(variable);
    EXPECT_THAT(result.value("error", ""), ::testing::HasSubstr("render_allow_private_hosts"))
        << variable << " " << result.dump();
  }
}

// Two renders run at once through the same registry and the same kept browser; each must get its
// own page's result.
TEST_F(RendererTest, TwoRendersAtOnce) {
  auto first = std::async(std::launch::async, [&] { return render("/filled"); });
  auto second = std::async(std::launch::async, [&] { return render("/article"); });
  EXPECT_EQ(first.get()["content"], FILLED_TEXT);
  const Json article = second.get();
  EXPECT_EQ(article["title"], "Harbour town opens its first tidal power station | Coastal Courier");
  EXPECT_EQ(article["content"].get<std::string>().rfind(ARTICLE_START, 0), 0u);
}

TEST(RendererManifest, ListedForTheModel) {
  const Json& manifest = tools::renderer::TOOL_MANIFEST.at(0);
  EXPECT_EQ(manifest["name"], "local_web_render");
  EXPECT_EQ(manifest["handler"], "web_render");
  EXPECT_EQ(manifest["parameters"]["required"], Json::array({"url"}));
  EXPECT_EQ(manifest["parameters"]["properties"]["wait_for"]["default"], "networkidle");
  EXPECT_EQ(manifest["parameters"]["properties"]["extract_mode"]["enum"], (Json{"readability", "full_text", "html"}));
}

// The first <title> element, matched whatever the case of the tag and with attributes allowed;
// <titles> does not match. Runs of blanks become one space and the ends are trimmed. An empty or
// unclosed title gives "".
TEST(PlainDownloadTitle, FirstTitleElementWithBlanksCollapsed) {
  using tools::renderer::title_of;
  EXPECT_EQ(title_of("<html><TITLE lang=\"en\">\n  Two\t words \n</Title><title>second</title>"), "Two words");
  EXPECT_EQ(title_of("<titles>x</titles><title>real</title>"), "real");
  EXPECT_EQ(title_of("<title></title>"), "");
  EXPECT_EQ(title_of("<title>never closed"), "");
  EXPECT_EQ(title_of("<p>no title</p>"), "");
}

// A charset in the header wins, quoted or not. A text type naming none is read as ISO-8859-1, so a
// single 0xE9 byte becomes é and UTF-8 é is decoded a second time. A non-text type is detected
// from its bytes, and plain ASCII passes through unchanged.
TEST(PlainDownloadCharset, DeclaredDefaultedOrDetected) {
  const std::string chinese = "中文网页，城市屋顶花园与社区居民的生活，夏季为顶层住户降低室内温度。";
  const std::string gb18030_bytes = text_codec::encode_strict(chinese, "GB18030").value();
  struct Case {
    const char* content_type;
    std::string body;
    const char* expected;
  };
  const Case cases[] = {
      {"text/html; charset=UTF-8", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"text/html; charset=\"gbk\"", "\xD6\xD0\xCE\xC4", "中文"},
      // A text type naming no charset is ISO-8859-1, whatever the bytes look like.
      {"text/html", "caf\xE9", "caf\xC3\xA9"},
      {"text/plain", "\xC3\xA9", "\xC3\x83\xC2\xA9"},
      {"application/octet-stream", gb18030_bytes, chinese.c_str()},
      {"", "plain ascii", "plain ascii"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(http_charset::decode_body(c.content_type, c.body), c.expected) << c.content_type;
}

}  // namespace
}  // namespace ovrana::testing
