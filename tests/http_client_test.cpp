#include "platform/http_client.h"

#include "page_server.h"
#include "scripted_upstream.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ovrana::testing {
namespace {

using namespace std::chrono_literals;

const std::string EVENT_STREAM_HEAD =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

http_client::Request get(const std::string& url, std::chrono::milliseconds wait_limit) {
  http_client::Request r;
  r.url = url;
  r.idle_timeout = wait_limit;
  r.total_timeout = 60s;
  return r;
}

struct ExchangeResult {
  bool ok;
  std::string body;
  std::string error;
};

ExchangeResult exchange(const http_client::Request& request, http_client::ConnectionPool* pool = nullptr) {
  http_client::Exchange ex(request, pool);
  if (!ex.open()) return {false, "", ex.error()};
  std::string body;
  const bool ok = ex.read_body([&](std::string_view piece) {
    body.append(piece);
    return true;
  });
  return {ok, body, ex.error()};
}

// A peer slower than a byte a second, but never silent for as long as the limit.
const std::vector<ScriptedUpstream::Piece> TRICKLE{
    {0ms, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\n"},
    {1500ms, "a"},
    {1500ms, "b"},
    {1500ms, "c"}};

TEST(HttpClientWaitLimit, ATrickleIsNeverCut) {
  {
    ScriptedUpstream upstream(TRICKLE);
    const auto r = http_client::perform(get(upstream.url(), 2s));
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "abc");
  }
  ScriptedUpstream upstream(TRICKLE);
  const auto r = exchange(get(upstream.url(), 2s));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "abc");
}

TEST(HttpClientWaitLimit, SilenceLongerThanTheLimitIsCut) {
  const std::vector<ScriptedUpstream::Piece> stall{{0ms, EVENT_STREAM_HEAD + "3\r\nabc\r\n"}, {3000ms, "0\r\n\r\n"}};
  {
    ScriptedUpstream upstream(stall);
    const auto r = http_client::perform(get(upstream.url(), 1s));
    EXPECT_EQ(r.error, "no data from the peer for 1 s");
    EXPECT_EQ(r.body, "abc");
  }
  ScriptedUpstream upstream(stall);
  const auto r = exchange(get(upstream.url(), 1s));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "no data from the peer for 1 s");
  EXPECT_EQ(r.body, "abc");
  // A head that never comes is a wait for data too.
  ScriptedUpstream mute({{3000ms, ""}});
  EXPECT_EQ(exchange(get(mute.url(), 1s)).error, "no data from the peer for 1 s");
}

TEST(HttpClientPool, AFinishedExchangeLeavesItsConnectionForTheNext) {
  PageServer upstream;
  upstream.add("/a", "first");
  upstream.add("/b", "second");
  upstream.start();
  http_client::ConnectionPool pool;
  EXPECT_EQ(exchange(get(upstream.url("/a"), 5s), &pool).body, "first");
  EXPECT_EQ(pool.idle_count(), 1u);
  EXPECT_EQ(exchange(get(upstream.url("/b"), 5s), &pool).body, "second");
  EXPECT_EQ(pool.idle_count(), 1u) << "the second exchange took the idle connection and gave it back";

  // An exchange left before its body ended closes its connection instead.
  {
    http_client::Exchange unread(get(upstream.url("/a"), 5s), &pool);
    ASSERT_TRUE(unread.open());
  }
  EXPECT_EQ(pool.idle_count(), 0u);
}

TEST(HttpClientPool, ManyThreadsShareOnePoolWithinItsBound) {
  PageServer upstream;
  upstream.add("/page", std::string(20000, 'x'));
  upstream.start();
  constexpr size_t kBound = 4;
  http_client::ConnectionPool pool(kBound);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        const auto r = exchange(get(upstream.url("/page"), 5s), &pool);
        if (!r.ok || r.body.size() != 20000) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(pool.idle_count(), 1u);
  EXPECT_LE(pool.idle_count(), kBound);
}

}  // namespace
}  // namespace ovrana::testing
