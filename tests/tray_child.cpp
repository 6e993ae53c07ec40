// The client's thread arrangement around the tray, for the tray tests: GTK's loop
// on the main thread, the tray on a thread of its own.
#include "desktop/tray.h"
#include "platform/log.h"

#include <gtk/gtk.h>

#include <thread>

int main() {
  if (!gtk_init_check(nullptr, nullptr)) {
    ovrana::log::line("[TrayChild] no display");
    return 2;
  }
  std::thread([] {
    ovrana::tray::run_tray();
    ovrana::log::line("[TrayChild] run_tray returned");
  }).detach();
  gtk_main();
  return 0;
}
