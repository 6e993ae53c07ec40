#pragma once
// The tool `local_web_render`: loads a page through the hidden web view, a
// headless Chromium or a plain download, and returns its title with its main
// text or its HTML.
#include "core/tool_module.h"
#include "platform/json.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ovrana::tools::renderer {

inline constexpr const char* USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36";
// The `renderer_engine` word that chooses the plain download alone, and the
// `engine` label of records the plain download made.
inline constexpr const char* STATIC_WORD = "static";
inline constexpr const char* STATIC_LABEL = "static_fallback";
inline constexpr const char* NO_MAIN_CONTENT = "[No main content extracted]";

extern const Json TOOL_MANIFEST;

// args: `url`, `wait_for`, `extract_mode` (texts). Returns {title, content,
// url[, engine][, warning]} or a record with only `error`.
Json web_render(const Json& args);

// Ports of 127.0.0.1 that later renders treat as a public address while
// `render_allow_private_hosts` is off (empty: none). Tests serve their pages on
// loopback alone and show with this what such a page's redirects and
// sub-requests may not reach.
void set_public_loopback_ports(std::vector<std::uint16_t> ports);

// The main text of a page; NO_MAIN_CONTENT when the extractor finds none.
std::string extract_readability(const std::string& html);

ToolModule tool_module();

}  // namespace ovrana::tools::renderer
