(function () {
  'use strict';
  /* include: bridge.js */
  /* include: style_element.js */
  /* include: window_glyphs.js */
  /* include: title_bar.js */
  /* include: resize_grips.js */
  var win = window;
  var doc = document;
  var STYLE_ID = 'oc-notes-titlebar-style';
  var BAR_ID = 'oc-notes-titlebar';
  var GRIPS_ID = 'oc-notes-resize-grips';
  var PIN_ID = 'oc-notes-pin-btn';
  var MAX_ID = 'oc-notes-max-btn';
  var MAXIMIZED_CLASS = 'oc-notes-win-maximized';
  var PIN_PATH = 'M14 3l7 7-3 1-3 6-2-2-6 3-1-1 3-6-2-2 6-3z';
  var BRIDGE_POLL_MS = 50;
  var BRIDGE_POLL_LIMIT = 80;
  var I = ' !important';
  var BELOW_BAR = 'calc(100vh - var(--oc-titlebar-h))' + I;
  var STYLE_TEXT = [
    ':root{--oc-titlebar-h:36px;}',
    '#' + BAR_ID + '{position:fixed;top:0;left:0;width:100%;height:var(--oc-titlebar-h);background:#050505;' +
        'z-index:2147483647;box-sizing:border-box;overflow:hidden;display:flex;align-items:center;' +
        'justify-content:flex-end;border-bottom:1px solid rgba(255,255,255,0.05);user-select:none;' +
        '-webkit-user-select:none;}',
    '#' + BAR_ID + ' .oc-notes-btns{display:flex;gap:0;margin-right:6px;}',
    '#' + BAR_ID + ' .oc-notes-btn{width:46px;height:var(--oc-titlebar-h);border:none;background:transparent;' +
        'color:rgba(255,255,255,0.58);cursor:default;display:flex;align-items:center;justify-content:center;' +
        'transition:color 0.12s,background 0.12s;padding:0;}',
    '#' + BAR_ID + ' .oc-notes-btn:hover{background:rgba(255,255,255,0.10);color:#fff;}',
    '#' + BAR_ID + ' .oc-notes-btn.oc-close:hover{background:#e81123;color:#fff;}',
    '#' + BAR_ID + ' .oc-notes-btn svg{pointer-events:none;display:block;}',
    '.oc-notes-rsz{position:fixed;z-index:2147483647;pointer-events:auto;background:transparent;}',
    GRIP_EDGES.map(function (grip) {
      return '#' + GRIPS_ID + ' .' + grip[0] + '{' + grip[3] + 'cursor:' + grip[2] + ';}';
    }).join('\n'),
    'body.' + MAXIMIZED_CLASS + ' .oc-notes-rsz{pointer-events:none' + I + ';}',
    'body.notes-companion-mode .app-container{margin-top:var(--oc-titlebar-h)' + I + ';height:' + BELOW_BAR + ';}',
    'body.notes-companion-mode #notesPanel{top:var(--oc-titlebar-h)' + I + ';height:' + BELOW_BAR +
        ';max-height:' + BELOW_BAR + ';}'
  ].join('\n');

  // Shared by every run in this document: listeners, the bridge poll and the resize pause.
  if (!win.__ocNotesTitlebar) {
    win.__ocNotesTitlebar = { listening: false, bridgeReady: false, pollTimer: null, resizeTimer: null };
  }
  var shared = win.__ocNotesTitlebar;

  function byId(id) { return doc.getElementById(id); }
  function guard(step) { try { return step(); } catch (e) { return undefined; } }
  // A promise of the method's answer, or null when the bridge may not be called
  // yet or lacks the method.
  function ask(name, args) { return shared.bridgeReady ? askBridge(name, args) : null; }
  function call(name, args) {
    var pending = ask(name, args);
    if (pending) pending.catch(function () {});
    return pending;
  }
  function flag(answer, field) { return !!(answer && answer[field] === true); }

  var GLYPHS = {
    min: minimizeGlyph,
    max: maximizeGlyph,
    restore: function () {
      return glyph('10', '0 0 10 10', [square('2', '0', '8', '#050505'), square('0', '2', '8', '#050505')]);
    },
    close: closeGlyph,
    pin: function (pinned) {
      var look = pinned ? { fill: 'currentColor' } : { fill: 'none', stroke: 'currentColor', 'stroke-width': '1.8' };
      look.d = PIN_PATH;
      return glyph('11', '0 0 24 24', [['path', look]]);
    }
  };
  function showGlyph(button, svg, tooltip) {
    while (button.firstChild) button.removeChild(button.firstChild);
    button.appendChild(svg);
    button.title = tooltip;
  }

  function setMaximized(isMax) {
    var maximized = !!isMax;
    var button = byId(MAX_ID);
    if (button) showGlyph(button, maximized ? GLYPHS.restore() : GLYPHS.max(), maximized ? '还原' : '最大化');
    if (doc.body) doc.body.classList.toggle(MAXIMIZED_CLASS, maximized);
  }
  function setPinned(isPinned) {
    var button = byId(PIN_ID);
    if (!button) return;
    showGlyph(button, GLYPHS.pin(isPinned), isPinned ? '取消置顶' : '置顶');
    button.dataset.pinned = isPinned ? '1' : '0';
  }
  function isMaximized() { return !!doc.body && doc.body.classList.contains(MAXIMIZED_CLASS); }

  // Each step waits for the one before; a rejection or a missing answer ends the sync.
  function stateSync() {
    var steps = [
      function () { return ask('sync_notes_window_state'); },
      function () {
        var pending = ask('is_notes_window_maximized');
        return pending && pending.then(function (answer) { setMaximized(flag(answer, 'maximized')); });
      },
      function () {
        var pending = ask('is_notes_window_pinned');
        return pending && pending.then(function (answer) { setPinned(flag(answer, 'pinned')); });
      },
      function () {
        var width = win.outerWidth || win.innerWidth || 0;
        var height = win.outerHeight || win.innerHeight || 0;
        return ask('set_notes_window_bounds', [width, height]);
      }
    ];
    steps.reduce(function (chain, step) { return chain.then(step); }, Promise.resolve()).catch(function () {});
  }

  // ---------------------------------------------------------------- elements

  function ensureStyle() { return !!styleElement(STYLE_ID, STYLE_TEXT); }

  function caller(name) { return function () { call(name); }; }
  function togglePin() {
    var pending = call('toggle_notes_pin');
    if (pending) pending.then(function (answer) { setPinned(flag(answer, 'pinned')); }, function () {});
  }
  function ensureBar() {
    return !!placeTitleBar({
      id: BAR_ID,
      group: 'oc-notes-btns',
      buttonClass: 'oc-notes-btn',
      buttons: [
        { cls: 'oc-pin', id: PIN_ID, tooltip: '置顶', glyph: function () { return GLYPHS.pin(false); }, click: togglePin },
        { cls: 'oc-min', tooltip: '最小化', glyph: GLYPHS.min, click: caller('minimize_notes_window') },
        { cls: 'oc-max', id: MAX_ID, tooltip: '最大化', glyph: GLYPHS.max, click: caller('maximize_notes_window') },
        { cls: 'oc-close', tooltip: '关闭', glyph: GLYPHS.close, click: caller('close_notes_window') }
      ],
      made: function () { setPinned(false); },
      drag: caller('start_notes_window_drag'),
      maximize: caller('maximize_notes_window'),
      // No double presses in this bar: the double click alone maximises.
      doublePress: false
    });
  }

  // While maximised a press does nothing, not even its default action.
  function ensureGrips() {
    return !!placeResizeGrips({
      id: GRIPS_ID,
      gripClass: 'oc-notes-rsz',
      press: function (event, edge) {
        if (isMaximized()) return;
        event.preventDefault();
        event.stopPropagation();
        call('start_notes_window_resize', [edge]);
      }
    });
  }

  // ---------------------------------------------------------------- runs

  function ensurePass() {
    return guard(ensureStyle) === true && guard(ensureBar) === true && guard(ensureGrips) === true;
  }
  function passAndSync() {
    if (ensurePass()) stateSync();
  }

  // One poll per document at a time: the keep-alive runs often, and parallel polls
  // would each start a sync once the bridge appears.
  function pollBridge() {
    if (shared.pollTimer) return;
    var checks = 0;
    shared.pollTimer = setInterval(function () {
      checks += 1;
      if (bridge()) {
        shared.bridgeReady = true;
        stopPoll();
        stateSync();
      } else if (checks >= BRIDGE_POLL_LIMIT) {
        stopPoll();
      }
    }, BRIDGE_POLL_MS);
  }
  function stopPoll() {
    clearInterval(shared.pollTimer);
    shared.pollTimer = null;
  }

  function listenOnce() {
    if (shared.listening) return;
    shared.listening = true;
    win.addEventListener(BRIDGE_READY_EVENT, function () {
      shared.bridgeReady = true;
      stateSync();
    });
    win.addEventListener('resize', function () {
      clearTimeout(shared.resizeTimer);
      shared.resizeTimer = setTimeout(function () {
        shared.resizeTimer = null;
        stateSync();
      }, 160);
    });
  }

  if (bridge()) shared.bridgeReady = true;
  win._ocTitlebarSetMaximized = setMaximized;
  if (ensurePass()) {
    stateSync();
  } else if (doc.readyState === 'loading') {
    doc.addEventListener('DOMContentLoaded', passAndSync, { once: true });
  } else {
    setTimeout(passAndSync, 80);
  }
  if (!shared.bridgeReady) pollBridge();
  listenOnce();
})();
