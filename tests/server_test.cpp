/*
 * Runs the local HTTP server end to end through LocalServerEnv on a loopback port, with an
 * upstream address set in its config. Covered are the fixed shell pages, the tool endpoint with
 * its token and Origin checks, Host filtering, which methods are answered locally and which are
 * proxied, and vendor asset lookup over several roots and link targets. Also covered are
 * concurrency under long streams and blocked tools, port binding, and the limits on open files and
 * on slow or silent request heads. Some tests write raw HTTP over sockets to send what a client
 * library would not, such as duplicate fields or an announced body that never arrives.
 */
#include "server/server.h"
#include "app_root.h"
#include "core/local_port.h"
#include "devservice_process.h"
#include "local_server_env.h"
#include "loopback_listener.h"
#include "platform/open_file_limit.h"
#include "raw_http.h"
#include "scripted_upstream.h"
#include "server/shell_page_holders.h"
#include "server/vendor_assets.h"
#include "stdout_capture.h"
#include "test_support.h"
#include "wait_until.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

namespace ovrana::testing {
namespace {

namespace fs = std::filesystem;

TEST(ShellPages, PlaceholderUntilSetBlankKeepsTrimmedReplaces) {
  // These routes are answered by the server itself, so the upstream address is never contacted.
  LocalServerEnv env("http://127.0.0.1:1");
  auto shell = env.request("GET", "/oc/shell");
  EXPECT_EQ(shell.status, 200);
  EXPECT_EQ(shell.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(
      shell.body,
      R"(<!doctype html><html><head><meta charset="utf-8"><title>Ovrana Shell</title></head><body>Shell not ready</body></html>)");
  EXPECT_NE(env.request("GET", "/oc/notes-shell").body.find("Notes shell not ready"), std::string::npos);

  // Whitespace-only HTML keeps the placeholder; other HTML is stored trimmed of surrounding
  // whitespace.
  server::set_shell_html("  \n\t ");
  EXPECT_NE(env.request("GET", "/oc/shell").body.find("Shell not ready"), std::string::npos);
  server::set_shell_html("\n  <html>main</html>\n ");
  server::set_notes_shell_html(" <html>notes</html>");
  EXPECT_EQ(env.request("GET", "/oc/shell").body, "<html>main</html>");
  EXPECT_EQ(env.request("GET", "/oc/notes-shell").body, "<html>notes</html>");
}

// The writer alternates two page sizes. Every get must return one whole page, either the first one
// or one of the two written, and never a mix.
TEST(ShellPages, ReadersSeeOldOrNewPageWhole) {
  server::ShellPage page("old");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) page.set(i % 2 ? std::string(5000, 'a') : std::string(7000, 'b'));
    done = true;
  });
  while (!done) {
    const auto seen = page.get();
    ASSERT_TRUE(*seen == "old" || *seen == std::string(5000, 'a') || *seen == std::string(7000, 'b'));
  }
  writer.join();
}

class ToolEndpoint : public ::testing::Test {
 protected:
  // token and port are read from env in their initialisers, so env must stay declared first.
  LocalServerEnv env{"http://127.0.0.1:1"};
  std::string token = env.cfg().agent_token();
  std::string port = std::to_string(env.port());
  // An empty folder for local_file_list to list, so a good call answers success.
  TempDir folder;
};

TEST_F(ToolEndpoint, Cases) {
  const std::string list_body =
      Json{{"tool", "local_file_list"}, {"params", {{"path", folder.path().string()}}}}.dump();
  struct Case {
    const char* name;
    std::string target;
    http_client::Headers headers;
    std::string body;
    int status;
    const char* expect_in_body;
  };
  const std::vector<Case> cases{
      {.name = "header_token_runs_tool",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/json"}},
       .body = list_body,
       .status = 200,
       .expect_in_body = R"("success":true)"},
      {.name = "wrong_header_beats_right_query",
       .target = "/api/tool/execute?token=" + token,
       .headers = {{"X-Agent-Token", std::string(48, '0')}, {"Content-Type", "application/json"}},
       .body = list_body,
       .status = 401,
       .expect_in_body = "{\"error\":\"Unauthorized\"}\n"},
      {.name = "empty_header_right_query",
       .target = "/api/tool/execute?token=" + token,
       .headers = {{"X-Agent-Token", ""}, {"Content-Type", "application/json"}},
       .body = list_body,
       .status = 200,
       .expect_in_body = R"("success":true)"},
      {.name = "no_token",
       .target = "/api/tool/execute",
       .headers = {{"Content-Type", "application/json"}},
       .body = list_body,
       .status = 401,
       .expect_in_body = "Unauthorized"},
      {.name = "plain_text_body_is_empty_object",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "text/plain"}},
       .body = list_body,
       .status = 200,
       .expect_in_body = R"({"error":"Unknown tool: )"},
      {.name = "malformed_json_is_empty_object",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/json"}},
       .body = "{\"tool\":",
       .status = 200,
       .expect_in_body = R"("success":false)"},
      {.name = "vendor_json_type_is_json",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/vnd.test+json; charset=utf-8"}},
       .body = list_body,
       .status = 200,
       .expect_in_body = R"("success":true)"},
      {.name = "json_array_is_server_error",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/json"}},
       .body = "[1,2]",
       .status = 500,
       .expect_in_body = ""},
      {.name = "too_deep_json_is_malformed",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/json"}},
       .body = R"({"tool":"local_file_list","params":)" + std::string(200000, '[') + std::string(200000, ']') + "}",
       .status = 200,
       .expect_in_body = R"({"error":"Unknown tool: None","success":false})"},
      {.name = "foreign_origin",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/json"}, {"Origin", "http://evil.example"}},
       .body = list_body,
       .status = 403,
       .expect_in_body = "{\"error\":\"Forbidden origin\"}\n"},
      {.name = "opaque_origin",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "application/json"}, {"Origin", "null"}},
       .body = list_body,
       .status = 403,
       .expect_in_body = "Forbidden origin"},
      {.name = "local_origin_other_scheme",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token},
                   {"Content-Type", "application/json"},
                   {"Origin", "https://127.0.0.1:" + port}},
       .body = list_body,
       .status = 403,
       .expect_in_body = "Forbidden origin"},
      {.name = "local_origin",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token},
                   {"Content-Type", "application/json"},
                   {"Origin", "http://127.0.0.1:" + port}},
       .body = list_body,
       .status = 200,
       .expect_in_body = R"("success":true)"},
      {.name = "localhost_origin",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token},
                   {"Content-Type", "application/json"},
                   {"Origin", "http://localhost:" + port}},
       .body = list_body,
       .status = 200,
       .expect_in_body = R"("success":true)"},
      {.name = "encoded_path_still_needs_the_token",
       .target = "/api/tool/%65xecute",
       .headers = {{"Content-Type", "application/json"}},
       .body = list_body,
       .status = 401,
       .expect_in_body = "Unauthorized"},
      {.name = "body_over_the_limit",
       .target = "/api/tool/execute",
       .headers = {{"X-Agent-Token", token}, {"Content-Type", "text/plain"}},
       .body = std::string(server::kMaxRequestBytes + 1, 'x'),
       .status = 413,
       .expect_in_body = "request body larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    const auto r = env.request("POST", c.target, c.headers, c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    // An empty expected piece, as in the array case, matches any body.
    EXPECT_NE(r.body.find(c.expect_in_body), std::string::npos) << c.name << ": " << r.body;
  }
}

TEST_F(ToolEndpoint, AnswerIsSortedCompactAsciiWithLineFeed) {
  const auto r =
      env.request("POST", "/api/tool/execute", {{"X-Agent-Token", token}, {"Content-Type", "application/json"}},
                  R"({"tool":"工具","params":{}})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, "{\"error\":\"Unknown tool: \\u5de5\\u5177\",\"success\":false}\n");
}

// The head of a request with a long body announced and nothing of it sent.
std::string answer_to_unsent_body(int port, const std::string& headers) {
  // Announces ten million bytes but sends only the head, so any answer must come from checks made
  // before reading the body.
  return raw_exchange(port, "POST /api/tool/execute HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n" + headers +
                                "\r\n");
}

TEST_F(ToolEndpoint, TokenAndOriginAreCheckedBeforeTheBodyIsRead) {
  // The server answers and closes without waiting for the ten megabytes.
  const std::string wrong_token = "X-Agent-Token: " + std::string(48, '0') + "\r\n";
  // rfind with position 0 returning 0 means the answer begins with that status line.
  EXPECT_EQ(answer_to_unsent_body(env.port(), wrong_token).rfind("HTTP/1.1 401", 0), 0u);
  EXPECT_EQ(answer_to_unsent_body(env.port(), "X-Agent-Token: " + token + "\r\nOrigin: http://evil.example\r\n")
                .rfind("HTTP/1.1 403", 0),
            0u);
}

TEST_F(ToolEndpoint, EveryOtherMethodIsAnswered405HereAndNeverReachesTheService) {
  using namespace std::chrono_literals;
  // Each method on the tool path, whether plain, with a query token or percent-encoded, must get
  // 405 with Allow: OPTIONS, POST, and must not reach the upstream.
  for (const char* method : {"GET", "HEAD", "PUT", "PATCH", "DELETE"}) {
    for (const std::string& target : std::vector<std::string>{"/api/tool/execute", "/api/tool/execute?token=" + token,
                                                              "/api/tool/%65xecute?token=" + token}) {
      // A fresh upstream for each request, so reached() reflects only this one.
      ScriptedUpstream upstream({{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied"}});
      ASSERT_TRUE(env.cfg().set("ovrana_url", upstream.url()).ok);
      const std::string answer =
          raw_exchange(env.port(), std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                       "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(answer.rfind("HTTP/1.1 405", 0), 0u) << method << " " << target << ": " << answer;
      EXPECT_NE(answer.find("Allow: OPTIONS, POST\r\n"), std::string::npos) << method << " " << target;
      EXPECT_FALSE(upstream.reached()) << method << " " << target;
    }
  }
}

TEST_F(ToolEndpoint, MoreThanOneOriginFieldIsRefused) {
  const std::string local = "Origin: http://127.0.0.1:" + port + "\r\n";
  const std::string foreign = "Origin: http://evil.example\r\n";
  // Two Origin fields are refused in either order, even when both name the local origin.
  for (const std::string& origins : std::vector<std::string>{local + foreign, foreign + local, local + local}) {
    const std::string answer = raw_exchange(
        env.port(), "POST /api/tool/execute HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nX-Agent-Token: " + token +
                        "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n" + origins +
                        "Connection: close\r\n\r\n{}");
    EXPECT_EQ(answer.rfind("HTTP/1.1 403", 0), 0u) << origins << answer;
    EXPECT_NE(answer.find("Forbidden origin"), std::string::npos) << origins << answer;
  }
}

TEST_F(ToolEndpoint, APostWithoutBodyOrLengthHasAnEmptyBody) {
  // No body and no Content-Length: the body is read as empty, so no tool is named and the answer
  // reports None.
  const std::string answer =
      raw_exchange(env.port(), "POST /api/tool/execute HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                                   "\r\nX-Agent-Token: " + token + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("{\"error\":\"Unknown tool: None\",\"success\":false}"), std::string::npos) << answer;
}

TEST(Routes, OnlyTheLocalServersOwnHostNamesAreServed) {
  LocalServerEnv env("http://127.0.0.1:1");
  const std::string port = std::to_string(env.port());
  const struct {
    std::string host;
    bool served;
  } cases[] = {
      {"127.0.0.1:" + port, true},     {"localhost:" + port, true},
      {"LocalHost:" + port, true},     {"[::1]:" + port, true},
      {"evil.example:" + port, false}, {"127.0.0.1", false},
      {"127.0.0.1:1", false},          {"127.0.0.1:" + port + ".evil.example", false},
      {"evil.example", false},         {"", false},
  };
  for (const auto& c : cases) {
    for (const char* target : {"/api/health", "/oc/shell", "/chat"}) {
      const auto r = env.request("GET", target, {{"Host", c.host}});
      if (c.served) {
        EXPECT_NE(r.status, 403) << c.host << " " << target;
      } else {
        EXPECT_EQ(r.status, 403) << c.host << " " << target;
        EXPECT_EQ(r.body, "{\"error\":\"Forbidden host\"}\n") << c.host << " " << target;
      }
    }
  }
}

TEST(Routes, ACrossSitePlainTextPostBeyondTheLimitIsRefusedUnread) {
  LocalServerEnv env("http://127.0.0.1:1");
  // An over-limit cross-site text/plain post gets 413, both on an API path and on a path that
  // would otherwise be proxied.
  for (const char* target : {"/api/chat/completions", "/any/page"}) {
    const auto r = env.request("POST", target, {{"Content-Type", "text/plain"}, {"Origin", "http://evil.example"}},
                               std::string(server::kMaxRequestBytes + 1, 'x'));
    EXPECT_EQ(r.status, 413) << target;
  }
}

TEST(Routes, HealthFaviconOptionsHeadAndMethods) {
  LocalServerEnv env("http://127.0.0.1:1");
  const auto health = env.request("GET", "/api/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body, "{\"status\":\"ok\"}\n");
  EXPECT_EQ(health.header("Content-Type"), "application/json");

  const auto favicon = env.request("GET", "/favicon.ico");
  EXPECT_EQ(favicon.status, 204);
  EXPECT_TRUE(favicon.body.empty());
  EXPECT_EQ(favicon.header("Content-Length"), "") << "a 204 carries no length";

  // The head GET would have had, length and all, without the body.
  const auto head = env.request("HEAD", "/api/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(head.header("Content-Length"), std::to_string(health.body.size()));
  EXPECT_EQ(head.header("Content-Type"), "application/json");

  struct Allow {
    const char* path;
    const char* methods;
  };
  // OPTIONS on each fixed path is answered here with 200 and the methods that path allows.
  for (const Allow& a : {Allow{"/api/tool/execute", "OPTIONS, POST"}, Allow{"/api/health", "GET, HEAD, OPTIONS"},
                         Allow{"/oc/shell", "GET, HEAD, OPTIONS"}, Allow{"/oc/vendor/x/y.css", "GET, HEAD, OPTIONS"}}) {
    const auto r = env.request("OPTIONS", a.path);
    EXPECT_EQ(r.status, 200) << a.path;
    EXPECT_EQ(r.header("Allow"), a.methods) << a.path;
  }
  // TRACE and CONNECT get 405 here rather than being proxied.
  EXPECT_EQ(env.request("TRACE", "/api/health").status, 405);
  EXPECT_EQ(env.request("CONNECT", "/").status, 405);
}

TEST(Routes, FixedPathWithOtherMethodGoesToProxy) {
  // The upstream is a development service run with --open-auth; its log lines reach this process's
  // stdout, where StdoutCapture reads them.
  DevService service({"--open-auth"});
  LocalServerEnv env(service.base_url());
  StdoutCapture out;
  // A fixed path asked with a method it does not serve, or OPTIONS on a path with no fixed route,
  // is passed to the upstream, which logs stream_detect with that path.
  for (const auto& [method, path] :
       {std::pair{"POST", "/api/health"}, std::pair{"DELETE", "/oc/shell"}, std::pair{"OPTIONS", "/dev/test/echo"}}) {
    const auto r = env.request(method, path);
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(out.wait_for_count(std::string("stream_detect path=") + path, 1, std::chrono::seconds(5))) << path;
  }
  // The echo route answered through the proxy with the method it was given.
  EXPECT_NE(env.request("OPTIONS", "/dev/test/echo").body.find(R"("method":"OPTIONS")"), std::string::npos);
}

class VendorAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(first.path() / "vendor" / "katex" / "katex.min.css", "body{}");
    write_file(first.path() / "vendor" / "fonts" / "files" / "inter.woff2", "wOF2");
    write_file(second.path() / "vendor" / "only" / "second.js", "var x;");
    write_file(first.path() / "secret.txt", "secret");
    // escape links from inside the vendor root back to its parent, putting secret.txt one link
    // away; the lookup cases expect 404 through it.
    fs::create_directory_symlink(first.path(), first.path() / "vendor" / "escape");
    // A file whose extension has no known type is served as application/octet-stream.
    write_file(first.path() / "vendor" / "data.unknownext", "raw");
  }
  TempDir first, second;
};

TEST_F(VendorAssets, LookupRules) {
  // Roots are searched in order, and second.js exists only under the second root.
  LocalServerEnv env("http://127.0.0.1:1", {first.path() / "vendor", second.path() / "vendor"});
  struct Case {
    std::string path;
    int status;
    const char* body;
    const char* type;
  };
  // Backslashes, encoded or not, act as slashes, and surrounding spaces are trimmed. Any encoded
  // .. segment, link out of the root, absolute path, directory, missing file or blank path gives
  // 404 with an empty body.
  const std::vector<Case> cases{
      {"katex/katex.min.css", 200, "body{}", "text/css; charset=utf-8"},
      {"katex%5Ckatex.min.css", 200, "body{}", "text/css; charset=utf-8"},
      {"fonts/files/inter.woff2", 200, "wOF2", "font/woff2"},
      {"only/second.js", 200, "var x;", "text/javascript; charset=utf-8"},
      {"data.unknownext", 200, "raw", "application/octet-stream"},
      {"%20/katex/katex.min.css%20", 200, "body{}", "text/css; charset=utf-8"},
      {"katex/%2E%2E/katex/katex.min.css", 404, "", ""},
      {"..%5Csecret.txt", 404, "", ""},
      {"escape/secret.txt", 404, "", ""},
      {"/" + (first.path() / "secret.txt").string(), 404, "", ""},
      {"katex", 404, "", ""},
      {"missing.css", 404, "", ""},
      {"%20", 404, "", ""},
  };
  for (const Case& c : cases) {
    const auto r = env.request("GET", "/oc/vendor/" + c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r.header("Content-Type"), c.type) << c.path;
    }
  }
}

// The package links the KaTeX fonts to the system's copies: a link below a root is
// followed out only into the link targets, and only to a regular file.
TEST_F(VendorAssets, LinksLeaveTheRootOnlyForTheLinkTargets) {
  const fs::path system_fonts = second.path() / "fonts";
  write_file(system_fonts / "katex" / "KaTeX_Main-Regular.woff2", "wOF2katex");
  fs::create_directories(first.path() / "vendor" / "katex" / "fonts");
  const fs::path links = first.path() / "vendor" / "katex" / "fonts";
  // Points at the real font under system_fonts, which is served only when system_fonts is a link
  // target.
  fs::create_symlink(system_fonts / "katex" / "KaTeX_Main-Regular.woff2", links / "KaTeX_Main-Regular.woff2");
  fs::create_symlink(first.path() / "secret.txt", links / "secret.woff2");
  fs::create_symlink(system_fonts / "katex" / "missing.woff2", links / "dangling.woff2");
  fs::create_symlink(system_fonts / "katex", links / "folder");
  // Written through system_fonts but resolving to second's vendor tree, outside the allowed target
  // once .. is resolved.
  fs::create_symlink(system_fonts / ".." / "vendor" / "only" / "second.js", links / "climbs.js");
  struct Case {
    std::string path;
    std::vector<fs::path> link_targets;
    int status;
    const char* body;
  };
  // A link is followed only if it resolves inside a given link target and ends at a regular file.
  // With no targets even the real font is refused, and the folder link works only as part of a
  // longer path. The vendor root itself is no link target for escape.
  const std::vector<Case> cases{
      {"katex/fonts/KaTeX_Main-Regular.woff2", {system_fonts}, 200, "wOF2katex"},
      {"katex/fonts/folder/KaTeX_Main-Regular.woff2", {system_fonts}, 200, "wOF2katex"},
      {"katex/fonts/KaTeX_Main-Regular.woff2", {}, 404, ""},
      {"katex/fonts/secret.woff2", {system_fonts}, 404, ""},
      {"katex/fonts/dangling.woff2", {system_fonts}, 404, ""},
      {"katex/fonts/folder", {system_fonts}, 404, ""},
      {"katex/fonts/climbs.js", {system_fonts}, 404, ""},
      {"escape/secret.txt", {first.path() / "vendor"}, 404, ""},
  };
  for (const Case& c : cases) {
    const server::VendorAnswer answer = server::find_vendor_asset({first.path() / "vendor"}, c.path, c.link_targets);
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_EQ(answer.body, c.body) << c.path;
  }
}

TEST_F(VendorAssets, OnlyExistingRootsRemainInOrder) {
  const fs::path resource = first.path() / "share";
  fs::create_directories(resource / "static" / "vendor");
  fs::create_directories(first.path() / "Quelbase" / "static" / "vendor");
  // Only the two folders created here come back, the resource folder's own first and then Quelbase
  // beside it.
  const auto roots = server::existing_vendor_roots(resource, second.path());
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], resource / "static" / "vendor");
  EXPECT_EQ(roots[1], resource.parent_path() / "Quelbase" / "static" / "vendor");
}

TEST(VendorCopies, BuildTreeServesTheLaidOutLibraries) {
  // OVRANA_BINARY_DIR is the build directory; the vendor copies must already be laid out there.
  const fs::path root = fs::path(OVRANA_BINARY_DIR) / "src" / "static" / "vendor";
  ASSERT_TRUE(fs::is_directory(root)) << "the build lays the copies out beside the executable";
  LocalServerEnv env("http://127.0.0.1:1", {root});
  for (const char* path :
       {"fonts/fonts.css", "highlightjs/styles/github.min.css", "highlightjs/highlight.min.js", "marked/marked.min.js",
        "fontawesome/css/all.min.css", "fontawesome/webfonts/fa-solid-900.woff2", "katex/katex.min.css",
        "katex/katex.min.js", "katex/contrib/auto-render.min.js", "katex/fonts/KaTeX_Main-Regular.woff2",
        "easymde/easymde.min.css", "easymde/easymde.min.js"}) {
    const auto r = env.request("GET", std::string("/oc/vendor/") + path);
    EXPECT_EQ(r.status, 200) << path;
    // More than 100 bytes means each file holds real content, not an empty file.
    EXPECT_GT(r.body.size(), 100u) << path;
  }
  const std::string fonts = env.request("GET", "/oc/vendor/fonts/fonts.css").body;
  for (const char* face : {"'Inter'", "'JetBrains Mono'", "font-weight: 300", "font-weight: 600"}) {
    EXPECT_NE(fonts.find(face), std::string::npos) << face;
  }
  // Every font file the sheet names lies beside it.
  for (size_t at = fonts.find("url(./"); at != std::string::npos; at = fonts.find("url(./", at + 1)) {
    const std::string file = fonts.substr(at + 6, fonts.find(')', at) - at - 6);
    EXPECT_TRUE(fs::is_regular_file(root / "fonts" / file)) << file;
  }
}

TEST(Serving, LongStreamDoesNotHoldUpOtherRequests) {
  DevService service({"--open-auth"});
  LocalServerEnv env(service.base_url());
  // The long streaming request runs on its own thread through the proxy while the loop below keeps
  // asking.
  auto stream = std::async(std::launch::async, [&] {
    return env.request("POST", "/api/chat/completions?events=3&delay_ms=1500", {{"Content-Type", "application/json"}},
                       "{}");
  });
  // Sixteen requests while the stream is still running, most on fresh connections.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(env.request("GET", "/api/health").status, 200);
  // Checked only after all sixteen answers: the stream must still be open, which shows those
  // requests never waited for it.
  EXPECT_EQ(stream.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the stream should still be running";
  EXPECT_NE(stream.get().body.find("[DONE]"), std::string::npos);
}

TEST(Serving, AToolRunThatWaitsHoldsUpNoOtherRequest) {
  DevService service({"--open-auth"});
  LocalServerEnv env(service.base_url());
  const TempDir dir;
  const std::string release = (dir.path() / "release").string();
  // cat blocks reading this named pipe until the test writes, holding the tool request open.
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  const http_client::Headers tool_headers{{"X-Agent-Token", env.cfg().agent_token()},
                                          {"Content-Type", "application/json"}};
  auto waiting = std::async(std::launch::async, [&] {
    return env.request("POST", "/api/tool/execute", tool_headers,
                       Json{{"tool", "local_shell_exec"}, {"params", {{"command", "cat '" + release + "'"}}}}.dump());
  });
  // The command is running once it holds the pipe open for reading.
  int writer = -1;
  // A non-blocking open for writing fails until some reader has the pipe open, so success shows
  // the command has started.
  ASSERT_TRUE(wait_until([&] { return (writer = ::open(release.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; },
                         std::chrono::seconds(30)));
  EXPECT_EQ(env.request("GET", "/api/health").status, 200);
  EXPECT_EQ(env.request("GET", "/dev/test/page?size=2000").status, 200);
  const std::string list = Json{{"tool", "local_file_list"}, {"params", {{"path", dir.path().string()}}}}.dump();
  EXPECT_NE(env.request("POST", "/api/tool/execute", tool_headers, list).body.find(R"("success":true)"),
            std::string::npos);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the command should still be waiting";
  // Writing the line releases cat, which prints it into the tool's answer.
  ASSERT_EQ(::write(writer, "released\n", 9), 9);
  ::close(writer);
  const auto done = waiting.get();
  EXPECT_EQ(done.status, 200);
  EXPECT_NE(done.body.find("released"), std::string::npos) << done.body;
}

TEST(Serving, PortZeroTakesAFreePortThatNoSecondServerCanBind) {
  LocalServerEnv env("http://127.0.0.1:1");
  ASSERT_GT(env.port(), 0);
  EXPECT_EQ(env.request("GET", "/api/health").status, 200);
  server::LocalServer second(server::ServerContext{
      .cfg = &env.cfg(),
      .registry = std::make_shared<const tool_registry::ToolRegistry>(std::vector<tools::ToolModule>{}),
      .vendor_roots = {}});
  // The first server already holds this port, so binding again fails with the system's message
  // while the first keeps serving.
  const Result<int> again = second.bind(env.port());
  EXPECT_FALSE(again);
  EXPECT_EQ(again.error, "Address already in use");
  EXPECT_EQ(env.request("GET", "/api/health").status, 200) << "the first server still serves";
}

TEST(Serving, ATakenPortFailsTheStartWithItsLineWrittenBeforeTheCallReturns) {
  // The listener holds the port that OVRANA_LOCAL_PORT points the server at.
  const testing::LoopbackListener taken;
  const std::string port = std::to_string(taken.port());
  ::setenv("OVRANA_LOCAL_PORT", port.c_str(), 1);
  const AppRoot root;
  {
    StdoutCapture out;
    const Status started = server::start_local_server(
        std::make_shared<const tool_registry::ToolRegistry>(std::vector<tools::ToolModule>{}));
    EXPECT_FALSE(started);
    EXPECT_EQ(started.error, "Address already in use");
    // Lines written after the call come after it.
    ASSERT_TRUE(out.caught_up());
    EXPECT_EQ(out.count("[OvranaServer] cannot listen on 127.0.0.1:" + port + ": Address already in use"), 1);
  }
  ::unsetenv("OVRANA_LOCAL_PORT");
}

// A loopback connection of the test's own, for peers that send a head slowly or never.
class SlowPeer {
 public:
  explicit SlowPeer(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect result is kept for connected(), and the test asserts it before sending.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~SlowPeer() { ::close(fd_); }
  SlowPeer(const SlowPeer&) = delete;
  SlowPeer& operator=(const SlowPeer&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) const {
    // MSG_NOSIGNAL turns a closed peer into a failed send rather than a SIGPIPE; a short send also
    // counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What arrives before the server closes, or "(open)" when it is still open at the limit.
  std::string read_until_closed(std::chrono::milliseconds limit) const {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      // No data before the limit, or a poll error, reports the connection as still open.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got + "(open)";
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // recv returning 0 is the server's close; an error ends the read the same way.
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(Limits, TheSoftLimitOfOpenFilesIsRaisedToTheHardOne) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GT(limit.rlim_max, 64u);
  // Lowers the soft limit first, to half the hard limit but at most 1024, so raise_to_hard has
  // something to raise; this needs a hard limit above 64.
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max / 2, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const auto raised = open_file_limit::raise_to_hard();
  ASSERT_TRUE(raised) << raised.error;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
  EXPECT_EQ(*raised.value, limit.rlim_max);
}

TEST(Limits, AFloodOfSilentConnectionsGivesWayToPagesThatSend) {
  using namespace std::chrono_literals;
  // The head limit far away: only the cap can close a waiting connection here.
  LocalServerEnv env("http://127.0.0.1:1", {}, server::kProxyTimeout, {.head_limit = 600s, .max_waiting_heads = 4});
  const std::string partial_head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(env.port()) + "\r\n";
  std::vector<std::unique_ptr<SlowPeer>> flood;
  // Forty connections each send a partial head and wait, far more than the four allowed to wait at
  // once.
  for (int i = 0; i < 40; ++i) {
    flood.push_back(std::make_unique<SlowPeer>(env.port()));
    ASSERT_TRUE(flood.back()->connected() && flood.back()->send(partial_head)) << i;
  }
  // The oldest waiting connection is closed with no answer once newer ones push it out.
  EXPECT_EQ(flood.front()->read_until_closed(10s), "") << "the oldest waiting connection is let go";
  // The newest is kept and answered once its head is whole.
  ASSERT_TRUE(flood.back()->send("Connection: close\r\n\r\n"));
  EXPECT_EQ(flood.back()->read_until_closed(10s).rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(env.request("GET", "/api/health").status, 200);
}

TEST(Limits, AHeadThatTakesLongerThanItsLimitIsCutOff) {
  using namespace std::chrono_literals;
  LocalServerEnv env("http://127.0.0.1:1", {}, server::kProxyTimeout, {.head_limit = 300ms});
  SlowPeer peer(env.port());
  ASSERT_TRUE(peer.connected());
  // A byte at a time, never silent for long: only a limit on the whole head ends it.
  const std::string head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(env.port()) +
                           "\r\nX-Slow: " + std::string(2000, 'a');
  // Sends one byte, then watches 20 ms for a close. A failed send or a close sets cut, and the
  // 2000-odd bytes would take about forty seconds, far past the 300 ms limit.
  bool cut = false;
  for (size_t i = 0; i < head.size() && !cut; ++i) {
    cut = !peer.send(head.substr(i, 1)) || peer.read_until_closed(20ms) != "(open)";
  }
  EXPECT_TRUE(cut) << "a head trickled for about forty seconds was still awaited";
  // A page that sends its head at once is still served.
  EXPECT_EQ(env.request("GET", "/api/health").status, 200);
}

}  // namespace
}  // namespace ovrana::testing
