// The headless way of the render tool on a trivial loopback page: a cold call
// (start a browser, load, end the browser, as every call did before the
// browser was kept) against a warm call (the kept browser, a fresh context),
// for each wait state, with calls back to back and with calls 3 s apart.
// scripts/bench-render prints the warm/cold ratios.
#include "web/cdp/browser.h"
#include "web/cdp/cdp.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

using ovrana::cdp::WaitUntil;

constexpr const char* TRIVIAL_PAGE =
    "<!DOCTYPE html><html><head><title>Trivial</title></head><body><p>A trivial page.</p></body></html>";

class TrivialPageServer {
 public:
  TrivialPageServer() {
    server_.Get("/",
                [](const httplib::Request&, httplib::Response& res) { res.set_content(TRIVIAL_PAGE, "text/html"); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TrivialPageServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TrivialPageServer& page_server() {
  static TrivialPageServer server;
  return server;
}

void render_once(benchmark::State& state, ovrana::cdp::BrowserKeeper& keeper) {
  const auto wait_until = static_cast<WaitUntil>(state.range(0));
  const auto page =
      ovrana::cdp::render_page({page_server().url(), wait_until, std::chrono::seconds(20), "bench"}, keeper);
  if (page.status != ovrana::cdp::PageResult::Status::Rendered || page.title != "Trivial")
    state.SkipWithError(("render failed: " + page.error).c_str());
}

void BM_ColdRender(benchmark::State& state) {
  for (auto _ : state) {
    ovrana::cdp::BrowserKeeper keeper;
    render_once(state, keeper);
  }
}

void BM_WarmRender(benchmark::State& state) {
  ovrana::cdp::BrowserKeeper keeper;
  render_once(state, keeper);  // starts the browser outside the timing
  for (auto _ : state) render_once(state, keeper);
}

// A model reads a page, thinks, then asks for the next: calls come seconds
// apart, time the kept browser uses to open the next call's page ahead.
void BM_WarmRenderCallsApart(benchmark::State& state) {
  ovrana::cdp::BrowserKeeper keeper;
  render_once(state, keeper);
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    state.ResumeTiming();
    render_once(state, keeper);
  }
}

void wait_states(benchmark::internal::Benchmark* bench) {
  bench->ArgName("wait")
      ->Arg(static_cast<int>(WaitUntil::Load))
      ->Arg(static_cast<int>(WaitUntil::DomContentLoaded))
      ->Arg(static_cast<int>(WaitUntil::NetworkIdle));
  bench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
}

BENCHMARK(BM_ColdRender)->Apply(wait_states);
BENCHMARK(BM_WarmRender)->Apply(wait_states);
BENCHMARK(BM_WarmRenderCallsApart)->Apply(wait_states);

}  // namespace
