// Reads of the server's sockets: a read that emptied the socket leaves the next one
// waiting for the loop to see new data, so data that comes later must still reach
// it, and data left over after a full read must be read without any new data.
#include "server/limited_stream.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <optional>
#include <string>

namespace ovrana::server {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

struct ReadResult {
  boost::system::error_code ec;
  std::string data;
};

// A loopback connection: the server's end as a LimitedStream, the peer's end plain.
class StreamRead : public ::testing::Test {
 protected:
  void SetUp() override {
    tcp::acceptor acceptor(loop_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    peer_.connect(acceptor.local_endpoint());
    LimitedStream::socket_type accepted(loop_.get_executor());
    acceptor.accept(accepted);
    stream_.emplace(std::move(accepted));
  }

  // Starts a read of at most `size` bytes; its result lands in the returned slot.
  std::shared_ptr<std::optional<ReadResult>> start_read(size_t size) {
    auto result = std::make_shared<std::optional<ReadResult>>();
    auto buffer = std::make_shared<std::string>(size, '\0');
    stream_->async_read_some(net::buffer(*buffer), [result, buffer](const boost::system::error_code& ec, size_t got) {
      *result = ReadResult{ec, buffer->substr(0, got)};
    });
    return result;
  }

  ReadResult read(size_t size) {
    auto result = start_read(size);
    loop_.restart();
    while (!*result && loop_.run_one_for(5s) > 0) {
    }
    EXPECT_TRUE(result->has_value()) << "the read never completed";
    return result->value_or(ReadResult{net::error::timed_out, {}});
  }

  void peer_sends(const std::string& text) { net::write(peer_, net::buffer(text)); }

  // A read started now waits, and the loop wakes it once the peer sends `text`.
  void expect_read_waits_for(const std::string& text) {
    auto later = start_read(64);
    loop_.restart();
    loop_.poll();
    EXPECT_FALSE(*later) << "a read completed with nothing sent";
    peer_sends(text);
    while (!*later && loop_.run_one_for(5s) > 0) {
    }
    ASSERT_TRUE(*later);
    EXPECT_FALSE((*later)->ec) << (*later)->ec.message();
    EXPECT_EQ((*later)->data, text);
  }

  // Turns the loop a while with no read waiting, so that it takes in what epoll has to
  // tell (data that came in raises its event once only).
  void loop_takes_in_events() {
    auto busy = net::make_work_guard(loop_);
    loop_.restart();
    loop_.run_for(20ms);
  }

  net::io_context loop_{1};
  tcp::socket peer_{loop_};
  std::optional<LimitedStream> stream_;
};

TEST_F(StreamRead, DataThatComesAfterTheSocketWasEmptiedIsRead) {
  peer_sends("hello");
  EXPECT_EQ(read(64).data, "hello");
  // The socket is empty now: the next read waits, and the loop must wake it.
  expect_read_waits_for("world!!");
}

TEST_F(StreamRead, DataSentBetweenAShortReadAndTheNextIsRead) {
  peer_sends("first");
  EXPECT_EQ(read(64).data, "first");
  // The loop hears of this data while no read waits for it.
  peer_sends("second");
  loop_takes_in_events();
  EXPECT_EQ(read(64).data, "second");
}

TEST_F(StreamRead, WhatAFullReadLeftIsReadWithoutNewData) {
  const std::string sent(100, 'x');
  peer_sends(sent);
  loop_takes_in_events();
  // Loopback delivered all of it at once, so the first read fills its buffer, and no
  // event will come for the rest.
  std::string got = read(64).data;
  EXPECT_EQ(got.size(), 64u);
  while (got.size() < sent.size()) {
    const ReadResult more = read(64);
    ASSERT_FALSE(more.ec) << more.ec.message();
    got += more.data;
  }
  EXPECT_EQ(got, sent);
}

TEST_F(StreamRead, AReadOfNoBytesCompletesAtOnceAndLeavesTheNextWaiting) {
  peer_sends("hello");
  EXPECT_EQ(read(64).data, "hello");
  // TLS finishes an operation that needed no transport through a read of no bytes.
  const ReadResult nothing = read(0);
  EXPECT_FALSE(nothing.ec) << nothing.ec.message();
  EXPECT_EQ(nothing.data, "");
  expect_read_waits_for("world");
}

TEST_F(StreamRead, EndsAndFailuresReachTheReader) {
  peer_sends("last");
  peer_.shutdown(tcp::socket::shutdown_send);
  EXPECT_EQ(read(64).data, "last");
  EXPECT_EQ(read(64).ec, net::error::eof);
}

TEST_F(StreamRead, AWaitingReadEndsWhenTheSocketCloses) {
  auto waiting = start_read(64);
  loop_.restart();
  loop_.poll();
  stream_->close();
  while (!*waiting && loop_.run_one_for(5s) > 0) {
  }
  ASSERT_TRUE(*waiting);
  EXPECT_EQ((*waiting)->ec, net::error::operation_aborted);
}

TEST_F(StreamRead, AWaitingReadEndsAtItsTimeLimit) {
  stream_->expires_after(50ms);
  auto waiting = start_read(64);
  loop_.restart();
  while (!*waiting && loop_.run_one_for(5s) > 0) {
  }
  ASSERT_TRUE(*waiting);
  EXPECT_EQ((*waiting)->ec, boost::beast::error::timeout);
}

TEST(StreamReadLoop, AReadStillWaitingWhenItsLoopIsDestroyedIsDroppedWithoutACall) {
  bool called = false;
  auto destroyed = std::make_shared<int>(0);
  std::weak_ptr<int> watch = destroyed;
  {
    net::io_context loop{1};
    tcp::acceptor acceptor(loop, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    tcp::socket peer(loop);
    peer.connect(acceptor.local_endpoint());
    LimitedStream::socket_type accepted(loop.get_executor());
    acceptor.accept(accepted);
    auto stream = std::make_shared<LimitedStream>(std::move(accepted));
    auto buffer = std::make_shared<std::array<char, 64>>();
    stream->async_read_some(net::buffer(*buffer), [&called, stream, buffer, keep = std::move(destroyed)](
                                                      const boost::system::error_code&, size_t) { called = true; });
    loop.poll();
  }
  EXPECT_FALSE(called);
  EXPECT_TRUE(watch.expired()) << "the waiting read's handler was never freed";
}

}  // namespace
}  // namespace ovrana::server
