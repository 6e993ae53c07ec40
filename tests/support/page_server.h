#pragma once
// A loopback web server for tests: fixed pages by path, handlers of the test's
// own, redirects, a user-agent echo, and a resource that never answers until
// the server stops.
#include <httplib.h>

#include "platform/event.h"
#include "wait_until.h"

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace ovrana::testing {

class PageServer {
 public:
  struct Page {
    std::string content_type;
    std::string body;
  };

  PageServer() {
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/article"); });
    // A redirect to whatever address `to` names, of any scheme.
    server_.Get("/redirect-to", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", req.get_param_value("to"));
    });
    server_.Get("/ua", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(
          "<html><head><title>ua</title></head><body><p>" + req.get_header_value("User-Agent") + "</p></body></html>",
          "text/html; charset=utf-8");
    });
    // Holds its answer back until the server stops: a page including it never finishes loading.
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      released_.wait_for(std::chrono::seconds(120));
      res.status = 204;
    });
  }

  ~PageServer() { stop(); }

  // Pages are added before start(); the server only reads them afterwards.
  void add(const std::string& path, std::string body, std::string content_type = "text/html; charset=utf-8") {
    pages_[path] = Page{.content_type = std::move(content_type), .body = std::move(body)};
  }

  // A handler of the test's own for GET `path`, added before start().
  void on_get(const std::string& path, httplib::Server::Handler handler) { server_.Get(path, std::move(handler)); }

  void start() {
    // Last, so the test's own handlers come first.
    server_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = pages_.find(req.path);
      if (it == pages_.end()) {
        res.status = 404;
        res.set_content("<html><head><title>Not Found</title></head><body><p>no such page</p></body></html>",
                        "text/html");
        return;
      }
      res.set_content(it->second.body, it->second.content_type);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // The socket listens from the bind on; connections wait in its backlog
    // until the accept loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop before the accept loop runs would be lost, and the loop would then wait forever.
    if (!wait_until([this] { return server_.is_running(); }, std::chrono::seconds(10))) {
      throw std::runtime_error("the page server's accept loop did not start");
    }
  }

  void stop() {
    released_.set();
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }

 private:
  httplib::Server server_;
  std::map<std::string, Page> pages_;
  Event released_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace ovrana::testing
