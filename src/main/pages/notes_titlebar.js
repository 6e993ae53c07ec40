(function () {
  'use strict';
  var win = window;
  var doc = document;
  var STYLE_ID = 'oc-notes-titlebar-style';
  var BAR_ID = 'oc-notes-titlebar';
  var GRIPS_ID = 'oc-notes-resize-grips';
  var PIN_ID = 'oc-notes-pin-btn';
  var MAX_ID = 'oc-notes-max-btn';
  var MAXIMIZED_CLASS = 'oc-notes-win-maximized';
  var BRIDGE_READY_EVENT = 'ochostready';
  var PIN_PATH = 'M14 3l7 7-3 1-3 6-2-2-6 3-1-1 3-6-2-2 6-3z';
  var DRAG_THRESHOLD = 4;
  var BRIDGE_POLL_MS = 50;
  var BRIDGE_POLL_LIMIT = 80;
  var GRIPS = [
    ['edge-top', 'top', 'ns-resize'], ['edge-bottom', 'bottom', 'ns-resize'], ['edge-left', 'left', 'ew-resize'],
    ['edge-right', 'right', 'ew-resize'], ['corner-tl', 'top-left', 'nwse-resize'],
    ['corner-tr', 'top-right', 'nesw-resize'], ['corner-bl', 'bottom-left', 'nesw-resize'],
    ['corner-br', 'bottom-right', 'nwse-resize']
  ];
  var GRIP_PLACES = {
    'edge-top': 'top:0;left:10px;right:10px;height:8px;',
    'edge-bottom': 'bottom:0;left:10px;right:10px;height:8px;',
    'edge-left': 'left:0;top:10px;bottom:10px;width:8px;',
    'edge-right': 'right:0;top:10px;bottom:10px;width:8px;',
    'corner-tl': 'top:0;left:0;width:12px;height:12px;',
    'corner-tr': 'top:0;right:0;width:12px;height:12px;',
    'corner-bl': 'bottom:0;left:0;width:12px;height:12px;',
    'corner-br': 'bottom:0;right:0;width:12px;height:12px;'
  };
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
    GRIPS.map(function (grip) {
      return '#' + GRIPS_ID + ' .' + grip[0] + '{' + GRIP_PLACES[grip[0]] + 'cursor:' + grip[2] + ';}';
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
  function bridge() {
    try {
      var host = win.ocHost;
      return host && host.api ? host.api : null;
    } catch (e) { return null; }
  }
  // A promise of the method's answer, or null when the bridge may not be called
  // or lacks the method.
  function ask(name, args) {
    var api = bridge();
    if (!shared.bridgeReady || !api || typeof api[name] !== 'function') return null;
    try {
      return Promise.resolve(api[name].apply(api, args || []));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  function call(name, args) {
    var pending = ask(name, args);
    if (pending) pending.catch(function () {});
    return pending;
  }
  function flag(answer, field) { return !!(answer && answer[field] === true); }

  var SVG_NS = 'http://www.w3.org/2000/svg';
  function glyph(size, viewBox, shapes) {
    var svg = doc.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', size);
    svg.setAttribute('height', size);
    svg.setAttribute('viewBox', viewBox);
    shapes.forEach(function (shape) {
      var el = doc.createElementNS(SVG_NS, shape[0]);
      Object.keys(shape[1]).forEach(function (key) { el.setAttribute(key, shape[1][key]); });
      svg.appendChild(el);
    });
    return svg;
  }
  function square(x, y, size, fill) {
    return ['rect', { x: x, y: y, width: size, height: size, fill: fill, stroke: 'currentColor', 'stroke-width': '1' }];
  }
  var GLYPHS = {
    min: function () {
      return glyph('10', '0 0 10 1', [['rect', { x: '0', y: '0', width: '10', height: '1', fill: 'currentColor' }]]);
    },
    max: function () { return glyph('10', '0 0 10 10', [square('0.5', '0.5', '9', 'none')]); },
    restore: function () {
      return glyph('10', '0 0 10 10', [square('2', '0', '8', '#050505'), square('0', '2', '8', '#050505')]);
    },
    close: function () {
      return glyph('10', '0 0 10 10',
          [['path', { d: 'M0,0 L10,10 M10,0 L0,10', fill: 'none', stroke: 'currentColor', 'stroke-width': '1.2' }]]);
    },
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

  function ensureStyle() {
    var rootEl = doc.documentElement;
    if (!rootEl) return false;
    var style = byId(STYLE_ID);
    if (!style) {
      var head = doc.head;
      if (!head) {
        head = doc.createElement('head');
        rootEl.insertBefore(head, rootEl.firstChild);
      }
      style = doc.createElement('style');
      style.id = STYLE_ID;
      head.appendChild(style);
    }
    style.textContent = STYLE_TEXT;
    return true;
  }

  function bindBar(bar) {
    if (bar.dataset.ocBound === '1') return;
    bar.dataset.ocBound = '1';
    var pendingDrag = null;
    var inButtons = function (event) {
      return !!(event.target && event.target.closest && event.target.closest('.oc-notes-btns'));
    };
    var onMove = function (event) {
      if (!pendingDrag || pendingDrag.started) return;
      var moved = Math.abs(event.clientX - pendingDrag.x) + Math.abs(event.clientY - pendingDrag.y);
      if (moved < DRAG_THRESHOLD) return;
      pendingDrag.started = true;
      event.preventDefault();
      call('start_notes_window_drag');
    };
    var forgetDrag = function () {
      win.removeEventListener('mousemove', onMove, true);
      win.removeEventListener('mouseup', forgetDrag, true);
      pendingDrag = null;
    };
    var pin = bar.querySelector('.oc-pin');
    if (pin) {
      pin.addEventListener('click', function (event) {
        event.stopPropagation();
        var pending = call('toggle_notes_pin');
        if (pending) pending.then(function (answer) { setPinned(flag(answer, 'pinned')); }, function () {});
      });
    }
    var actions = { 'oc-min': 'minimize_notes_window', 'oc-max': 'maximize_notes_window', 'oc-close': 'close_notes_window' };
    Object.keys(actions).forEach(function (cls) {
      var button = bar.querySelector('.' + cls);
      if (!button) return;
      button.addEventListener('click', function (event) {
        event.stopPropagation();
        call(actions[cls]);
      });
    });
    bar.addEventListener('mousedown', function (event) {
      if (event.button !== 0 || inButtons(event)) return;
      forgetDrag();
      pendingDrag = { x: event.clientX, y: event.clientY, started: false };
      win.addEventListener('mousemove', onMove, true);
      win.addEventListener('mouseup', forgetDrag, true);
    });
    bar.addEventListener('mouseup', forgetDrag);
    bar.addEventListener('mouseleave', forgetDrag);
    bar.addEventListener('dblclick', function (event) {
      if (inButtons(event)) return;
      forgetDrag();
      event.preventDefault();
      call('maximize_notes_window');
    });
  }

  function ensureBar() {
    var body = doc.body;
    if (!body) return false;
    var bar = byId(BAR_ID);
    if (!bar) {
      bar = doc.createElement('div');
      bar.id = BAR_ID;
      var group = doc.createElement('div');
      group.className = 'oc-notes-btns';
      [['oc-pin', PIN_ID, '置顶', GLYPHS.pin(false)], ['oc-min', '', '最小化', GLYPHS.min()],
        ['oc-max', MAX_ID, '最大化', GLYPHS.max()], ['oc-close', '', '关闭', GLYPHS.close()]]
          .forEach(function (spec) {
            var button = doc.createElement('button');
            button.type = 'button';
            button.className = 'oc-notes-btn ' + spec[0];
            if (spec[1]) button.id = spec[1];
            showGlyph(button, spec[3], spec[2]);
            group.appendChild(button);
          });
      bar.appendChild(group);
      body.insertBefore(bar, body.firstChild);
      setPinned(false);
    }
    bindBar(bar);
    return true;
  }

  function bindGrips(box) {
    if (box.dataset.ocBound === '1') return;
    box.dataset.ocBound = '1';
    box.addEventListener('mousedown', function (event) {
      var grip = event.target && event.target.closest ? event.target.closest('.oc-notes-rsz') : null;
      if (!grip || event.button !== 0 || isMaximized()) return;
      event.preventDefault();
      event.stopPropagation();
      call('start_notes_window_resize', [grip.getAttribute('data-edge')]);
    });
  }

  function ensureGrips() {
    var body = doc.body;
    if (!body) return false;
    var box = byId(GRIPS_ID);
    if (!box) {
      box = doc.createElement('div');
      box.id = GRIPS_ID;
      GRIPS.forEach(function (grip) {
        var el = doc.createElement('div');
        el.className = 'oc-notes-rsz ' + grip[0];
        el.setAttribute('data-edge', grip[1]);
        box.appendChild(el);
      });
      body.appendChild(box);
    }
    bindGrips(box);
    return true;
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
