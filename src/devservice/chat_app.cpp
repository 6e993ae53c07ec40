/*
 * Registers the chat application on the router. It covers a login form that opens an in-memory
 * cookie session, the chat and notes pages, agent token registration, the tool-call feed, a
 * streamed chat answer, and routes that give odd answers proxy tests need. One Sessions object,
 * shared through a shared_ptr that the session and agent handlers capture, ties these together.
 * POST /login fills it, and /chat, /api/local_agent/register and /api/chat/tool_events look the
 * cookie up in it. Registration passes the token to ServiceState, which the agent socket later
 * consults when an agent authenticates.
 */
#include "devservice/chat_app.h"

#include "devservice/chat_app_pages.h"
#include "platform/ascii_text.h"
#include "platform/event.h"
#include "platform/secrets.h"
#include "platform/text_codec.h"
#include "platform/url.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace ovrana::devservice {

namespace {

constexpr const char* kSessionCookie = "ovrana_session";
constexpr const char* kHtmlType = "text/html; charset=utf-8";

// Maps session ids to user names behind a mutex; nothing removes an entry, so a session lasts as
// long as the process.
class Sessions {
 public:
  std::string open(const std::string& user) {
    // The id is drawn before taking the lock; a repeated id would overwrite the earlier user.
    std::string id = secrets::random_hex(16);
    std::lock_guard lock(mutex_);
    users_[id] = user;
    return id;
  }
  std::optional<std::string> user(const Request& req) const {
    const auto id = req.cookie(kSessionCookie);
    // A missing cookie and an unknown id both mean not logged in.
    if (!id) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto found = users_.find(*id);
    if (found == users_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  // std::less<> lets find compare the cookie value without building a std::string key.
  std::map<std::string, std::string, std::less<>> users_;
};

// "scheme://host:port" the request was sent to, for absolute redirects.
std::string own_origin(const Request& req) { return "http://" + req.header("Host").value_or("127.0.0.1"); }

// The host that url::host_of_netloc takes from Host, used as the cookie's Domain attribute.
std::string own_host(const Request& req) { return url::host_of_netloc(req.header("Host").value_or("127.0.0.1")); }

// A value from the query, else from a JSON body member of that name.
long number_setting(const Request& req, const Json& body, const char* name, long fallback) {
  // The query wins: ?events=3 with body {"events":9} gives 3; ?events=x with that body gives 9;
  // neither gives the fallback.
  if (auto text = req.query_value(name)) {
    if (auto value = ascii_text::to_integer(*text)) return static_cast<long>(*value);
  }
  if (body.is_object() && body.contains(name) && body[name].is_number()) return body[name].get<long>();
  return fallback;
}

void redirect(Response& res, const std::string& location) {
  // A 302 with an empty body; every caller here passes an absolute URL.
  res.send(302, {{"Location", location}, {"Content-Type", kHtmlType}}, "");
}

void add_session_routes(Router& router, const ServiceState& state, std::shared_ptr<Sessions> sessions) {
  // The demo user becomes saved_user, so when one is configured the page submits itself and logs
  // in at once.
  router.add("GET", "/login", [&state](const Request&, Response& res) {
    res.send(200, {{"Content-Type", kHtmlType}}, pages::login_page("", state.demo_user()));
  });
  router.add("POST", "/login", [sessions](const Request& req, Response& res) {
    std::string user;
    // The last "user" field wins and is trimmed; an empty or missing name returns the form with a
    // 400.
    for (const auto& [key, value] : url::form_decode(req.body)) {
      if (key == "user") user = ascii_text::trim(value);
    }
    if (user.empty()) {
      res.send(400, {{"Content-Type", kHtmlType}}, pages::login_page("请输入用户名"));
      return;
    }
    // Domain, Secure and SameSite=None as a service on its own host would set them.
    const std::string cookie = std::string(kSessionCookie) + "=" + sessions->open(user) + "; Domain=" + own_host(req) +
                               "; Path=/; Secure; HttpOnly; SameSite=None";
    // The absolute /chat keeps the browser on the Host the request used, the same one the cookie's
    // Domain names.
    res.send(302, {{"Location", own_origin(req) + "/chat"}, {"Set-Cookie", cookie}, {"Content-Type", kHtmlType}}, "");
  });
  router.add("GET", "/chat", [sessions](const Request& req, Response& res) {
    const auto user = sessions->user(req);
    // A visitor without a session goes to the login page, with the requested path form-encoded
    // into next.
    if (!user) return redirect(res, own_origin(req) + "/login?next=" + url::form_encode_component(req.path));
    // Only the exact value "1" selects the notes page; any other value gives the chat page.
    const bool companion = req.query_value("notes_companion").value_or("") == "1";
    res.send(200, {{"Content-Type", kHtmlType}}, companion ? pages::notes_companion_page() : pages::chat_page(*user));
  });
}

void add_agent_routes(Router& router, ServiceState& state, std::shared_ptr<Sessions> sessions) {
  router.add("POST", "/api/local_agent/register", [&state, sessions](const Request& req, Response& res) {
    const auto user = sessions->user(req);
    // Checked in order: session (401), JSON object body (400), then token form (400).
    if (!user) return res.send_json(401, Json{{"success", false}, {"error", "login required"}});
    const auto body = json_text::parse(req.body);
    if (!body || !body->is_object()) return res.send_json(400, Json{{"success", false}, {"error", "bad json"}});
    std::string token = req.header("X-OvranaCode-Agent").value_or("");
    // The X-OvranaCode-Agent header wins; the body's "token" string is used only when the header
    // is absent or empty.
    if (token.empty() && body->contains("token") && (*body)["token"].is_string()) token = (*body)["token"];
    if (!well_formed_token(token)) return res.send_json(400, Json{{"success", false}, {"error", "bad token"}});
    // Accepting the token here is what lets an agent's later "auth" frame with it succeed on the
    // agent socket.
    state.accept_token(token);
    Json record = *body;
    record["user"] = *user;
    // A missing ovranacode_agent cookie is recorded as an empty string.
    record["cookie_agent"] = req.cookie("ovranacode_agent").value_or("");
    state.add_registration(std::move(record));
    res.send_json(200, Json{{"success", true}});
  });
  // The tool calls of the conversation, for the chat page to show as they happen.
  router.add("GET", "/api/chat/tool_events", [&state, sessions](const Request& req, Response& res) {
    if (!sessions->user(req)) return res.send_json(401, Json{{"error", "login required"}});
    // An unparsable or negative after reads as 0, which asks for the feed from its start; the chat
    // page sends back the feed's next value on each poll.
    const auto after = ascii_text::to_integer(req.query_value("after").value_or("0")).value_or(0);
    res.send_json(200, state.tool_feed().since(after > 0 ? static_cast<std::size_t>(after) : 0));
  });
}

// An SSE chat answer: `events` events `delay_ms` apart (query or body values).
void add_completion_route(Router& router) {
  router.add("POST", "/api/chat/completions", [](const Request& req, Response& res) {
    // A body that is not JSON leaves only query values and the defaults.
    const Json body = json_text::parse(req.body).value_or(Json::object());
    const long events = number_setting(req, body, "events", 5);
    const auto delay = std::chrono::milliseconds(number_setting(req, body, "delay_ms", 200));
    // A false from begin_stream or write means the client is gone, so the handler just returns.
    if (!res.begin_stream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}})) return;
    for (long i = 0; i < events; ++i) {
      // Sleeps only between events: events=3 with delay_ms=200 sends chunks 0, 1 and 2 about 200
      // ms apart, then [DONE]. events of 0 or less sends only [DONE].
      if (i > 0) std::this_thread::sleep_for(delay);
      const Json chunk{{"index", i},
                       {"choices", Json::array({Json{{"delta", {{"content", "片段" + std::to_string(i)}}}}})}};
      if (!res.write("data: " + json_text::compact_ascii(chunk) + "\n\n")) return;
    }
    if (!res.write("data: [DONE]\n\n")) return;
    res.end();
  });
}

// Answers the proxy tests need and a real service gives only now and then.
void add_fault_routes(Router& router) {
  router.add("GET", "/dev/test/redirect-self",
             [](const Request& req, Response& res) { redirect(res, own_origin(req) + "/login?next=%2Fchat&x=1#top"); });
  router.add("GET", "/dev/test/redirect-away",
             [](const Request&, Response& res) { redirect(res, "https://elsewhere.example/landing?x=1"); });
  router.add("GET", "/dev/test/two-cookies", [](const Request& req, Response& res) {
    // Two separate Set-Cookie headers: one with Domain, Secure, HttpOnly and SameSite=None, one
    // with a path alone.
    res.send(200,
             {{"Content-Type", "text/plain"},
              {"Set-Cookie", "first=1; Domain=" + own_host(req) + "; Path=/; Secure; HttpOnly; SameSite=None"},
              {"Set-Cookie", "second=2; Path=/"}},
             "two cookies");
  });
  router.add("GET", "/dev/test/encoded", [](const Request&, Response& res) {
    // Declares a content encoding over a plain body and repeats X-Test with two values.
    res.send(200, {{"Content-Type", "text/plain"}, {"Content-Encoding", "identity"}, {"X-Test", "a"}, {"X-Test", "b"}},
             "not really compressed");
  });
  router.add("GET", "/dev/test/gbk", [](const Request&, Response& res) {
    const std::string page = "<html><head><title>中文页面</title></head><body>你好，世界</body></html>";
    // Strict encoding; if it fails, the body is empty.
    res.send(200, {{"Content-Type", "text/html; charset=gbk"}}, text_codec::encode_strict(page, "gbk").value_or(""));
  });
  router.add("GET", "/dev/test/page", [](const Request& req, Response& res) {
    // An unparsable size gives 4096.
    const long size = ascii_text::to_integer(req.query_value("size").value_or("4096")).value_or(4096);
    res.send(200, {{"Content-Type", "text/html; charset=utf-8"}}, pages::sized_page(static_cast<size_t>(size)));
  });
  router.add("GET", "/dev/test/small", [](const Request&, Response& res) {
    res.send(200, {{"Content-Type", "text/plain"}}, "ok\n");
  });
  // One event, then silence for `stall_ms`, then the rest.
  router.add("POST", "/dev/test/stall", [](const Request& req, Response& res) {
    // An unparsable or absent stall_ms stalls for 60000 ms.
    const long stall = ascii_text::to_integer(req.query_value("stall_ms").value_or("60000")).value_or(60000);
    if (!res.begin_stream(200, {{"Content-Type", "text/event-stream"}})) return;
    if (!res.write("data: first\n\n")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(stall));
    if (!res.write("data: late\n\n")) return;
    res.end();
  });
  // One event, then silence until POST /dev/test/release, then the rest: a
  // test holds many streams open at once for as long as it likes.
  auto released = std::make_shared<Event>();
  router.add("POST", "/dev/test/held", [released](const Request&, Response& res) {
    if (!res.begin_stream(200, {{"Content-Type", "text/event-stream"}})) return;
    if (!res.write("data: first\n\n")) return;
    // Waits at most five minutes for release, then writes the rest either way.
    released->wait_for(std::chrono::minutes(5));
    if (!res.write("data: late\n\n")) return;
    res.end();
  });
  router.add("POST", "/dev/test/release", [released](const Request&, Response& res) {
    // Sets the event shared with /dev/test/held, waking the held streams waiting on it.
    released->set();
    res.send_json(200, Json{{"released", true}});
  });
  // What arrived: method, path, query, headers, body.
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
    router.add(method, "/dev/test/echo", [](const Request& req, Response& res) {
      Json headers = Json::array();
      // Headers become [name, value] pairs, so repeated names all appear.
      for (const auto& [name, value] : req.headers) headers.push_back(Json::array({name, value}));
      res.send_json(200,
                    Json{{"method", req.method}, {"target", req.target}, {"headers", headers}, {"body", req.body}});
    });
  }
}

}  // namespace

void add_chat_app_routes(Router& router, ServiceState& state) {
  // One Sessions serves both the session and agent routes; the shared_ptr keeps it alive after
  // this function returns.
  auto sessions = std::make_shared<Sessions>();
  add_session_routes(router, state, sessions);
  add_agent_routes(router, state, sessions);
  add_completion_route(router);
  add_fault_routes(router);
}

}  // namespace ovrana::devservice
