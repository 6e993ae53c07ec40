/*
 * Renders a URL in a hidden, ephemeral host window and hands back the page's title and HTML. The
 * create call hooks the first load before the window opens. That handler either reads the page or
 * records the load failure, and in both cases it sets the capture's event. The caller waits on
 * that event up to the limit, destroys the window, and then turns the capture, read under its
 * mutex, into one render status.
 */
#include "main/window/hidden_renderer.h"

#include "main/background_steps.h"
#include "platform/event.h"

#include <atomic>
#include <thread>

namespace ovrana {

namespace {

// What the loaded handler hands to the waiting caller.
struct Capture {
  Event done;
  // The first load event clears this through exchange, so any later load of the same window
  // returns without touching the capture.
  std::atomic<bool> first_load{true};
  std::mutex mutex;
  bool load_failed = false;
  bool failed = false;
  std::string title;
  std::string html;
  std::string failure;
};

void read_page(window_host::Window& window, Capture& capture) {
  // Waits the settle delay before reading. A failed evaluation ends as failed with its error
  // rather than as a thrown exception.
  std::this_thread::sleep_for(webview_render::SETTLE_DELAY);
  std::string html;
  std::string title;
  const Status read = background_steps::attempt([&] {
    const Json page = window.evaluate_js("[document.documentElement.outerHTML, document.title]");
    html = page.at(0).is_string() ? page.at(0).get<std::string>() : "";
    title = page.at(1).is_string() ? page.at(1).get<std::string>() : "";
  });
  {
    std::lock_guard lock(capture.mutex);
    capture.html = std::move(html);
    capture.title = std::move(title);
    capture.failed = !read;
    capture.failure = read.error;
  }
  capture.done.set();
}

}  // namespace

bool WindowHostRenderer::has_open_window() { return !host_->windows().empty(); }

webview_render::RenderOutcome WindowHostRenderer::render(const std::string& url, std::chrono::seconds limit,
                                                         const std::string& proxy) {
  using Status = webview_render::RenderOutcome::Status;
  window_host::WindowParams params;
  params.title = webview_render::hidden_window_title();
  params.url = url;
  params.hidden = true;
  // The user's session (the agent cookie among it) never rides along.
  params.ephemeral = true;
  params.proxy = proxy;
  // The handler shares ownership, so the capture stays alive even if the load handler runs after
  // this call has timed out and returned.
  auto capture = std::make_shared<Capture>();
  std::shared_ptr<window_host::Window> window;
  try {
    window = host_->create_window(params, [capture](window_host::Window& created) {
      std::weak_ptr<window_host::Window> weak = created.shared_from_this();
      created.on_loaded([capture, weak](const window_host::LoadResult& load) {
        if (!capture->first_load.exchange(false)) return;
        if (load.succeeded) {
          if (auto window = weak.lock()) read_page(*window, *capture);
          return;
        }
        {
          std::lock_guard lock(capture->mutex);
          capture->load_failed = true;
          capture->failure = load.error;
        }
        capture->done.set();
      });
    });
  } catch (const std::exception& e) {
    return {Status::CreateFailed, "", "", e.what()};
  }
  const bool finished = capture->done.wait_for(limit);
  background_steps::guarded([&] { window->destroy(); });
  if (!finished) return {Status::TimedOut, "", "", ""};
  std::lock_guard lock(capture->mutex);
  if (capture->load_failed) return {Status::LoadFailed, "", "", capture->failure};
  if (capture->failed) return {Status::ScriptFailed, "", "", capture->failure};
  return {Status::Rendered, capture->title, capture->html, ""};
}

}  // namespace ovrana
