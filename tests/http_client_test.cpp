#include "platform/http_client.h"

#include "scripted_upstream.h"

#include <gtest/gtest.h>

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

// A peer slower than a byte a second, but never silent for as long as the limit.
const std::vector<ScriptedUpstream::Piece> TRICKLE{
    {0ms, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\n"},
    {1500ms, "a"},
    {1500ms, "b"},
    {1500ms, "c"}};

TEST(HttpClientWaitLimit, ATrickleIsNeverCut) {
  ScriptedUpstream upstream(TRICKLE);
  const auto r = http_client::perform(get(upstream.url(), 2s));
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.body, "abc");
}

TEST(HttpClientWaitLimit, SilenceLongerThanTheLimitIsCut) {
  const std::vector<ScriptedUpstream::Piece> stall{{0ms, EVENT_STREAM_HEAD + "3\r\nabc\r\n"}, {3000ms, "0\r\n\r\n"}};
  ScriptedUpstream upstream(stall);
  const auto r = http_client::perform(get(upstream.url(), 1s));
  EXPECT_EQ(r.error, "no data from the peer for 1 s");
  EXPECT_EQ(r.body, "abc");
  // A head that never comes is a wait for data too.
  ScriptedUpstream mute({{3000ms, ""}});
  EXPECT_EQ(http_client::perform(get(mute.url(), 1s)).error, "no data from the peer for 1 s");
}

}  // namespace
}  // namespace ovrana::testing
