/*
 * Carries the notes side's requests into the main window's page. Each request evaluates a script
 * in the main window on the calling thread, and a failed attempt becomes a `success: false` answer
 * carrying its error text. The snapshot passes the page's object answer through as it is. The jump
 * builds a request from the payload, fills it into the jump script, reads the page's answer as a
 * yes or a no, and on yes brings the main window forward.
 */
#include "main/notes/main_page.h"

#include "core/settings_parse.h"
#include "main/background_steps.h"
#include "main/pages/page_texts.h"
#include "main/window/bring_forward.h"
#include "platform/ascii_text.h"

namespace ovrana::notes_main_page {

namespace {

// The jump's failure shape. The snapshot builds its own because it also carries an empty `html`.
Json failed(const std::string& message) { return {{"success", false}, {"message", message}}; }

// A string answer is yes when it reads true or 1 in any letter case ("TRUE", "1"). Any other
// answer is compared as its compact JSON text, so the boolean true and the number 1 count as yes,
// but "yes" and 2 do not.
bool answered_yes(const Json& answer) {
  const std::string text =
      answer.is_string() ? ascii_text::to_lower(answer.get<std::string>()) : json_text::compact_ascii(answer);
  return text == "true" || text == "1";
}

}  // namespace

Json get_notes_snapshot(window_host::Window* main) {
  if (!main) return {{"success", false}, {"html", ""}, {"message", "main window not found"}};
  const std::string script(pages::kNotesSnapshotJs);
  Json answer;
  if (const Status read = background_steps::attempt([&] { answer = main->evaluate_js(script); }); !read)
    return {{"success", false}, {"html", ""}, {"message", read.error}};
  // Any object is passed on unchecked as the page's own record; null, a string or an array reads
  // as an empty snapshot.
  if (answer.is_object()) return answer;
  return {{"success", false}, {"html", ""}, {"message", "snapshot empty"}};
}

Json jump_request(const Json& payload) {
  // A payload that is no object gives a null anchor and an empty source title.
  const Json map = payload.is_object() ? payload : Json::object();
  const auto anchor = map.find("anchor");
  const auto title = map.find("sourceTitle");
  return {{"anchor", anchor != map.end() && anchor->is_object() ? *anchor : Json()},
          {"sourceTitle", title != map.end() ? settings::to_trimmed_text(*title) : std::string()}};
}

Json jump_note_source_external(window_host::Window* main, const Json& payload) {
  if (!main) return failed("main window not found");
  // The replace handler turns invalid UTF-8 in the payload's texts into replacement characters
  // instead of throwing.
  const std::string request = jump_request(payload).dump(-1, ' ', false, Json::error_handler_t::replace);
  Json answer;
  if (const Status asked = background_steps::attempt([&] {
        answer = main->evaluate_js(pages::fill_in_one_pass(pages::kNotesJumpJs, {{"__OC_JUMP_REQUEST__", request}}));
      });
      !asked)
    return failed(asked.error);
  // Any answer other than a yes leaves the main window where it is.
  if (!answered_yes(answer)) return failed("main jump handler not ready");
  bring_forward(*main);
  return {{"success", true}};
}

}  // namespace ovrana::notes_main_page
