// Renders one page through the process-wide kept browser, names the browser's
// process, and ends the way it is told ("quick_exit" or "exit"), so a test can
// see that no browser process outlives the program on either way out.
#include "web/cdp/browser.h"
#include "web/cdp/cdp.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_child URL quick_exit|exit\n");
    return 2;
  }
  const auto page = ovrana::cdp::render_page({argv[1], ovrana::cdp::WaitUntil::Load, std::chrono::seconds(20), "x"});
  const auto pid = ovrana::cdp::kept_browser().browser_pid();
  std::printf("[render_child] title=%s browser=%d\n", page.title.c_str(), pid ? static_cast<int>(*pid) : -1);
  std::fflush(stdout);
  if (std::string(argv[2]) == "quick_exit") std::quick_exit(0);
  std::exit(0);
}
