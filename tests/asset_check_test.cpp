// The asset update check against resources served on loopback: the metadata
// fetch with its GET fallback, the manifest file, and the counting behind the
// message the user sees.
#include "main/assets/check.h"

#include "core/app_state.h"
#include "main/assets/manifest.h"
#include "main/assets/meta.h"
#include "page_server.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>

namespace ovrana::asset_update {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

// What the server answers for one path; the test changes it between checks.
struct Resource {
  // The HEAD and GET statuses are set apart so that a resource can refuse HEAD (for example 405)
  // and still serve GET. The default body "body { color: #fff; }" is 21 bytes, which is the
  // content_length that tests expect for an untouched resource.
  int head_status = 200;
  int get_status = 200;
  std::string etag{};
  std::string last_modified{};
  std::string body = "body { color: #fff; }";
  bool endless_get = false;  // a GET body that never ends
  // A non-empty redirect_to makes answer reply 302 before statuses or headers are applied, so the
  // other fields of a redirecting resource are never sent.
  std::string redirect_to{};
};

// One request as the server got it. client_port is the peer port, so equal ports across requests
// show that they came over one kept-alive connection.
struct Seen {
  std::string method;
  std::string path;
  std::string user_agent;
  int client_port;
};

// Resources under /r/ on a loopback server, each request noted.
class ResourceServer {
 public:
  // The handler is registered before start(), so no request can arrive before the route exists.
  ResourceServer() {
    server_.on_get(R"(/r/.*)", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    server_.start();
  }

  // Handlers run on server threads while the test thread calls these methods, so each access to
  // resources_ or seen_ takes mutex_.
  void set(const std::string& path, Resource resource) {
    std::lock_guard lock(mutex_);
    resources_[path] = std::move(resource);
  }
  void remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    resources_.erase(path);
  }
  // Returns a copy, so the caller can iterate while the server keeps appending.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void forget_seen() {
    std::lock_guard lock(mutex_);
    seen_.clear();
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  // Read without mutex_ because the counter is atomic and is written from the streaming callback.
  size_t endless_bytes_sent() const { return endless_bytes_sent_; }

 private:
  // Every request is noted before the lookup, so a 404 or a redirect still shows in seen().
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.path, req.get_header_value("User-Agent"), req.remote_port});
    const auto it = resources_.find(req.path);
    if (it == resources_.end()) {
      res.status = 404;
      return;
    }
    const Resource& r = it->second;
    if (!r.redirect_to.empty()) {
      res.status = 302;
      res.set_header("Location", r.redirect_to);
      return;
    }
    // GET gets get_status even when HEAD failed, which is how the fallback cases choose the status
    // the entry records.
    res.status = req.method == "HEAD" ? r.head_status : r.get_status;
    if (!r.etag.empty()) res.set_header("ETag", r.etag);
    if (!r.last_modified.empty()) res.set_header("Last-Modified", r.last_modified);
    if (r.endless_get && req.method == "GET") {
      // Streams 64 KiB pieces without end. Only a failed sink.write, after the client closed,
      // stops it, and a piece is counted only once the sink accepted it.
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        const std::string piece(65536, 'x');
        if (!sink.write(piece.data(), piece.size())) return false;
        endless_bytes_sent_ += piece.size();
        return true;
      });
      return;
    }
    res.set_content(r.body, "text/css");
  }

  testing::PageServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Resource> resources_;
  std::vector<Seen> seen_;
  // Atomic because the chunked provider updates it outside mutex_.
  std::atomic<size_t> endless_bytes_sent_ = 0;
};

// Formats each request as "METHOD path", for example "HEAD /r/a", so a whole exchange compares as
// one vector.
std::vector<std::string> methods_of(const std::vector<Seen>& seen) {
  std::vector<std::string> methods;
  for (const Seen& s : seen) methods.push_back(s.method + " " + s.path);
  return methods;
}

// Whole seconds since the epoch, matching the unit of checked_at and updated_at, so a value can be
// bracketed between two calls.
long long now() { return static_cast<long long>(std::time(nullptr)); }

TEST(FetchAssetMeta, AsksWithHeadAndFallsBackToGetWhoseAnswerCountsWhateverItsStatus) {
  struct Case {
    const char* name;
    Resource resource;
    std::vector<std::string> requests;
    long status;
    const char* etag;
  };
  Resource redirect;
  redirect.redirect_to = "/r/target";
  // Each GET fallback row records GET's status, even when that is 404 or 203 instead of 200, and a
  // 404 pair still yields an entry with an empty etag. The redirect row shows a second HEAD to
  // /r/target, whose "\"t\"" etag is recorded.
  const std::vector<Case> cases = {
      {"head answers",
       {.etag = "\"h1\"", .last_modified = "Tue, 01 Dec 2026 10:00:00 GMT"},
       {"HEAD /r/a"},
       200,
       "\"h1\""},
      {"head refused", {.head_status = 405, .etag = "\"g1\""}, {"HEAD /r/a", "GET /r/a"}, 200, "\"g1\""},
      {"head and get missing", {.head_status = 404, .get_status = 404}, {"HEAD /r/a", "GET /r/a"}, 404, ""},
      {"head failing, get served",
       {.head_status = 500, .get_status = 203, .etag = "e"},
       {"HEAD /r/a", "GET /r/a"},
       203,
       "e"},
      {"redirect followed", redirect, {"HEAD /r/a", "HEAD /r/target"}, 200, "\"t\""},
  };
  for (const Case& c : cases) {
    // A fresh server per case keeps seen() limited to that case's requests.
    ResourceServer server;
    server.set("/r/a", c.resource);
    // /r/target is set in every case, but only the redirect row reaches it.
    server.set("/r/target", {.etag = "\"t\""});
    http_client::Session session;
    const long long before = now();
    const auto fetched = fetch_asset_meta(session, server.url("/r/a"));
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fetched) << fetched.error;
    const Json& entry = *fetched.value;
    EXPECT_EQ(methods_of(server.seen()), c.requests);
    for (const Seen& s : server.seen()) EXPECT_EQ(s.user_agent, "OvranaCode/1.0");
    ASSERT_TRUE(entry.is_object()) << entry;
    EXPECT_EQ(entry.at("status_code"), c.status);
    EXPECT_EQ(entry.at("etag"), c.etag);
    // Resources without a Last-Modified header expect an empty string, not a missing key.
    EXPECT_EQ(entry.at("last_modified"), c.resource.last_modified);
    EXPECT_GE(entry.at("checked_at").get<long long>(), before);
    EXPECT_LE(entry.at("checked_at").get<long long>(), now());
    std::vector<std::string> keys;
    for (const auto& [key, value] : entry.items()) keys.push_back(key);
    // The entry keeps its keys in this fixed order, content_length included even though no row
    // sets a length.
    EXPECT_THAT(keys, ElementsAre("etag", "last_modified", "content_length", "status_code", "checked_at"));
  }
}

TEST(FetchAssetMeta, RecordsTheLengthAndFailsOnlyWhenNothingAnswered) {
  ResourceServer server;
  server.set("/r/a", {.body = std::string(1234, 'a')});
  http_client::Session session;
  const auto fetched = fetch_asset_meta(session, server.url("/r/a"));
  ASSERT_TRUE(fetched) << fetched.error;
  EXPECT_EQ(fetched.value->at("content_length"), "1234");
  // An empty URL is not a failure: it yields an empty object with no request.
  EXPECT_EQ(fetch_asset_meta(session, "").value, Json::object());
  // free_port gives a port with no listener, so the connection is refused and the error begins
  // with the URL and ": ".
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/app.js";
  const auto refused = fetch_asset_meta(session, closed);
  EXPECT_FALSE(refused);
  EXPECT_THAT(refused.error, ::testing::StartsWith(closed + ": "));
}

TEST(FetchAssetMeta, ClosesTheGetAfterTheFirstPieceOfItsBody) {
  ResourceServer server;
  // HEAD 405 forces the GET fallback onto the endless body. Headers still arrive, so the etag and
  // the 200 are read from the GET.
  server.set("/r/big.js", {.head_status = 405, .etag = "\"big\"", .endless_get = true});
  http_client::Session session;
  const auto entry = fetch_asset_meta(session, server.url("/r/big.js"));
  ASSERT_TRUE(entry) << entry.error;
  EXPECT_EQ(entry.value->at("etag"), "\"big\"");
  EXPECT_EQ(entry.value->at("status_code"), 200);
  // What the socket buffers took before the close; a reader of the whole body
  // would have taken the endless stream for its 4 s instead.
  EXPECT_LT(server.endless_bytes_sent(), 4u << 20);
}

// The three requests go through one check_asset_updates call. Equal client ports for all of them
// show the check reuses one connection.
TEST(FetchAssetMeta, OneSessionKeepsItsConnectionFromOneResourceToTheNext) {
  ResourceServer server;
  for (const char* path : {"/r/a.js", "/r/b.css", "/r/c.png"}) server.set(path, {});
  TempDir root;
  check_asset_updates(root.path(), "127.0.0.1", server.url("/chat"),
                      {server.url("/r/a.js"), server.url("/r/b.css"), server.url("/r/c.png")});
  const std::vector<Seen> seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].client_port, seen[0].client_port);
  EXPECT_EQ(seen[2].client_port, seen[0].client_port);
}

// Each test gets its own server and temp dir. check() turns server paths into URLs and checks them
// against the fixture's page_url.
class AssetCheck : public ::testing::Test {
 protected:
  std::string check(const std::vector<std::string>& paths) {
    std::vector<std::string> urls;
    for (const std::string& path : paths) urls.push_back(server.url(path));
    return check_asset_updates(root.path(), "127.0.0.1", page_url, urls);
  }
  Json manifest() const { return Json::parse(testing::read_file(root.path() / kManifestFileName)); }

  ResourceServer server;
  TempDir root;
  // A query with non-ASCII text, used to show that page_url is written into the manifest
  // unescaped.
  const std::string page_url = "http://127.0.0.1/chat?标题=资源";
};

TEST_F(AssetCheck, FirstRunCountsEveryUrlCheckedFailuresIncludedAndWritesTheManifest) {
  server.set("/r/app.js", {.etag = "\"1\""});
  server.set("/r/style.css", {.last_modified = "Mon, 30 Nov 2026 08:00:00 GMT"});
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/gone.js";
  const long long before = now();
  // Five inputs give a count of 3. app.js, the trimmed style.css and the unreachable URL are
  // counted, while the blank entry and the repeated app.js are not. Only the two that answered
  // land in the manifest.
  const std::string message = check_asset_updates(
      root.path(), "127.0.0.1", page_url,
      {server.url("/r/app.js"), "  " + server.url("/r/style.css") + " ", unreachable, "", server.url("/r/app.js")});
  EXPECT_EQ(message, "OvranaCode 资源清单已建立（3 项）");

  const std::string text = testing::read_file(root.path() / kManifestFileName);
  // The manifest is pretty-printed with two-space indentation, with updated_at as its first key.
  EXPECT_THAT(text, ::testing::StartsWith("{\n  \"updated_at\": "));
  EXPECT_THAT(text, ::testing::HasSubstr("\"page_url\": \"http://127.0.0.1/chat?标题=资源\""));
  const Json written = manifest();
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("updated_at", "host", "page_url", "assets"));
  EXPECT_GE(written.at("updated_at").get<long long>(), before);
  EXPECT_EQ(written.at("host"), "127.0.0.1");
  std::vector<std::string> assets;
  for (const auto& [key, value] : written.at("assets").items()) assets.push_back(key);
  EXPECT_THAT(assets, ElementsAre(server.url("/r/app.js"), server.url("/r/style.css")));
  EXPECT_EQ(written.at("assets").at(server.url("/r/app.js")).at("etag"), "\"1\"");
}

TEST_F(AssetCheck, StaysSilentOnUnchangedResourcesAndCountsAddedAndChangedOnesDroppingTheGone) {
  server.set("/r/app.js", {.etag = "\"1\""});
  server.set("/r/style.css", {.etag = "\"s\""});
  server.set("/r/old.png", {});
  ASSERT_EQ(check({"/r/app.js", "/r/style.css", "/r/old.png"}), "OvranaCode 资源清单已建立（3 项）");
  // A second run with nothing changed returns an empty message.
  EXPECT_EQ(check({"/r/app.js", "/r/style.css", "/r/old.png"}), "");

  server.set("/r/app.js", {.etag = "\"2\""});
  server.set("/r/new.woff2", {});
  // The changed etag on app.js counts as 1 changed and new.woff2 as 1 added. old.png was left out
  // of this run, so it is dropped from the manifest without being counted.
  EXPECT_EQ(check({"/r/app.js", "/r/style.css", "/r/new.woff2"}), "检测到资源更新：新增 1 项，变更 1 项");
  const Json assets = manifest().at("assets");
  EXPECT_FALSE(assets.contains(server.url("/r/old.png")));
  EXPECT_TRUE(assets.contains(server.url("/r/new.woff2")));

  // One that did not answer this time is not carried over; when it answers again it is new.
  server.set("/r/new.woff2", {});
  // A port with no listener, but carrying app.js's path. This run is silent, yet app.js leaves the
  // manifest, so the next run counts it as added with 0 changed.
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/r/app.js";
  EXPECT_EQ(check_asset_updates(root.path(), "127.0.0.1", page_url, {unreachable, server.url("/r/new.woff2")}), "");
  EXPECT_EQ(check({"/r/app.js", "/r/new.woff2"}), "检测到资源更新：新增 1 项，变更 0 项");
}

TEST_F(AssetCheck, EachOfTheThreeHeadersCountsAsAChange) {
  // Each case differs from base in exactly one field. A body of "123456" against "12345" moves
  // content_length from 5 to 6.
  const Resource base{.etag = "\"1\"", .last_modified = "Mon, 30 Nov 2026 08:00:00 GMT", .body = "12345"};
  struct Case {
    const char* name;
    Resource changed;
  };
  const std::vector<Case> cases = {
      {"etag", {.etag = "\"2\"", .last_modified = base.last_modified, .body = base.body}},
      {"last modified", {.etag = base.etag, .last_modified = "Tue, 01 Dec 2026 08:00:00 GMT", .body = base.body}},
      {"content length", {.etag = base.etag, .last_modified = base.last_modified, .body = "123456"}},
  };
  for (const Case& c : cases) {
    // A fresh directory per case means the first check always builds a new manifest to compare
    // against.
    TempDir fresh;
    server.set("/r/a.css", base);
    check_asset_updates(fresh.path(), "127.0.0.1", page_url, {server.url("/r/a.css")});
    server.set("/r/a.css", c.changed);
    EXPECT_EQ(check_asset_updates(fresh.path(), "127.0.0.1", page_url, {server.url("/r/a.css")}),
              "检测到资源更新：新增 0 项，变更 1 项")
        << c.name;
  }
}

TEST_F(AssetCheck, AnUnreadableOrMisshapenManifestCountsAsNone) {
  server.set("/r/a.js", {.etag = "\"1\""});
  const std::string known = "{\"etag\": \"\\\"1\\\"\", \"last_modified\": \"\", \"content_length\": \"21\"}";
  // The files, in order: invalid JSON, a top-level array, assets as an array, and assets as a
  // string. Each one leads to the first-run message.
  const std::vector<std::string> files = {
      "not json at all",
      "[1, 2, 3]",
      "{\"updated_at\": 5, \"assets\": [\"" + server.url("/r/a.js") + "\"]}",
      "{\"assets\": \"" + server.url("/r/a.js") + "\"}",
  };
  for (const std::string& file : files) {
    testing::write_file(root.path() / kManifestFileName, file);
    EXPECT_EQ(check({"/r/a.js"}), "OvranaCode 资源清单已建立（1 项）") << file;
  }
  // An entry that is not an object is no entry: the resource counts as added.
  testing::write_file(root.path() / kManifestFileName, "{\"assets\": {\"" + server.url("/r/b.js") + "\": " + known +
                                                           ", \"" + server.url("/r/a.js") + "\": \"v1\"}}");
  EXPECT_EQ(check({"/r/a.js"}), "检测到资源更新：新增 1 项，变更 0 项");
}

TEST_F(AssetCheck, AManifestThatCannotBeWrittenIsNotReported) {
  server.set("/r/a.js", {});
  const std::filesystem::path missing = root.path() / "no" / "such" / "folder";
  // The missing folder does not stop the message, and the check does not create the folder.
  EXPECT_EQ(check_asset_updates(missing, "127.0.0.1", page_url, {server.url("/r/a.js")}),
            "OvranaCode 资源清单已建立（1 项）");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // Saving directly into the missing folder does report an error.
  EXPECT_FALSE(save_asset_manifest(missing, Json::object()).error.empty());
  // Saving something that is not an object leaves an empty manifest.
  EXPECT_TRUE(save_asset_manifest(root.path(), Json::array({1, 2})));
  EXPECT_EQ(testing::read_file(root.path() / kManifestFileName), "{}");
}

TEST_F(AssetCheck, WithNoUrlLeftNothingIsAskedOrWritten) {
  // URLs that trim to nothing leave an empty list, so the result is an empty message, with no
  // request and no manifest.
  EXPECT_EQ(check_asset_updates(root.path(), "127.0.0.1", page_url, {"", "   ", "\t"}), "");
  EXPECT_FALSE(std::filesystem::exists(root.path() / kManifestFileName));
  EXPECT_TRUE(server.seen().empty());
}

TEST(PendingToast, TrimsIgnoresBlanksAndKeepsOnlyTheLatest) {
  // Clears any toast left pending by an earlier test, since the pending toast is shared state.
  app_state::detail::pop_pending_toast();
  app_state::detail::set_pending_toast("  first  ");
  // A blank toast is ignored and does not clear the one already pending.
  app_state::detail::set_pending_toast(" \t\n");
  EXPECT_EQ(app_state::detail::pop_pending_toast(), "first");
  EXPECT_EQ(app_state::detail::pop_pending_toast(), std::nullopt);
  app_state::detail::set_pending_toast("older");
  app_state::detail::set_pending_toast("newer");
  EXPECT_EQ(app_state::detail::pop_pending_toast(), "newer");
  EXPECT_EQ(app_state::detail::pop_pending_toast(), std::nullopt);
}

}  // namespace
}  // namespace ovrana::asset_update
