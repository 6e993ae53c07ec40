#include "server/page_connection.h"

#include "platform/ascii_text.h"
#include "platform/url.h"
#include "server/head_text.h"
#include "server/server_routes.h"
#include "server/write_soon.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace ovrana::server {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Far above a browser's head with all its cookies.
constexpr std::uint32_t kMaxHeadBytes = 256u << 10;
// A body or an answer that moves no byte for this long ends the connection.
constexpr std::chrono::seconds kIdleLimit{60};
// After a refusal the rest of an unread body is taken in and dropped for at most this
// long, so that the page reads the answer rather than a reset.
constexpr std::chrono::seconds kLingerLimit{5};

std::string decoded_path(std::string_view target) {
  return url::percent_decode(target.substr(0, target.find('?')), false);
}

PageResponse guarded_answer(const std::function<PageResponse(const PageRequest&)>& answer, const PageRequest& req) {
  try {
    return answer(req);
  } catch (const std::exception& e) {
    return failed_request(e.what());
  } catch (...) {
    return failed_request("unknown error");
  }
}

PageResponse bad_request() {
  PageResponse res{http::status::bad_request, 11};
  res.keep_alive(false);
  return res;
}

class PageConnection : public std::enable_shared_from_this<PageConnection>, public WaitingHeads::Waiter {
 public:
  PageConnection(LimitedStream::socket_type socket, const LoopServices& services)
      : stream_(std::move(socket)), services_(services), waiting_heads_(services.waiting_heads) {}
  ~PageConnection() override { waiting_heads_.remove(*this); }

  void read_head() {
    keep_alive_ = false;
    head_only_ = false;
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(kMaxRequestBytes);
    stream_.expires_after(services_.context.page_limits.head_limit);
    waiting_heads_.add(*this);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const beast::error_code& ec, size_t) { self->on_head(ec); });
  }

  // The read in progress ends with an error, and the connection with it.
  void evict() override { close(); }

 private:
  void on_head(const beast::error_code& ec) {
    waiting_heads_.remove(*this);
    // A declared length beyond the limit: refused before a byte of the body is read.
    if (ec == http::error::body_limit) return answer(refusal_of_body(true), true);
    if (ec) {
      // A page that went away or fell silent needs no answer; one that sent a broken head gets a 400.
      const bool malformed = ec.category() == beast::error_code(http::error::end_of_stream).category() &&
                             ec != http::error::end_of_stream && ec != http::error::partial_message;
      return malformed ? answer(bad_request(), true) : close();
    }
    const PageRequest& head = parser_->get();
    keep_alive_ = head.keep_alive();
    head_only_ = head.method() == http::verb::head;
    if (!view(head.target()).starts_with("/")) return answer(bad_request(), !parser_->is_done());
    path_ = decoded_path(view(head.target()));
    if (auto refusal = refusal_before_body(services_.context, head, path_, services_.local_port)) {
      return answer(std::move(*refusal), !parser_->is_done());
    }
    if (parser_->is_done()) return dispatch();
    if (ascii_text::iequals(view(head[http::field::expect]), "100-continue")) {
      static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      return net::async_write(stream_, net::const_buffer(go_on.data(), go_on.size()),
                              [self = shared_from_this()](const beast::error_code& e, size_t) {
                                if (e) return self->close();
                                self->read_body();
                              });
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](const beast::error_code& ec, size_t) {
      if (ec) return self->answer(refusal_of_body(ec == http::error::body_limit), true);
      self->dispatch();
    });
  }

  void dispatch() {
    PageRequest request = parser_->release();
    Route route = route_for(services_.context, request, path_);
    switch (route.kind) {
      case Route::Kind::answer_now: return answer(guarded_answer(route.answer, request));
      case Route::Kind::answer_off_loop:
        // A long tool run holds a worker, never the loop.
        return net::post(services_.workers, [self = shared_from_this(), answer = std::move(route.answer),
                                             request = std::move(request)] {
          net::post(self->stream_.get_executor(), [self, res = text_answer(guarded_answer(answer, request))]() mutable {
            self->answer(std::move(res));
          });
        });
      case Route::Kind::proxy: {
        auto self = shared_from_this();
        return detail::proxy_request(services_.proxy, path_.substr(1), std::move(request),
                                     PageLink{.stream = stream_,
                                              .answer = [self](TextAnswer res) { self->answer(std::move(res)); },
                                              .stream_ended =
                                                  [self](bool completed) {
                                                    if (completed && self->keep_alive_) return self->read_head();
                                                    self->close();
                                                  }});
      }
    }
  }

  void answer(PageResponse res, bool body_unread = false) { answer(text_answer(std::move(res)), body_unread); }

  // Writes the answer; then the next request, or the end of the connection.
  // `body_unread`: the rest of the request is taken in and dropped before closing.
  void answer(TextAnswer res, bool body_unread = false) {
    const bool keep = keep_alive_ && res.keep_alive && !body_unread;
    // These statuses carry no body, and no length.
    const bool bodiless = res.status < 200 || res.status == 204 || res.status == 304;
    if (bodiless) res.body.clear();
    // Cleared, not replaced: the next answer on the connection reuses its room.
    head_text_.clear();
    append_status_line(head_text_, res.status, res.reason);
    head_text_.append(res.fields);
    if (!keep) append_field(head_text_, "Connection", "close");
    if (!bodiless) append_field(head_text_, "Content-Length", std::to_string(res.body.size()));
    head_text_.append("\r\n");
    // HEAD: the head GET would have had, without its body.
    if (head_only_) res.body.clear();
    body_ = std::move(res.body);
    stream_.expires_after(kIdleLimit);
    const std::array<net::const_buffer, 2> whole{net::buffer(head_text_), net::buffer(body_)};
    write_soon(stream_, whole, [self = shared_from_this(), keep, body_unread](const beast::error_code& ec) {
      // A large body is not kept for the life of the connection.
      std::string().swap(self->body_);
      if (ec) return self->close();
      if (body_unread) return self->linger();
      if (keep) return self->read_head();
      self->close();
    });
  }

  void linger() {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    drain_.resize(16384);
    stream_.expires_after(kLingerLimit);
    drain();
  }

  void drain() {
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this()](const beast::error_code& ec, size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  LimitedStream stream_;
  const LoopServices& services_;
  WaitingHeads& waiting_heads_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string head_text_;
  std::string body_;
  std::string path_;
  bool keep_alive_ = false;
  bool head_only_ = false;
  std::vector<char> drain_;
};

}  // namespace

void serve_page_connection(LimitedStream::socket_type socket, const LoopServices& services) {
  beast::error_code ignored;
  socket.set_option(net::ip::tcp::no_delay(true), ignored);
  std::make_shared<PageConnection>(std::move(socket), services)->read_head();
}

}  // namespace ovrana::server
