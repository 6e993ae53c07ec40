#include "server/proxy.h"

#include "platform/ascii_text.h"
#include "platform/http_charset.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/text_codec.h"
#include "platform/url.h"
#include "server/body_decoder.h"
#include "server/head_text.h"
#include "server/html_rewrite.h"
#include "server/local_origin.h"
#include "server/proxy_rules.h"
#include "server/recycled_blocks.h"
#include "server/write_soon.h"

#include <sys/socket.h>
#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace ovrana::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kDefaultContentType = "text/html; charset=utf-8";
// A whole answer is held (and rewritten) in memory; streamed answers are not bounded.
constexpr size_t kMaxBufferedAnswerBytes = 64u << 20;
// Far above any normal head; a bigger one is a failed answer.
constexpr std::uint32_t kMaxHeadBytes = 256u << 10;
// Interim answers taken before the real one.
constexpr int kMaxInterimHeads = 8;
// The most of a streamed answer relayed at once.
constexpr size_t kPieceBytes = 16384;
// A page that takes no bytes of an answer for this long has gone.
constexpr std::chrono::seconds kPageWriteLimit{60};

using ascii_text::iequals;

bool has_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

bool is_html(std::string_view content_type) {
  return ascii_text::ifind(content_type, "text/html") != std::string_view::npos;
}

// A field's value on the answer: an HTML type becomes the rewritten page's type, when there is one.
std::string_view as_answered(std::string_view name, std::string_view value, std::string_view html_content_type) {
  const bool html_type = !html_content_type.empty() && iequals(name, "content-type") && is_html(value);
  return html_type ? html_content_type : value;
}

// Headers of the page's request that the proxy replaces, drops or makes itself.
bool kept_from_page(std::string_view name) {
  return !is_hop_header(name) && !iequals(name, "host") && !iequals(name, "content-length") &&
         !iequals(name, "origin") && !iequals(name, "referer") && !iequals(name, "accept-encoding") &&
         !iequals(name, "expect");
}

std::string first_query_value(std::string_view query, std::string_view name) {
  if (query.empty()) return {};
  for (const auto& [key, value] : url::form_decode(query)) {
    if (key == name) return value;
  }
  return {};
}

// Decoded by the charset a browser would take, rewritten, encoded as UTF-8; left as it
// came when its charset is not one we can decode.
void rewrite_html_body(std::string& body, std::string& content_type) {
  const std::string charset = http_charset::body_charset(content_type, body);
  if (!text_codec::canonical_name(charset)) return;
  body = detail::rewrite_html_for_local_proxy(http_charset::decode_as(body, charset));
  content_type = kDefaultContentType;
}

// A field the proxy puts on an answer unless the upstream sent its own.
struct DefaultField {
  std::string_view name;
  std::string_view value;
};

// The answer's fields as text: the defaults the upstream did not send, then the upstream's
// fields in their order, hop-by-hop and the ones the proxy makes itself left out, repeated
// names joined, Location and Set-Cookie made local.
std::string relayed_fields(const http::fields& upstream, std::initializer_list<DefaultField> defaults,
                           std::string_view html_content_type, const std::string& remote_base) {
  std::string out;
  out.reserve(512);
  for (const DefaultField& field : defaults) {
    if (upstream.find(beast::string_view(field.name.data(), field.name.size())) == upstream.end()) {
      append_field(out, field.name, field.value);
    }
  }
  for (const auto& field : upstream) {
    const std::string_view name = view(field.name_string());
    if (is_hop_header(name) || iequals(name, "location") || iequals(name, "set-cookie") ||
        iequals(name, "content-length") || iequals(name, "content-encoding")) {
      continue;
    }
    // A repeated name is written once, where it first comes, with all its values; the
    // fields' own index finds them, as an answer may carry thousands of fields.
    const auto [first, end] = upstream.equal_range(field.name_string());
    if (&*first != &field) continue;
    if (std::next(first) == end) {
      append_field(out, name, as_answered(name, view(field.value()), html_content_type));
      continue;
    }
    std::string value(view(field.value()));
    for (auto more = std::next(first); more != end; ++more) value.append(", ").append(view(more->value()));
    append_field(out, name, as_answered(name, value, html_content_type));
  }
  if (const auto location = upstream.find(http::field::location); location != upstream.end()) {
    append_field(out, "Location", detail::rewrite_location(view(location->value()), remote_base));
  }
  const auto [cookies, cookies_end] = upstream.equal_range(http::field::set_cookie);
  for (auto cookie = cookies; cookie != cookies_end; ++cookie) {
    if (std::string local = detail::rewrite_set_cookie(view(cookie->value())); !local.empty()) {
      append_field(out, "Set-Cookie", local);
    }
  }
  return out;
}

TextAnswer no_answer(const std::string& error) {
  PageResponse res{http::status::bad_gateway, 11};
  res.set(http::field::content_type, "application/json");
  res.body() =
      json_text::sorted_compact_ascii_line(Json{{"success", false}, {"error", "proxy request failed: " + error}});
  return text_answer(std::move(res));
}

std::string failure_text(const beast::error_code& ec, std::chrono::milliseconds limit) {
  if (ec == beast::error::timeout) {
    return "no data from the peer for " + std::to_string((limit.count() + 999) / 1000) + " s";
  }
  return ec.message();
}

// A kept connection that the upstream closed while it lay idle.
bool went_stale(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::broken_pipe;
}

class Relay : public std::enable_shared_from_this<Relay> {
 public:
  Relay(const ProxyServices& services, std::string path, PageRequest request, PageLink page)
      : services_(services), path_(std::move(path)), request_(std::move(request)), page_(std::move(page)) {}

  void start() {
    remote_ = services_.remote.current();
    const std::string target(request_.target());
    const auto mark = target.find('?');
    query_ = mark == std::string::npos ? std::string() : target.substr(mark + 1);
    const std::string_view raw_path = std::string_view(target).substr(0, mark);
    if (remote_->address) {
      // The same URL as below, without writing it out and reading it back for every request.
      target_ = remote_->address->target + detail::build_remote_url("", raw_path);
      if (!query_.empty()) target_.append("?").append(query_);
    } else {
      std::string remote_url = detail::build_remote_url(remote_->base_url, raw_path);
      if (!query_.empty()) remote_url += "?" + query_;
      own_address_ = upstream_address(remote_url);
      if (!own_address_) return page_.answer(no_answer("unsupported address: " + remote_url));
      target_ = own_address_->target;
    }
    build_upstream_head();
    if (services_.options.reuse_upstream_connections) {
      if (auto kept = services_.pool.take(address().key)) {
        connection_ = std::move(kept);
        reused_ = true;
        return send();
      }
    }
    connect();
  }

 private:
  std::chrono::milliseconds limit() const { return services_.options.wait_limit; }
  const UpstreamAddress& address() const { return own_address_ ? *own_address_ : *remote_->address; }

  // The upstream request's head, written straight as text: the page's fields that
  // travel on, then the ones the proxy makes itself.
  void build_upstream_head() {
    std::string& out = request_head_;
    out.reserve(256 + target_.size());
    out.append(view(request_.method_string())).append(" ").append(target_).append(" HTTP/1.1\r\n");
    for (const auto& field : request_) {
      if (kept_from_page(view(field.name_string()))) append_field(out, view(field.name_string()), view(field.value()));
    }
    append_field(out, "Host", address().host_header);
    // The local origin stands for the service's; a foreign one (only on GET and HEAD, the
    // rest were refused) travels as it came, so the service's own cross-site checks see it.
    if (only_local_origins(request_, services_.local_port)) {
      append_field(out, "Origin", remote_->origin);
    } else {
      const auto [origin, origins_end] = request_.equal_range(http::field::origin);
      for (auto field = origin; field != origins_end; ++field) append_field(out, "Origin", view(field->value()));
    }
    // A foreign page's address is no business of the service.
    if (only_local_referers()) append_field(out, "Referer", remote_->origin + "/");
    append_field(out, "Accept-Encoding", "identity");
    const std::string_view method = view(request_.method_string());
    if (has_body(method) && (!request_.body().empty() || method != "DELETE")) {
      append_field(out, "Content-Length", std::to_string(request_.body().size()));
    }
    if (!services_.options.reuse_upstream_connections) append_field(out, "Connection", "close");
    out.append("\r\n");
  }

  bool only_local_referers() const {
    const auto [first, end] = request_.equal_range(http::field::referer);
    for (auto field = first; field != end; ++field) {
      if (!is_local_referer(view(field->value()), services_.local_port)) return false;
    }
    return true;
  }

  std::string_view upstream_body() const {
    return has_body(view(request_.method_string())) ? std::string_view(request_.body()) : std::string_view();
  }

  void connect() {
    reused_ = false;
    UpstreamConnection::open(page_.stream.get_executor(), address(), limit(),
                             [self = shared_from_this()](Result<std::shared_ptr<UpstreamConnection>> opened) {
                               if (!opened) return self->page_.answer(no_answer(opened.error));
                               self->connection_ = std::move(*opened.value);
                               self->send();
                             });
  }

  void send() {
    const std::array<net::const_buffer, 2> whole{net::buffer(request_head_), net::buffer(upstream_body())};
    write_soon(*connection_, whole, [self = shared_from_this()](const beast::error_code& ec) {
      if (ec) return self->retry_or_fail(ec);
      self->read_head();
    });
  }

  void read_head() {
    parser_.emplace();
    parser_->header_limit(kMaxHeadBytes);
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (request_.method() == http::verb::head) parser_->skip(true);
    http::async_read_header(*connection_, connection_->buffer, *parser_,
                            [self = shared_from_this()](const beast::error_code& ec, size_t) { self->on_head(ec); });
  }

  void retry_or_fail(const beast::error_code& ec) {
    connection_->close();
    connection_.reset();
    if (reused_ && went_stale(ec)) return connect();
    page_.answer(no_answer(failure_text(ec, limit())));
  }

  void on_head(const beast::error_code& ec) {
    if (ec) return retry_or_fail(ec);
    const auto& head = parser_->get();
    const unsigned status = head.result_int();
    // An interim answer (100 Continue and the like) is followed by the real one; an upstream that
    // sends nothing else would hold the page for ever.
    if (status >= 100 && status < 200 && status != 101) {
      if (++interim_heads_ > kMaxInterimHeads) return retry_or_fail(http::error::bad_status);
      return read_head();
    }
    // No upgrade is relayed (the page's Upgrade field never goes upstream): a switch would
    // leave the page waiting on a protocol nobody speaks.
    if (status == 101) return whole_answer_failed(no_answer("upstream switched protocols unasked"));
    // The proxy asked for identity; a coding it cannot undo would reach the page as if plain.
    const bool bodiless = request_.method() == http::verb::head || status == 204 || status == 304;
    if (!bodiless) {
      const auto coding = head.count(http::field::content_encoding) > 1
                              ? std::nullopt
                              : body_coding(view(head[http::field::content_encoding]));
      if (!coding) return whole_answer_failed(no_answer("upstream answer in a content coding the proxy cannot undo"));
      coding_ = *coding;
    }
    const std::string_view upstream_type = view(head[http::field::content_type]);
    const std::string lower_path = ascii_text::to_lower(path_);
    if (lower_path.starts_with("api/local_agent/register")) {
      services_.log.line("[OvranaProxy] register upstream status=" + std::to_string(status) +
                         " location=" + log::escaped(view(head[http::field::location])) +
                         " set-cookie=" + (head.count(http::field::set_cookie) ? "yes" : "no"));
    }
    const StreamSignals stream = detect_stream(path_, upstream_type, view(request_[http::field::accept]),
                                               first_query_value(query_, "stream"), upstream_body());
    std::string line = "[OvranaProxy] stream_detect path=/";
    line.reserve(160 + lower_path.size() + upstream_type.size());
    line.append(log::escaped(lower_path));
    line.append(" accept_sse=").append(log::flag(stream.accept_sse));
    line.append(" body_stream=").append(log::flag(stream.body_stream)).append(" ct=");
    line.append(log::escaped(ascii_text::to_lower(upstream_type)));
    line.append(" result=").append(log::flag(stream.result));
    services_.log.line(line);
    if (stream.result) return start_stream();
    read_whole_answer();
  }

  // Sets the parser to put the next piece of the body into `piece_`; false when the body has ended.
  bool prepare_piece() {
    if (parser_->is_done()) return false;
    auto& body = parser_->get().body();
    body.data = piece_.get();
    body.size = kPieceBytes;
    return true;
  }
  size_t piece_size() const { return kPieceBytes - parser_->get().body().size; }

  // The connection goes back to the pool when the answer ended cleanly and may carry another.
  void release_connection(bool keep_alive) {
    if (services_.options.reuse_upstream_connections && keep_alive && connection_->buffer.size() == 0) {
      services_.pool.give_back(address().key, std::move(connection_));
    } else {
      connection_->close();
    }
    connection_.reset();
  }

  // The rest of the answer, after its head, into one string.
  void read_whole_answer() {
    whole_parser_.emplace(std::move(*parser_));
    parser_.reset();
    // The parser weighs a declared length against its limit only while reading the head.
    const auto declared = whole_parser_->content_length();
    if (declared && *declared > kMaxBufferedAnswerBytes) return whole_answer_failed(too_large());
    whole_parser_->body_limit(kMaxBufferedAnswerBytes);
    whole_parser_->eager(true);
    // A small answer usually came in with its head: taken from the buffer at once,
    // without a trip through the event loop.
    beast::flat_buffer& buffer = connection_->buffer;
    beast::error_code ec;
    while (buffer.size() > 0 && !whole_parser_->is_done()) {
      const size_t used = whole_parser_->put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == http::error::need_more) {
        ec = {};
        break;
      }
      if (ec || used == 0) break;
    }
    if (ec || whole_parser_->is_done()) return on_whole_answer(ec);
    http::async_read(*connection_, buffer, *whole_parser_,
                     [self = shared_from_this()](const beast::error_code& e, size_t) { self->on_whole_answer(e); });
  }

  void on_whole_answer(const beast::error_code& ec) {
    if (ec == http::error::body_limit) return whole_answer_failed(too_large());
    // A page that broke off is a failure, never a shorter page.
    if (ec) return whole_answer_failed(text_answer(PageResponse{http::status::internal_server_error, 11}));
    whole_answer_read();
  }

  static TextAnswer too_large() {
    return no_answer("upstream answer larger than " + std::to_string(kMaxBufferedAnswerBytes >> 20) + " MiB");
  }

  void whole_answer_failed(TextAnswer answer) {
    connection_->close();
    connection_.reset();
    page_.answer(std::move(answer));
  }

  void whole_answer_read() {
    release_connection(whole_parser_->keep_alive());
    const std::string upstream_type(whole_parser_->get()[http::field::content_type]);
    const bool html = is_html(upstream_type);
    if (!html && coding_ == BodyCoding::identity) return answer_whole(upstream_type);
    // Decoding and rewriting a large page takes a while: off the event loop.
    net::post(services_.workers, [self = shared_from_this(), upstream_type, html] {
      std::string content_type = upstream_type;
      std::string& body = self->whole_parser_->get().body();
      if (self->coding_ != BodyCoding::identity) {
        Result<std::string> decoded = decode_whole_body(self->coding_, body, kMaxBufferedAnswerBytes);
        if (!decoded) {
          return net::post(self->page_.stream.get_executor(), [self, error = "upstream answer " + decoded.error] {
            self->page_.answer(no_answer(error));
          });
        }
        body = std::move(*decoded.value);
      }
      if (html) rewrite_html_body(body, content_type);
      net::post(self->page_.stream.get_executor(), [self, content_type] { self->answer_whole(content_type); });
    });
  }

  void answer_whole(const std::string& content_type) {
    auto& head = whole_parser_->get();
    page_.answer(TextAnswer{
        .status = head.result_int(),
        .reason = std::string(view(head.reason())),
        .keep_alive = true,
        .fields = relayed_fields(head, {{"Content-Type", kDefaultContentType}}, content_type, remote_->base_url),
        .body = std::move(head.body())});
  }

  void start_stream() {
    const auto& head = parser_->get();
    append_status_line(stream_head_, head.result_int(), view(head.reason()));
    stream_head_.append(relayed_fields(head,
                                       {{"Content-Type", kDefaultContentType},
                                        {"Cache-Control", "no-cache, no-transform"},
                                        {"X-Accel-Buffering", "no"}},
                                       "", remote_->base_url));
    if (!request_.keep_alive()) append_field(stream_head_, "Connection", "close");
    append_field(stream_head_, "Transfer-Encoding", "chunked");
    stream_head_.append("\r\n");
    piece_ = std::make_unique_for_overwrite<char[]>(kPieceBytes);
    if (coding_ != BodyCoding::identity) {
      decoder_ = std::make_unique<BodyDecoder>(coding_);
      decoded_piece_ = std::make_unique_for_overwrite<char[]>(kPieceBytes);
    }
    page_.stream.expires_after(kPageWriteLimit);
    write_soon(page_.stream, net::buffer(stream_head_), [self = shared_from_this()](const beast::error_code& ec) {
      if (ec) return self->end_stream(false);
      self->watch_for_hang_up();
      self->relay_piece();
    });
  }

  // A page that closes makes its socket readable; the upstream is then closed at
  // once, even while it is silent. A page that sends more instead is left be:
  // the next write finds out whether it is still there.
  void watch_for_hang_up() {
    page_.stream.socket().async_wait(
        net::socket_base::wait_read, [self = shared_from_this()](const beast::error_code& ec) {
          if (ec || self->stream_over_) return;
          char byte = 0;
          const ssize_t got = ::recv(self->page_.stream.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            self->page_gone_ = true;
            if (self->connection_) self->connection_->close();
          }
        });
  }

  void relay_piece() {
    if (!prepare_piece()) {
      // A coded stream cut short is a broken answer, never a shorter one.
      if (decoder_ && !decoder_->finished()) return end_stream(false);
      page_.stream.expires_after(kPageWriteLimit);
      return write_soon(page_.stream, http::make_chunk_last(),
                        [self = shared_from_this()](const beast::error_code& ec) { self->end_stream(!ec); });
    }
    http::async_read_some(*connection_, connection_->buffer, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec == http::error::need_buffer) ec = {};
                            // Cut short: the page gets no last chunk and sees the stream broke off.
                            if (ec) return self->end_stream(false);
                            const size_t got = self->piece_size();
                            if (got == 0) return self->relay_piece();
                            if (!self->decoder_) return self->write_piece(net::const_buffer(self->piece_.get(), got));
                            self->decoder_->feed(std::string_view(self->piece_.get(), got));
                            self->relay_decoded();
                          });
  }

  // What the coded piece holds, one decoded piece at a time, each written before the
  // next is made: a small piece that decodes to gigabytes never sits in memory whole.
  void relay_decoded() {
    const Result<size_t> made = decoder_->take(decoded_piece_.get(), kPieceBytes);
    if (!made) return end_stream(false);
    if (*made.value == 0) return relay_piece();
    write_piece(net::const_buffer(decoded_piece_.get(), *made.value));
  }

  void write_piece(net::const_buffer piece) {
    page_.stream.expires_after(kPageWriteLimit);
    write_soon(page_.stream, http::make_chunk(piece), [self = shared_from_this()](const beast::error_code& e) {
      if (e) return self->end_stream(false);
      if (self->decoder_) return self->relay_decoded();
      self->relay_piece();
    });
  }

  void end_stream(bool completed) {
    stream_over_ = true;
    beast::error_code ignored;
    page_.stream.socket().cancel(ignored);
    if (connection_) {
      if (completed) {
        release_connection(parser_->keep_alive());
      } else {
        connection_->close();
        connection_.reset();
      }
    }
    page_.stream_ended(completed && !page_gone_);
  }

  const ProxyServices& services_;
  std::string path_;
  PageRequest request_;
  PageLink page_;
  std::shared_ptr<const RemoteTarget::Value> remote_;
  std::string query_;
  // Only for a base URL that the request's URL must be worked out whole for.
  std::optional<UpstreamAddress> own_address_;
  // Path and query at the upstream.
  std::string target_;
  std::string request_head_;
  std::shared_ptr<UpstreamConnection> connection_;
  bool reused_ = false;
  int interim_heads_ = 0;
  // The head, and the pieces of a streamed answer.
  std::optional<http::response_parser<http::buffer_body>> parser_;
  // A streamed answer's piece; the parser fills it before anything reads it.
  std::unique_ptr<char[]> piece_;
  // A whole answer, taken over from `parser_` after the head.
  std::optional<http::response_parser<http::string_body>> whole_parser_;
  std::string stream_head_;
  BodyCoding coding_ = BodyCoding::identity;
  // Only for a coded stream.
  std::unique_ptr<BodyDecoder> decoder_;
  std::unique_ptr<char[]> decoded_piece_;
  bool stream_over_ = false;
  bool page_gone_ = false;
};

}  // namespace

void detail::proxy_request(const ProxyServices& services, std::string path, PageRequest request, PageLink page) {
  std::allocate_shared<Relay>(RecycledBlocks<Relay>(), services, std::move(path), std::move(request), std::move(page))
      ->start();
}

}  // namespace ovrana::server
