#include "platform/http_client.h"
#include "platform/ascii_text.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace ovrana::http_client {

namespace {

void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

// The limit on waiting for data: the connection being made and every byte that
// moves either way start it afresh, so a slow but living peer is never cut.
struct IdleWatch {
  std::chrono::milliseconds limit{0};
  CURL* easy = nullptr;
  Clock::time_point last = Clock::now();
  curl_off_t moved = -1;
  bool connected = false;
  bool expired = false;

  void touch() { last = Clock::now(); }
  std::string error() const {
    return "no data from the peer for " + std::to_string((limit.count() + 999) / 1000) + " s";
  }
};

// curl calls this at least once a second while a transfer runs.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* watch = static_cast<IdleWatch*>(user);
  if (received + sent != watch->moved) {
    watch->moved = received + sent;
    watch->touch();
  }
  if (curl_off_t connect_time = 0; !watch->connected &&
                                   curl_easy_getinfo(watch->easy, CURLINFO_CONNECT_TIME_T, &connect_time) == CURLE_OK &&
                                   connect_time > 0) {
    watch->connected = true;
    watch->touch();
  }
  if (Clock::now() - watch->last <= watch->limit) return 0;
  watch->expired = true;
  return 1;
}

struct Transfer {
  const HeadCallback* on_head = nullptr;
  const DataCallback* on_data = nullptr;
  Response* response = nullptr;
  bool head_delivered = false;
  bool aborted_by_caller = false;
  CURL* easy = nullptr;
  IdleWatch idle;
};

// Header lines of each answer arrive one by one; a status line starts a new
// answer (redirects, 100 Continue), so only the last answer's headers remain.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->idle.touch();
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    t->response->headers.clear();
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t->response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  return n;
}

bool deliver_head(Transfer* t) {
  if (t->head_delivered) return true;
  t->head_delivered = true;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response->status);
  if (t->on_head && *t->on_head && !(*t->on_head)(t->response->status, t->response->headers)) {
    t->aborted_by_caller = true;
    return false;
  }
  return true;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!deliver_head(t)) return 0;
  t->idle.touch();
  if (t->on_data) {
    if (!(*t->on_data)(std::string_view(data, n))) {
      t->aborted_by_caller = true;
      return 0;
    }
  } else {
    t->response->body.append(data, n);
  }
  // The wait for the next piece starts once this one is handed on.
  t->idle.touch();
  return n;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Everything about the request itself; the caller sets the callbacks.
std::unique_ptr<curl_slist, SlistDeleter> configure(CURL* h, const Request& request, IdleWatch& idle) {
  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const auto& [name, value] : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }
  // curl adds "Expect: 100-continue" for large bodies; peers need not speak it.
  header_list.reset(curl_slist_append(header_list.release(), "Expect:"));

  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 30L);
  // Web addresses only, for the first request and every redirect: never file: or the like.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (!request.proxy.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, request.proxy.c_str());
    // No destination may go around it, loopback included.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  }
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  if (request.idle_timeout.count() > 0) {
    idle.limit = request.idle_timeout;
    idle.easy = h;
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &idle);
  }
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET" || !request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  return header_list;
}

// Runs the request on `h`, a fresh handle or a session's reset one.
Response run_on(CURL* h, const Request& request, const HeadCallback* on_head, const DataCallback* on_data) {
  Response response;
  Transfer transfer{on_head, on_data, &response, false, false, h, {}};
  const auto header_list = configure(h, request, transfer.idle);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(h);
  if (rc == CURLE_OK) deliver_head(&transfer);
  if (transfer.idle.expired) {
    response.error = transfer.idle.error();
  } else if (rc != CURLE_OK && !transfer.aborted_by_caller) {
    response.error = curl_easy_strerror(rc);
  } else if (transfer.aborted_by_caller) {
    response.error = "aborted";
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  if (char* url = nullptr; curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
    response.effective_url = url;
  }
  return response;
}

Response run(const Request& request, const HeadCallback* on_head, const DataCallback* on_data) {
  global_init_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    Response response;
    response.error = "cannot create an HTTP client handle";
    return response;
  }
  return run_on(easy.get(), request, on_head, on_data);
}

}  // namespace

std::string Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_text::iequals(key, name)) return value;
  }
  return {};
}

Response perform(const Request& request) { return run(request, nullptr, nullptr); }

Response perform_streaming(const Request& request, const HeadCallback& on_head, const DataCallback& on_data) {
  return run(request, &on_head, &on_data);
}

struct Session::Impl {
  std::unique_ptr<CURL, EasyDeleter> easy;

  Response run(const Request& request, const HeadCallback* on_head, const DataCallback* on_data) {
    global_init_once();
    if (!easy) easy.reset(curl_easy_init());
    if (!easy) {
      Response response;
      response.error = "cannot create an HTTP client handle";
      return response;
    }
    // Options of the previous request go; its open connections stay.
    curl_easy_reset(easy.get());
    return run_on(easy.get(), request, on_head, on_data);
  }
};

Session::Session() : impl_(std::make_unique<Impl>()) {}
Session::~Session() = default;

Response Session::perform(const Request& request) { return impl_->run(request, nullptr, nullptr); }

Response Session::perform_streaming(const Request& request, const HeadCallback& on_head, const DataCallback& on_data) {
  return impl_->run(request, &on_head, &on_data);
}

}  // namespace ovrana::http_client
