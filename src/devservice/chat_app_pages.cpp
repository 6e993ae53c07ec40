#include "devservice/chat_app_pages.h"

namespace ovrana::devservice::pages {

namespace {

constexpr std::string_view HEAD_LINKS = R"(<meta charset="utf-8">
<link rel="preconnect" href="https://fonts.googleapis.com">
<link rel="preconnect" href="https://fonts.gstatic.com" crossorigin>
<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Inter:wght@300;400;500;600&family=JetBrains+Mono:wght@400;500&display=swap">
<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Noto+Sans+SC:wght@400;500&display=swap">
<link rel="stylesheet" href="https://cdnjs.cloudflare.com/ajax/libs/highlight.js/11.9.0/styles/github.min.css">
<link rel="stylesheet" href="https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.4.0/css/all.min.css">
<link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.css">
<link rel="stylesheet" href="https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.css">
<script src="https://cdnjs.cloudflare.com/ajax/libs/highlight.js/11.9.0/highlight.min.js"></script>
<script src="https://cdnjs.cloudflare.com/ajax/libs/marked/11.1.1/marked.min.js"></script>
<script src="https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/katex.min.js"></script>
<script src="https://cdn.jsdelivr.net/npm/katex@0.16.9/dist/contrib/auto-render.min.js"></script>
<script src="https://cdn.jsdelivr.net/npm/easymde@2.18.0/dist/easymde.min.js"></script>
)";

std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A page of the application: the shared head with the CDN links, then `body`.
std::string app_page(std::string_view title, std::string_view body_class, const std::string& body) {
  return "<!doctype html>\n<html lang=\"zh-CN\"><head>\n<title>" + std::string(title) + "</title>\n" + std::string(HEAD_LINKS) +
         "</head>\n<body class=\"" + std::string(body_class) + "\">\n" + body + "</body></html>\n";
}

}  // namespace

std::string login_page(std::string_view error) {
  std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Ovrana 登录</title></head><body>\n";
  if (!error.empty()) page += "<p class=\"oc-login-error\">" + escape_html(error) + "</p>\n";
  page +=
      "<form method=\"post\" action=\"/login\"><input name=\"user\" placeholder=\"用户名\">"
      "<button type=\"submit\">登录</button></form>\n</body></html>\n";
  return page;
}

std::string chat_page(std::string_view user) {
  const std::string body =
      "<header id=\"chat-header\">Ovrana · " + escape_html(user) + "</header>\n"
      "<div id=\"model-chips\" class=\"model-chip-list\">\n"
      "  <button class=\"model-chip active\" data-model=\"ovrana-large\">Ovrana Large</button>\n"
      "  <button class=\"model-chip\" data-model=\"ovrana-fast\">Ovrana Fast</button>\n"
      "  <button class=\"model-chip\" data-model=\"ovrana-code\">Ovrana Code</button>\n"
      "</div>\n"
      "<main id=\"chat-messages\" class=\"chat-messages\"></main>\n"
      "<form id=\"chat-form\"><textarea id=\"chat-input\" placeholder=\"输入消息…\"></textarea>"
      "<button id=\"send-button\" type=\"submit\">发送</button></form>\n"
      "<script>\n"
      "document.getElementById('chat-form').addEventListener('submit', async function (e) {\n"
      "  e.preventDefault();\n"
      "  const text = document.getElementById('chat-input').value;\n"
      "  const res = await fetch('/api/chat/completions', {method: 'POST', headers: {'Content-Type': "
      "'application/json'},\n"
      "    body: JSON.stringify({model: 'ovrana-large', stream: true, messages: [{role: 'user', content: text}]})});\n"
      "  const reader = res.body.getReader();\n"
      "  const out = document.createElement('div');\n"
      "  document.getElementById('chat-messages').appendChild(out);\n"
      "  for (;;) { const {value, done} = await reader.read(); if (done) break; out.textContent += new "
      "TextDecoder().decode(value); }\n"
      "});\n"
      "</script>\n";
  return app_page("Ovrana Chat", "chat-app", body);
}

std::string notes_page(std::string_view user) {
  return app_page("Ovrana Notes", "notes-app",
                  "<h1 id=\"notes-title\">笔记 · " + escape_html(user) + "</h1>\n"
                  "<textarea id=\"notes-editor\"></textarea>\n"
                  "<div id=\"note-anchor-1\" class=\"note\">第一条笔记</div>\n");
}

std::string sized_page(size_t size) {
  std::string page = "<!doctype html>\n<html><head>\n<title>Ovrana Page</title>\n";
  page += HEAD_LINKS;
  page += "</head>\n<body>\n";
  constexpr std::string_view paragraph =
      "<p class=\"msg\">The quick brown fox jumps over the lazy dog; <a href=\"https://example.org/x\">a link</a> "
      "and <code>code</code> 汉字.</p>\n";
  while (page.size() + paragraph.size() < size) page += paragraph;
  page += "</body></html>\n";
  return page;
}

}  // namespace ovrana::devservice::pages
