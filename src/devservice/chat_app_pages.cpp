/*
 * Builds the chat application's HTML as strings. app_page puts a body under a shared head of font,
 * style and script CDN links. chat_page fills that body with a stylesheet, header, model chips, a
 * welcome message, the input form, a script and the notes panel. The notes companion page carries
 * the panel alone. login_page is a standalone form, sized_page pads the same head with paragraphs
 * to a requested size, and user text passes through escape_html before entering the markup.
 */
#include "devservice/chat_app_pages.h"

#include "devservice/notes_panel.h"

namespace ovrana::devservice::pages {

namespace {

// Shared by app_page and sized_page, so sized pages load the same external styles and scripts as
// the chat page.
constexpr std::string_view kHeadLinks = R"(<meta charset="utf-8">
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

// Replaces <, >, & and ": a<b & "c" becomes a&lt;b &amp; &quot;c&quot;. Single quotes pass
// unchanged; the callers here put values only into element text or double-quoted attributes.
std::string escape_html(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      // The double quote is escaped because login_page places a value inside value="…".
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// A page of the application: the shared head with the CDN links, then `body`.
std::string app_page(std::string_view title, std::string_view body_class, const std::string& body) {
  // title and body_class go in unescaped; every caller passes a literal.
  return "<!doctype html>\n<html lang=\"zh-CN\"><head>\n<title>" + std::string(title) + "</title>\n" +
         std::string(kHeadLinks) + "</head>\n<body class=\"" + std::string(body_class) + "\">\n" + body +
         "</body></html>\n";
}

}  // namespace

// Inline styles and no shared head, so the form renders without loading any external resource.
std::string login_page(std::string_view error, std::string_view saved_user) {
  std::string page =
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Ovrana 登录</title>\n"
      "<style>body { margin: 0; height: 100vh; display: flex; align-items: center; justify-content: center;"
      " background: #0e1116; color: #e6e9ef; font: 15px \"Noto Sans SC\", \"Noto Sans CJK SC\", sans-serif; }"
      " form { display: flex; flex-direction: column; gap: 12px; width: 280px; padding: 28px;"
      " background: #151a22; border: 1px solid #232a35; border-radius: 14px; }"
      " input { padding: 10px; border-radius: 8px; border: 1px solid #2c3543; background: #0e1116; color: inherit; }"
      " button { padding: 10px; border: 0; border-radius: 8px; background: #1E78C8; color: #fff; font: inherit; }"
      " .oc-login-error { color: #ff8a80; }</style></head><body>\n"
      "<form id=\"login-form\" method=\"post\" action=\"/login\"><h2>登录 Ovrana</h2>\n";
  // A non-empty error is shown escaped above the field; POST /login passes one when the name is
  // empty.
  if (!error.empty()) page += "<p class=\"oc-login-error\">" + escape_html(error) + "</p>\n";
  // saved_user prefills the field, escaped because it sits inside the double-quoted value
  // attribute.
  page += "<input name=\"user\" placeholder=\"用户名\" autofocus value=\"" + escape_html(saved_user) +
          "\"><button type=\"submit\">登录</button></form>\n";
  // With a saved user the form submits itself on load, posting to /login.
  if (!saved_user.empty()) page += "<script>document.getElementById('login-form').submit();</script>\n";
  page += "</body></html>\n";
  return page;
}

namespace {

// The chat application: a header, model chips, the message list (with the tool
// calls the service makes through the tunnel, polled from /api/chat/tool_events)
// and the input. Texts in the page's own language, Chinese.
constexpr std::string_view kChatStyle = R"(<style>
* { box-sizing: border-box; }
html, body { height: 100%; margin: 0; }
body.chat-app { display: flex; flex-direction: column; background: #0e1116; color: #e6e9ef;
  font: 15px/1.6 "Noto Sans SC", "Noto Sans CJK SC", "Inter", sans-serif; }
#chat-header { display: flex; align-items: center; gap: 10px; padding: 12px 20px; border-bottom: 1px solid #232a35; }
#chat-header .brand { font-weight: 600; font-size: 17px; }
#chat-header .brand-dot { width: 12px; height: 12px; border-radius: 50%; background: #FFC940; }
#chat-header .user { margin-left: auto; color: #8b95a7; font-size: 13px; }
#notes-toggle { border: 1px solid #2c3543; background: #151a22; color: #c4cad6; border-radius: 16px;
  padding: 2px 12px; font: inherit; font-size: 13px; cursor: pointer; }
.model-chip-list { display: flex; gap: 8px; padding: 10px 20px; border-bottom: 1px solid #1a2029; }
.model-chip { border: 1px solid #2c3543; background: #151a22; color: #c4cad6; border-radius: 16px;
  padding: 4px 14px; font: inherit; font-size: 13px; cursor: pointer; }
.model-chip.active { background: #1E78C8; border-color: #1E78C8; color: #fff; }
.chat-messages { flex: 1; overflow-y: auto; padding: 20px; display: flex; flex-direction: column; gap: 14px; }
.msg { max-width: 78%; padding: 10px 14px; border-radius: 12px; white-space: pre-wrap; word-break: break-word; }
.msg.assistant { align-self: flex-start; background: #171d26; border: 1px solid #232a35; }
.msg.user { align-self: flex-end; background: #1E78C8; color: #fff; }
.msg .who { display: block; font-size: 12px; color: #8b95a7; margin-bottom: 2px; }
.msg.user .who { color: #d7e8f8; }
.tool-card { align-self: flex-start; max-width: 78%; border: 1px solid #3a3220; background: #19160f;
  border-radius: 10px; padding: 8px 12px; font-size: 13px; }
.tool-card.result { border-color: #20402c; background: #0f1912; }
.tool-card .title { color: #FFC940; font-weight: 500; }
.tool-card.result .title { color: #5fd38d; }
.tool-card pre { margin: 6px 0 0; font: 12px/1.5 "JetBrains Mono", monospace; white-space: pre-wrap; color: #d0d6e0; }
#chat-form { display: flex; gap: 10px; padding: 14px 20px; border-top: 1px solid #232a35; }
#chat-input { flex: 1; resize: none; height: 46px; border-radius: 10px; border: 1px solid #2c3543; background: #151a22;
  color: inherit; font: inherit; padding: 10px 12px; }
#send-button { border: 0; border-radius: 10px; background: #1E78C8; color: #fff; font: inherit; padding: 0 22px;
  cursor: pointer; }
</style>
)";

// Placed after the chat markup, so the load-time lookups find chat-messages, chat-input and
// chat-form; notesPanel is looked up only on toggle clicks. Tool events are polled each second
// from /api/chat/tool_events using the feed's next value, and fetch errors wait for the next
// round. A sent message streams from /api/chat/completions, split on blank lines with the last
// piece kept in pending: "data: a\n\ndata: b" shows a and holds b until more arrives. [DONE] and
// unparsable events are skipped. A tool detail with a string stdout shows stdout, stderr and exit
// code; others show indented JSON.
constexpr std::string_view kChatScript = R"(<script>
(function () {
  const list = document.getElementById('chat-messages');
  let model = 'ovrana-large';
  function add(kind, who, text) {
    const item = document.createElement('div');
    item.className = 'msg ' + kind;
    const label = document.createElement('span');
    label.className = 'who';
    label.textContent = who;
    const body = document.createElement('span');
    body.className = 'text';
    body.textContent = text;
    item.append(label, body);
    list.appendChild(item);
    list.scrollTop = list.scrollHeight;
    return body;
  }
  function shown(value) {
    if (value && typeof value === 'object' && typeof value.stdout === 'string') {
      return value.stdout + (value.stderr ? '\n' + value.stderr : '') + '\n退出码 ' + value.exit_code;
    }
    return JSON.stringify(value, null, 2);
  }
  function addTool(event) {
    const card = document.createElement('div');
    const isCall = event.kind === 'tool_call';
    card.className = 'tool-card ' + (isCall ? 'call' : 'result');
    const title = document.createElement('div');
    title.className = 'title';
    title.textContent = (isCall ? '调用本地工具 ' : '工具结果 ') + event.tool;
    const detail = document.createElement('pre');
    detail.textContent = shown(event.detail);
    card.append(title, detail);
    list.appendChild(card);
    list.scrollTop = list.scrollHeight;
  }
  let next = 0;
  async function poll() {
    try {
      const res = await fetch('/api/chat/tool_events?after=' + next, {credentials: 'same-origin'});
      if (res.ok) {
        const feed = await res.json();
        feed.events.forEach(addTool);
        next = feed.next;
      }
    } catch (e) {}
    setTimeout(poll, 1000);
  }
  for (const chip of document.querySelectorAll('.model-chip')) {
    chip.addEventListener('click', function () {
      document.querySelectorAll('.model-chip').forEach(c => c.classList.remove('active'));
      chip.classList.add('active');
      model = chip.dataset.modelId;
    });
  }
  // Enter sends, Shift+Enter starts a new line.
  document.getElementById('chat-input').addEventListener('keydown', function (e) {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      document.getElementById('chat-form').requestSubmit();
    }
  });
  document.getElementById('chat-form').addEventListener('submit', async function (e) {
    e.preventDefault();
    const input = document.getElementById('chat-input');
    const text = input.value.trim();
    if (!text) return;
    input.value = '';
    add('user', '我', text);
    const out = add('assistant', 'Ovrana', '');
    const res = await fetch('/api/chat/completions', {method: 'POST', headers: {'Content-Type': 'application/json'},
      body: JSON.stringify({model: model, stream: true, messages: [{role: 'user', content: text}]})});
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let pending = '';
    for (;;) {
      const {value, done} = await reader.read();
      if (done) break;
      pending += decoder.decode(value, {stream: true});
      const events = pending.split('\n\n');
      pending = events.pop();
      for (const event of events) {
        const data = event.replace(/^data: /, '');
        if (data === '[DONE]') continue;
        try { out.textContent += JSON.parse(data).choices[0].delta.content; } catch (err) {}
      }
    }
  });
  document.getElementById('notes-toggle').addEventListener('click', function () {
    document.getElementById('notesPanel').classList.toggle('open');
  });
  poll();
})();
</script>
)";

}  // namespace

// The user name is escaped at both places it appears. The first chip starts active to match the
// script's initial model, ovrana-large.
std::string chat_page(std::string_view user) {
  const std::string body =
      std::string(kChatStyle) +
      "<header id=\"chat-header\"><span class=\"brand-dot\"></span><span class=\"brand\">Ovrana</span>"
      "<span class=\"user\">" +
      escape_html(user) +
      "</span><button id=\"notes-toggle\" type=\"button\">笔记</button></header>\n"
      "<div id=\"model-chips\" class=\"model-chip-list\">\n"
      "  <button class=\"model-chip active\" data-model-id=\"ovrana-large\">Ovrana Large</button>\n"
      "  <button class=\"model-chip\" data-model-id=\"ovrana-fast\">Ovrana Fast</button>\n"
      "  <button class=\"model-chip\" data-model-id=\"ovrana-code\">Ovrana Code</button>\n"
      "</div>\n"
      "<main id=\"chat-messages\" class=\"chat-messages\">\n"
      "  <div class=\"msg assistant\" id=\"msg-welcome\"><span class=\"who\">Ovrana</span><span class=\"text\">你好，" +
      escape_html(user) +
      "！我是 Ovrana。连接本地节点后，我可以在你允许的文件夹里读写文件、运行命令、渲染网页。</span></div>\n"
      "</main>\n"
      "<form id=\"chat-form\"><textarea id=\"chat-input\" autofocus placeholder=\"输入消息…\"></textarea>"
      "<button id=\"send-button\" type=\"submit\">发送</button></form>\n" +
      std::string(kChatScript) + std::string(notes_panel());
  // The chat-app body class is what the style's body.chat-app rules select.
  return app_page("Ovrana Chat", "chat-app", body);
}

std::string notes_companion_page() {
  // The same head, but without chat markup or script; the panel sits in an app-container div under
  // the notes-companion-mode body class.
  return app_page("Ovrana Notes", "notes-companion-mode",
                  "<div class=\"app-container\">\n" + std::string(notes_panel()) + "</div>\n");
}

// Adds whole paragraphs only while the page stays under size, then the closing tags. With at least
// one paragraph added, the page before the tail is below size. A size smaller than the head plus
// one paragraph yields no paragraph at all.
std::string sized_page(size_t size) {
  std::string page = "<!doctype html>\n<html><head>\n<title>Ovrana Page</title>\n";
  // The links count toward size, as they do in the chat page.
  page += kHeadLinks;
  page += "</head>\n<body>\n";
  constexpr std::string_view paragraph =
      "<p class=\"msg\">The quick brown fox jumps over the lazy dog; <a href=\"https://example.org/x\">a link</a> "
      "and <code>code</code> 汉字.</p>\n";
  while (page.size() + paragraph.size() < size) page += paragraph;
  // The tail adds 15 bytes after the padding, so size 4096 gives a page under 4111 bytes.
  page += "</body></html>\n";
  return page;
}

}  // namespace ovrana::devservice::pages
