#include "main/assets/page_toast.h"

#include "core/app_state.h"
#include "main/background_steps.h"
#include "main/pages/page_texts.h"

namespace ovrana::asset_update {

void show_toast_in_page(window_host::Window& win, const std::string& message) {
  if (message.empty()) return;
  const std::string script =
      pages::fill_placeholders(pages::kPageToastJs, {{"__OC_TOAST_MESSAGE__", pages::json_string_literal(message)}});
  // A toast is a courtesy: a page that cannot take it just does without.
  background_steps::guarded([&] { win.evaluate_js(script); });
}

void show_pending_toast(window_host::Window& win) {
  if (const auto message = app_state::detail::pop_pending_toast()) show_toast_in_page(win, *message);
}

}  // namespace ovrana::asset_update
