/*
 * Supplies the notes panel of the chat page as one block of style, markup and script for a page
 * body. The script reaches the host client through window.ocHost.api when that exists. In the
 * companion window, whose body has class notes-companion-mode, a note's source button asks the
 * client through jump_note_source_external to jump in the main window, where the client calls
 * window.__ovranaJumpToNoteAnchor. Outside companion mode, or without that bridge, the jump runs
 * in the same page. window.showToast reports each outcome in a stack at the bottom right.
 */
#include "devservice/notes_panel.h"

namespace ovrana::devservice::pages {

namespace {

// The jump function needs a request whose anchor.id is a string naming an element. Otherwise it
// shows a toast and returns success false with message 'anchor not found'. A found element is
// scrolled to the centre and outlined for 1600 ms, and the panel opens first when the element lies
// inside it. The toast uses sourceTitle, or the id when that is missing. Toasts fade after 2400 ms
// and are removed 300 ms later. Notes added through the form get ids note-added-1, note-added-2
// and so on, and have no source button.
constexpr std::string_view kNotesPanel = R"(<style>
#notesPanel { position: fixed; top: 10px; right: 10px; width: 300px; max-height: calc(100vh - 20px); z-index: 20;
  display: none; flex-direction: column; background: #11161e; border: 1px solid #232a35; border-radius: 12px;
  box-shadow: 0 10px 30px rgba(0, 0, 0, 0.4); overflow: hidden; color: #e6e9ef; }
#notesPanel.open { display: flex; }
#notesPanel .panel-head { display: flex; align-items: center; gap: 8px; padding: 10px 14px;
  border-bottom: 1px solid #232a35; font-weight: 600; }
#notesPanel .panel-head .spacer { flex: 1; }
#notesPanel .panel-head button, #notesPanel .note button, #note-add button { border: 1px solid #2c3543;
  background: #151a22; color: #c4cad6; border-radius: 8px; font: inherit; font-size: 12px; padding: 2px 10px;
  cursor: pointer; }
#notesPanel .note-list { list-style: none; margin: 0; padding: 8px 14px; overflow-y: auto; flex: 1;
  display: flex; flex-direction: column; gap: 8px; }
#notesPanel .note { padding: 8px 10px; border-radius: 8px; background: #171d26; font-size: 14px; }
#notesPanel .note .note-text { display: block; margin-bottom: 4px; white-space: pre-wrap; word-break: break-word; }
#note-add { display: flex; gap: 8px; padding: 10px 14px; border-top: 1px solid #232a35; }
#note-input { flex: 1; border-radius: 8px; border: 1px solid #2c3543; background: #0e1116; color: inherit;
  font: inherit; font-size: 13px; padding: 6px 8px; }
.note-highlight { outline: 2px solid #FFC940; outline-offset: 2px; }
#toast-stack { position: fixed; right: 16px; bottom: 16px; z-index: 30; display: flex; flex-direction: column;
  gap: 8px; align-items: flex-end; pointer-events: none; }
#toast-stack .toast { background: #232a35; color: #fff; padding: 8px 14px; border-radius: 8px; font-size: 13px;
  transition: opacity 0.3s; }
body.notes-companion-mode { margin: 0; background: #0e1116; color: #e6e9ef;
  font: 15px/1.6 "Noto Sans SC", "Noto Sans CJK SC", "Inter", sans-serif; }
body.notes-companion-mode .app-container { height: 100vh; }
body.notes-companion-mode #notesPanel { display: flex; top: 0; right: 0; left: 0; width: auto; height: 100vh;
  max-height: 100vh; border: 0; border-radius: 0; box-shadow: none; }
body.notes-companion-mode #notes-open-companion, body.notes-companion-mode #notes-close { display: none; }
</style>
<aside id="notesPanel" class="notes-panel">
  <div class="panel-head">笔记<span class="spacer"></span>
    <button id="notes-open-companion" type="button">独立窗口</button>
    <button id="notes-close" type="button">收起</button></div>
  <ul class="note-list">
    <li class="note" id="note-anchor-1" data-source="msg-welcome"><span class="note-text">本地节点可以在允许的文件夹里读写文件、运行命令、渲染网页。</span><button class="note-source" type="button">来源</button></li>
    <li class="note" id="note-anchor-2" data-source="chat-form"><span class="note-text">回车发送，Shift+回车换行。</span><button class="note-source" type="button">来源</button></li>
  </ul>
  <form id="note-add"><input id="note-input" placeholder="记一笔…" autocomplete="off"><button type="submit">添加</button></form>
</aside>
<div id="toast-stack"></div>
<script>
(function () {
  const panel = document.getElementById('notesPanel');
  const companion = document.body.classList.contains('notes-companion-mode');
  function bridge() {
    const host = window.ocHost;
    return host && host.api ? host.api : null;
  }
  window.showToast = function (message) {
    const item = document.createElement('div');
    item.className = 'toast';
    item.textContent = String(message);
    document.getElementById('toast-stack').appendChild(item);
    setTimeout(function () {
      item.style.opacity = '0';
      setTimeout(function () { item.remove(); }, 300);
    }, 2400);
  };
  // The client hands on a jump that the notes window asked for: scroll to the
  // anchor's element and mark it for a moment. The answer says whether it was found.
  window.__ovranaJumpToNoteAnchor = function (request) {
    const anchor = request && typeof request === 'object' ? request.anchor : null;
    const id = anchor && typeof anchor === 'object' && typeof anchor.id === 'string' ? anchor.id : '';
    const target = id ? document.getElementById(id) : null;
    if (!target) {
      window.showToast('未找到笔记来源');
      return { success: false, message: 'anchor not found' };
    }
    if (panel.contains(target)) panel.classList.add('open');
    target.scrollIntoView({ block: 'center' });
    target.classList.add('note-highlight');
    setTimeout(function () { target.classList.remove('note-highlight'); }, 1600);
    const title = request.sourceTitle ? String(request.sourceTitle) : id;
    window.showToast('已定位：' + title);
    return { success: true, anchor: id };
  };
  function jumpToSource(note) {
    const request = {
      anchor: { id: note.dataset.source || note.id },
      sourceTitle: note.querySelector('.note-text').textContent.trim(),
    };
    const api = bridge();
    if (companion && api && typeof api.jump_note_source_external === 'function') {
      api.jump_note_source_external(request).then(function (answer) {
        if (!answer || !answer.success) window.showToast('主窗口未响应：' + ((answer && answer.message) || 'unknown'));
      }, function (e) { window.showToast('主窗口未响应：' + e); });
    } else {
      window.__ovranaJumpToNoteAnchor(request);
    }
  }
  panel.addEventListener('click', function (event) {
    const source = event.target.closest('.note-source');
    if (source) jumpToSource(source.closest('.note'));
  });
  document.getElementById('notes-close').addEventListener('click', function () { panel.classList.remove('open'); });
  document.getElementById('notes-open-companion').addEventListener('click', function () {
    const api = bridge();
    if (!api || typeof api.open_notes_companion !== 'function') {
      window.showToast('独立笔记窗口需要 OvranaCode 客户端');
      return;
    }
    api.open_notes_companion().then(function (answer) {
      if (!answer || !answer.success) window.showToast('无法打开笔记窗口：' + ((answer && answer.message) || 'unknown'));
    }, function (e) { window.showToast('无法打开笔记窗口：' + e); });
  });
  let added = 0;
  document.getElementById('note-add').addEventListener('submit', function (event) {
    event.preventDefault();
    const input = document.getElementById('note-input');
    const text = input.value.trim();
    if (!text) return;
    input.value = '';
    added += 1;
    const item = document.createElement('li');
    item.className = 'note';
    item.id = 'note-added-' + added;
    const body = document.createElement('span');
    body.className = 'note-text';
    body.textContent = text;
    item.appendChild(body);
    panel.querySelector('.note-list').appendChild(item);
  });
})();
</script>
)";

}  // namespace

// The script runs as soon as it is parsed and finds its elements by id. Those elements come before
// it in the same text, so the block works anywhere in a body, as long as the page uses none of
// those ids elsewhere.
std::string_view notes_panel() { return kNotesPanel; }

}  // namespace ovrana::devservice::pages
