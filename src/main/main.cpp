/*
 * Parses the command line, then starts the client in a fixed order: first the single-instance
 * claim, then the display for windowed runs, then the settings, and last the headless or windowed
 * run.
 */
#include "core/config.h"
#include "main/headless.h"
#include "main/instance_guard.h"
#include "main/windowed.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void print_help() {
  std::puts(
      "Usage: ovranacode [--headless] [--help] [--version]\n"
      "\n"
      "Desktop client of the Ovrana chat service and a local tool node for its model.\n"
      "\n"
      "  --headless   run the tool node only (settings, local server, agent tunnel),\n"
      "               without a window or tray icon, until Ctrl+C or SIGTERM\n"
      "  --help       show this text\n"
      "  --version    show the version\n"
      "\n"
      "Settings: config.json in the app root (OVRANA_APP_ROOT, else the program's\n"
      "folder when writable, else $XDG_CONFIG_HOME/ovranacode).\n"
      "OVRANA_LOCAL_PORT overrides the local server's port (27700).");
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = false;
  // Options are read left to right, so --help or --version returns 0 before a later unknown option
  // is reported. For example, "--help --bogus" prints help. Any unknown argument ends the process
  // with code 2.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_help();
      return 0;
    }
    if (arg == "--version") {
      std::printf("ovranacode %s\n", OVRANA_VERSION);
      return 0;
    }
    if (arg == "--headless") {
      headless = true;
      continue;
    }
    std::fprintf(stderr, "ovranacode: unknown option %s (see --help)\n", arg.c_str());
    return 2;
  }
  ovrana::instance_guard::claim_or_exit(headless);
  // The display is opened only after the instance claim, so a second start that hands over to the
  // first never touches the display.
  if (!headless) ovrana::windowed::open_display_or_exit();
  auto& cfg = ovrana::config::config();
  // headless::run never returns, so windowed::run is reached only without --headless.
  if (headless) ovrana::headless::run(cfg);
  ovrana::windowed::run(cfg);
}
