(function () {
  'use strict';
  var MSG_BOOTSTRAP = __OC_MSG_BOOTSTRAP__;
  var MSG_LOGIN = __OC_MSG_LOGIN__;
  var IFRAME_SHELL_ENABLED = __OC_IFRAME_SHELL_ENABLED__;
  var FRAME_MARKER = 'oc_iframe_content';
  var FONTS_CSS_HOST = 'fonts.googleapis.com';
  var FONTS_FILE_HOST = 'fonts.gstatic.com';
  var EDGE_CURSORS = {
    'top': 'ns-resize', 'bottom': 'ns-resize', 'left': 'ew-resize', 'right': 'ew-resize',
    'top-left': 'nwse-resize', 'bottom-right': 'nwse-resize', 'top-right': 'nesw-resize', 'bottom-left': 'nesw-resize'
  };
  var GRIPS = [
    ['edge-top', 'top'], ['edge-bottom', 'bottom'], ['edge-left', 'left'], ['edge-right', 'right'],
    ['corner-tl', 'top-left'], ['corner-tr', 'top-right'], ['corner-bl', 'bottom-left'], ['corner-br', 'bottom-right']
  ];
  var LOGIN_PATTERN = /login|sign\s*in|log\s*in|登录|登入/;
  var DOTS_KEYFRAMES = '0%{content:".";opacity:1;}5%{content:".";opacity:0;}10%{content:".";opacity:1;}' +
      '15%{content:".";opacity:0;}20%{content:".";opacity:1;}22%{content:".";opacity:1;}33%{content:"..";opacity:1;}' +
      '44%{content:"...";opacity:1;}55%{content:"...?";opacity:1;}77%{content:"...?";opacity:1;}' +
      '80%{content:"..";opacity:1;}85%{content:".";opacity:1;}90%{content:"";opacity:1;}100%{content:".";opacity:1;}';
  var I = ' !important';
  var DESKTOP = 'html.oc-desktop-mode ';
  var SETTINGS = DESKTOP + '#settingsModal ';
  var NARROW_WORDS = ['sidebar', 'panel', 'drawer', 'knowledge', 'file'];
  var STYLE_TEXT = [
    ':root{--oc-titlebar-h:36px;}',
    'html,body{margin:0' + I + ';height:100%' + I + ';overflow:hidden' + I + ';}',
    '::selection{background:#5b3a21;color:#ffe7bf;}',
    '::-webkit-scrollbar{width:6px;height:6px;}',
    '::-webkit-scrollbar-track{background:transparent;}',
    '::-webkit-scrollbar-thumb{background:rgba(0,0,0,0.18);border-radius:3px;}',
    '::-webkit-scrollbar-thumb:hover{background:rgba(0,0,0,0.32);}',
    '.messages-area,.message,.message-content,.content-body,.thinking-content,#knowledgeViewer,.cm-editor,.cm-scroller,' +
        '.note-text,.note-text *{user-select:text' + I + ';-webkit-user-select:text' + I + ';}',
    'html.oc-titlebar-ready #notesPanel{top:calc(var(--oc-titlebar-h) + 10px)' + I +
        ';max-height:calc(100vh - var(--oc-titlebar-h) - 20px)' + I + ';}',
    '@media (max-width:900px){' + NARROW_WORDS.map(function (word) {
      return 'html.oc-titlebar-ready [id*="' + word + '" i],html.oc-titlebar-ready [class*="' + word + '" i]';
    }).join(',') + '{top:var(--oc-titlebar-h)' + I + ';max-height:calc(100vh - var(--oc-titlebar-h))' + I + ';}}',
    '.mobile-header-menu-panel{z-index:2147483500' + I + ';}',
    DESKTOP + '#toggleSidebarMobile,' + DESKTOP + '.mobile-header-menu{display:none' + I + ';}',
    SETTINGS + '.settings-modal-custom{width:min(960px, calc(100vw - 64px))' + I + ';max-width:960px' + I +
        ';min-width:760px' + I + ';height:calc(100vh - var(--oc-titlebar-h) - 72px)' + I +
        ';max-height:calc(100vh - var(--oc-titlebar-h) - 72px)' + I + ';min-height:520px' + I +
        ';margin:0 auto' + I + ';box-sizing:border-box' + I + ';display:flex' + I + ';flex-direction:column' + I +
        ';resize:both' + I + ';overflow:hidden' + I + ';}',
    DESKTOP + '#settingsModal.modal-backdrop{align-items:flex-start' + I + ';justify-content:center' + I +
        ';padding-top:calc(var(--oc-titlebar-h) + 16px)' + I + ';padding-bottom:16px' + I +
        ';box-sizing:border-box' + I + ';}',
    SETTINGS + '.modal-body{flex:1 1 auto' + I + ';min-height:0' + I + ';overflow:hidden' + I + ';display:flex' + I +
        ';flex-direction:column' + I + ';}',
    SETTINGS + '.admin-shell{display:grid' + I + ';grid-template-columns:220px minmax(0,1fr)' + I + ';gap:0' + I +
        ';height:100%' + I + ';min-height:0' + I + ';}',
    SETTINGS + '.settings-nav,' + SETTINGS + '.admin-nav{width:220px' + I + ';min-width:220px' + I +
        ';max-width:220px' + I + ';display:flex' + I + ';flex-direction:column' + I + ';height:100%' + I +
        ';min-height:0' + I + ';overflow-y:auto' + I + ';}',
    SETTINGS + '.settings-content,' + SETTINGS + '.admin-content{min-width:0' + I + ';height:100%' + I +
        ';min-height:0' + I + ';overflow:auto' + I + ';}',
    SETTINGS + '.admin-users-layout{display:grid' + I + ';grid-template-columns:280px minmax(0,1fr)' + I + ';}',
    DESKTOP + '.modal-backdrop .modal{max-height:calc(100vh - 56px)' + I + ';overflow:hidden' + I + ';}',
    '#oc-titlebar{position:fixed;top:0;left:0;width:100%;height:var(--oc-titlebar-h);background:#050505;' +
        'z-index:2147483647;box-sizing:border-box;overflow:hidden;display:flex;align-items:center;' +
        'justify-content:flex-end;border-bottom:none;user-select:none;-webkit-user-select:none;' +
        '-webkit-app-region:drag;}',
    '#oc-titlebar .oc-tb-btns{display:flex;gap:0;margin-right:0;padding-right:0;height:100%;box-sizing:border-box;' +
        '-webkit-app-region:no-drag;}',
    '#oc-titlebar .oc-tb-btn{width:46px;height:100%;border:none;background:transparent;' +
        'color:rgba(255,255,255,0.55);cursor:default;display:flex;align-items:center;justify-content:center;' +
        'transition:color 0.12s,background 0.12s;padding:0;margin:0;box-sizing:border-box;line-height:1;' +
        '-webkit-app-region:no-drag;}',
    '#oc-titlebar .oc-tb-btn:hover{background:rgba(255,255,255,0.10);color:#fff;}',
    '#oc-titlebar .oc-tb-btn.oc-close:hover{background:#e81123;color:#fff;}',
    '#oc-titlebar .oc-tb-btn svg{pointer-events:none;display:block;}',
    '#oc-resize-grips .oc-rsz{position:fixed;z-index:2147483647;pointer-events:auto;-webkit-app-region:no-drag;' +
        'background:transparent;}',
    '#oc-resize-grips .edge-top{top:0;left:10px;right:10px;height:8px;}',
    '#oc-resize-grips .edge-bottom{bottom:0;left:10px;right:10px;height:8px;}',
    '#oc-resize-grips .edge-left{left:0;top:10px;bottom:10px;width:8px;}',
    '#oc-resize-grips .edge-right{right:0;top:10px;bottom:10px;width:8px;}',
    '#oc-resize-grips .corner-tl{top:0;left:0;width:12px;height:12px;}',
    '#oc-resize-grips .corner-tr{top:0;right:0;width:12px;height:12px;}',
    '#oc-resize-grips .corner-bl{bottom:0;left:0;width:12px;height:12px;}',
    '#oc-resize-grips .corner-br{bottom:0;right:0;width:12px;height:12px;}',
    'html.oc-win-maximized #oc-resize-grips .oc-rsz{pointer-events:none' + I + ';}',
    '#oc-app-frame{position:fixed;top:var(--oc-titlebar-h);left:0;right:0;bottom:0;overflow:hidden;isolation:isolate;' +
        'z-index:1;background:#050505;}',
    '#oc-app-iframe{width:100%;height:100%;border:none;outline:none;background:#050505;display:block;}',
    '#oc-nav-veil{position:fixed;top:var(--oc-titlebar-h);left:0;right:0;bottom:0;background:#050505;' +
        'z-index:2147483646;display:none;color:rgba(255,255,255,0.8);font-size:12px;letter-spacing:0.2px;' +
        'user-select:none;-webkit-user-select:none;pointer-events:auto;}',
    '#oc-nav-veil.oc-visible{display:flex;flex-direction:column;align-items:center;justify-content:center;gap:10px;}',
    '#oc-nav-veil .oc-nav-boot-stage{position:relative;width:100%;height:100%;display:flex;align-items:center;' +
        'justify-content:center;}',
    '#oc-nav-veil .oc-nav-boot-stage>div{display:flex;flex-direction:column;align-items:center;}',
    '#oc-nav-veil .oc-nav-brand{font-size:84px;font-weight:700;color:#ffffff;letter-spacing:-4px;display:flex;' +
        'align-items:baseline;line-height:1;text-shadow:0 10px 30px rgba(0,0,0,0.5);' +
        'animation:oc-nav-fade-in 1.2s ease-out;}',
    '#oc-nav-veil .oc-nav-brand .dot{color:#444;margin-left:4px;display:inline-flex;min-width:84px;}',
    '#oc-nav-veil .oc-nav-brand .dot::after{content:".";display:inline-block;animation:oc-nav-dots 4.5s infinite;}',
    '#oc-nav-veil .oc-nav-sub{margin-top:14px;color:rgba(255,255,255,0.66);font-size:13px;letter-spacing:0.4px;' +
        'text-align:center;animation:oc-nav-fade-in 1.2s ease-out;}',
    '#oc-nav-veil .oc-nav-progress{margin-top:12px;width:min(420px, 86vw);height:6px;' +
        'background:rgba(255,255,255,0.12);border-radius:999px;overflow:hidden;}',
    '#oc-nav-veil .oc-nav-progress-bar{width:0%;height:100%;background:linear-gradient(to right, #8ea8ff, #f5f8ff);' +
        'transition:width 0.18s ease;}',
    '#oc-nav-veil .oc-nav-resource{margin-top:8px;color:rgba(255,255,255,0.5);font-size:12px;' +
        'max-width:min(560px, 90vw);white-space:nowrap;overflow:hidden;text-overflow:ellipsis;text-align:center;}',
    '@keyframes oc-nav-fade-in{from{opacity:0;transform:translateY(20px);filter:blur(10px);}' +
        'to{opacity:1;transform:translateY(0);filter:blur(0);}}',
    '@keyframes oc-nav-dots{' + DOTS_KEYFRAMES + '}'
  ].join('\n');

  var win = window;
  var doc = document;

  function byId(id) { return doc.getElementById(id); }
  function guard(step) { try { return step(); } catch (e) { return undefined; } }
  function isFramed() {
    try { return win.top !== win.self; } catch (e) { return true; }
  }
  function bridge() {
    try {
      var host = win.ocHost;
      return host && host.api ? host.api : null;
    } catch (e) { return null; }
  }
  function hasMethod(name) {
    var api = bridge();
    return !!api && typeof api[name] === 'function';
  }
  function callBridge(name, args) {
    var api = bridge();
    if (!api || typeof api[name] !== 'function') return;
    try {
      var pending = api[name].apply(api, args || []);
      if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    } catch (e) {}
  }
  // Timers and progress shared by every run in this document.
  function shared() {
    if (!win.__ocTitlebarState) {
      win.__ocTitlebarState = { veilProgress: 0, veilTimer: null, traceTimer: null, resizeTimer: null };
    }
    return win.__ocTitlebarState;
  }

  var SVG_NS = 'http://www.w3.org/2000/svg';
  function glyph(viewBox, shapes) {
    var svg = doc.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', '10');
    svg.setAttribute('height', '10');
    svg.setAttribute('viewBox', viewBox);
    shapes.forEach(function (shape) {
      var el = doc.createElementNS(SVG_NS, shape[0]);
      Object.keys(shape[1]).forEach(function (key) { el.setAttribute(key, shape[1][key]); });
      svg.appendChild(el);
    });
    return svg;
  }
  function outline(x, y, size) {
    return ['rect', { x: x, y: y, width: size, height: size, fill: 'none', stroke: 'currentColor', 'stroke-width': '1' }];
  }
  var GLYPHS = {
    min: function () { return glyph('0 0 10 1', [['rect', { x: '0', y: '0', width: '10', height: '1', fill: 'currentColor' }]]); },
    max: function () { return glyph('0 0 10 10', [outline('0.5', '0.5', '9')]); },
    restore: function () { return glyph('0 0 10 10', [outline('3', '1.5', '5.5'), outline('1.5', '3', '5.5')]); },
    close: function () {
      return glyph('0 0 10 10', [['path', { d: 'M0,0 L10,10 M10,0 L0,10', fill: 'none', stroke: 'currentColor', 'stroke-width': '1.2' }]]);
    }
  };

  // ---------------------------------------------------------------- veil

  function formatResource(text) {
    var trimmed = String(text == null ? '' : text).trim();
    if (!trimmed) return '加载资源...';
    try {
      var url = new URL(trimmed, location.href);
      var path = url.pathname || '/';
      return (url.host ? url.host + path : path).slice(0, 180);
    } catch (e) {
      return trimmed.slice(0, 180);
    }
  }
  function setVeilResource(text) {
    var shown = formatResource(text);
    var line = byId('oc-nav-resource');
    if (line) line.textContent = shown;
    return shown;
  }
  function drawVeilProgress(value) {
    var n = Number(value);
    if (isNaN(n)) n = 0;
    var bar = byId('oc-nav-progress-bar');
    if (bar) bar.style.width = Math.max(0, Math.min(100, n)) + '%';
  }
  function showVeil(reason, resource) {
    var veil = byId('oc-nav-veil');
    if (!veil) return;
    var state = shared();
    var sub = byId('oc-nav-sub-text');
    if (sub) sub.textContent = String(reason).toLowerCase().indexOf('login') !== -1 ? MSG_LOGIN : MSG_BOOTSTRAP;
    var shown = setVeilResource(resource || reason || '');
    if (!state.veilTimer) {
      state.veilProgress = 8;
      drawVeilProgress(8);
      state.veilTimer = setInterval(function () {
        state.veilProgress = Math.min(93, state.veilProgress + Math.max(0.5, (96 - state.veilProgress) * 0.05));
        drawVeilProgress(state.veilProgress);
      }, 180);
    }
    veil.classList.add('oc-visible');
    veil.setAttribute('data-reason', reason);
    console.log('[OvranaNavVeil] show reason=' + reason + ' resource=' + shown);
  }
  function hideVeil(reason) {
    var veil = byId('oc-nav-veil');
    if (!veil) return;
    var state = shared();
    if (state.veilTimer) clearInterval(state.veilTimer);
    state.veilTimer = null;
    drawVeilProgress(100);
    veil.classList.remove('oc-visible');
    veil.setAttribute('data-hide-reason', reason);
    console.log('[OvranaNavVeil] hide reason=' + reason);
  }
  function veilVisible() {
    var veil = byId('oc-nav-veil');
    return !!veil && veil.classList.contains('oc-visible');
  }
  function loginLike(el) {
    var text = [el.innerText || el.textContent || '', el.value || '', el.id || '', el.getAttribute('class') || '']
        .join(' ').toLowerCase();
    return LOGIN_PATTERN.test(text);
  }
  function applicationReady() {
    if (!doc.body) return false;
    if (doc.querySelector('.app-container, .messages-area, [id*="chat" i]')) return true;
    if (doc.querySelector('input[type="password"]')) return true;
    var forms = doc.querySelectorAll('form');
    for (var i = 0; i < forms.length; i++) {
      var f = forms[i];
      var marks = [f.getAttribute('action') || '', f.id || '', f.getAttribute('class') || ''].join(' ').toLowerCase();
      if (marks.indexOf('login') !== -1) return true;
    }
    return false;
  }

  // ---------------------------------------------------------------- elements

  function root() { return doc.documentElement; }
  function applyViewportMode() {
    var el = root();
    if (!el) return;
    var desktop = win.innerWidth >= 980;
    el.classList.toggle('oc-desktop-mode', desktop);
    el.classList.toggle('oc-mobile-mode', !desktop);
  }
  function ensureStyle() {
    if (!root()) return false;
    var style = byId('oc-titlebar-style');
    if (!style) {
      var head = doc.head;
      if (!head) {
        head = doc.createElement('head');
        root().insertBefore(head, root().firstChild);
      }
      style = doc.createElement('style');
      style.id = 'oc-titlebar-style';
      head.appendChild(style);
    }
    style.textContent = STYLE_TEXT;
    return true;
  }

  function setMaxButton(isMax) {
    var button = byId('oc-max-btn');
    if (!button) return;
    while (button.firstChild) button.removeChild(button.firstChild);
    button.appendChild(isMax ? GLYPHS.restore() : GLYPHS.max());
    button.title = isMax ? '还原' : '最大化';
  }
  function setMaximized(isMax) {
    var maximized = !!isMax;
    guard(function () { setMaxButton(maximized); });
    guard(function () { root().classList.toggle('oc-win-maximized', maximized); });
    win.__ocWinMaximized = maximized;
    guard(applyGripState);
  }

  function bindBar(bar) {
    if (bar.dataset.ocBound === '1') return;
    bar.dataset.ocBound = '1';
    var lastPress = null;
    var skipNextDblClick = false;
    var pendingDrag = null;
    var clock = function () {
      return win.performance && typeof performance.now === 'function' ? performance.now() : Date.now();
    };
    var inButtons = function (event) {
      return !!(event.target && event.target.closest && event.target.closest('.oc-tb-btns'));
    };
    var onMove = function (event) {
      if (!pendingDrag || pendingDrag.started) return;
      if (Math.abs(event.clientX - pendingDrag.x) + Math.abs(event.clientY - pendingDrag.y) < 4) return;
      pendingDrag.started = true;
      event.preventDefault();
      callBridge('start_window_drag');
    };
    var forgetDrag = function () {
      win.removeEventListener('mousemove', onMove, true);
      win.removeEventListener('mouseup', forgetDrag, true);
      pendingDrag = null;
    };
    var actions = { 'oc-min': 'minimize_window', 'oc-max': 'maximize_window', 'oc-close': 'close_window' };
    Object.keys(actions).forEach(function (cls) {
      var button = bar.querySelector('.' + cls);
      if (!button) return;
      button.addEventListener('click', function (event) {
        event.stopPropagation();
        callBridge(actions[cls]);
      });
    });
    bar.addEventListener('mousedown', function (event) {
      if (event.button !== 0 || inButtons(event)) return;
      var press = { t: clock(), x: event.clientX, y: event.clientY };
      var isDouble = !!lastPress && press.t - lastPress.t <= 300 &&
          Math.abs(press.x - lastPress.x) + Math.abs(press.y - lastPress.y) <= 8;
      lastPress = press;
      forgetDrag();
      if (isDouble) {
        skipNextDblClick = true;
        event.preventDefault();
        callBridge('maximize_window');
        return;
      }
      pendingDrag = { x: press.x, y: press.y, started: false };
      win.addEventListener('mousemove', onMove, true);
      win.addEventListener('mouseup', forgetDrag, true);
    });
    bar.addEventListener('mouseup', forgetDrag);
    bar.addEventListener('mouseleave', forgetDrag);
    bar.addEventListener('dblclick', function (event) {
      if (inButtons(event)) return;
      event.preventDefault();
      if (skipNextDblClick) {
        skipNextDblClick = false;
        return;
      }
      forgetDrag();
      callBridge('maximize_window');
    });
  }

  function ensureTitlebar() {
    var body = doc.body;
    if (!body) return false;
    var bar = byId('oc-titlebar');
    if (!bar) {
      bar = doc.createElement('div');
      bar.id = 'oc-titlebar';
      var group = doc.createElement('div');
      group.className = 'oc-tb-btns';
      [['oc-min', '最小化', GLYPHS.min], ['oc-max', '最大化', GLYPHS.max], ['oc-close', '关闭', GLYPHS.close]]
          .forEach(function (spec) {
            var button = doc.createElement('button');
            button.type = 'button';
            button.className = 'oc-tb-btn ' + spec[0];
            button.title = spec[1];
            button.appendChild(spec[2]());
            if (spec[0] === 'oc-max') button.id = 'oc-max-btn';
            group.appendChild(button);
          });
      bar.appendChild(group);
      body.insertBefore(bar, body.firstChild);
      if (win.__ocWinMaximized === true) setMaxButton(true);
    }
    root().classList.add('oc-titlebar-ready');
    bindBar(bar);
    return true;
  }

  function applyGripState() {
    var box = byId('oc-resize-grips');
    if (!box) return;
    var maximized = win.__ocWinMaximized === true;
    var grips = box.querySelectorAll('.oc-rsz');
    for (var i = 0; i < grips.length; i++) {
      grips[i].style.pointerEvents = maximized ? 'none' : 'auto';
      grips[i].style.cursor = maximized ? 'default' : (EDGE_CURSORS[grips[i].getAttribute('data-edge')] || 'default');
    }
  }
  function ensureGrips() {
    var body = doc.body;
    if (!body) return false;
    var box = byId('oc-resize-grips');
    if (!box) {
      box = doc.createElement('div');
      box.id = 'oc-resize-grips';
      GRIPS.forEach(function (grip) {
        var el = doc.createElement('div');
        el.className = 'oc-rsz ' + grip[0];
        el.setAttribute('data-edge', grip[1]);
        box.appendChild(el);
      });
      body.appendChild(box);
    }
    if (box.dataset.ocBound !== '1') {
      box.dataset.ocBound = '1';
      box.addEventListener('mousedown', function (event) {
        var grip = event.target && event.target.closest ? event.target.closest('.oc-rsz') : null;
        if (!grip || event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        if (!hasMethod('start_window_resize') || win.__ocWinMaximized === true) return;
        callBridge('start_window_resize', [grip.getAttribute('data-edge')]);
      });
    }
    applyGripState();
    return true;
  }

  function ensureVeil() {
    var body = doc.body;
    if (!body || byId('oc-nav-veil')) return;
    var veil = doc.createElement('div');
    veil.id = 'oc-nav-veil';
    var stage = doc.createElement('div');
    stage.className = 'oc-nav-boot-stage';
    var column = doc.createElement('div');
    var brand = doc.createElement('div');
    brand.className = 'oc-nav-brand';
    brand.appendChild(doc.createTextNode('Ovrana'));
    var dot = doc.createElement('span');
    dot.className = 'dot';
    brand.appendChild(dot);
    var sub = doc.createElement('div');
    sub.className = 'oc-nav-sub';
    sub.id = 'oc-nav-sub-text';
    var track = doc.createElement('div');
    track.className = 'oc-nav-progress';
    var bar = doc.createElement('div');
    bar.className = 'oc-nav-progress-bar';
    bar.id = 'oc-nav-progress-bar';
    track.appendChild(bar);
    var resource = doc.createElement('div');
    resource.className = 'oc-nav-resource';
    resource.id = 'oc-nav-resource';
    resource.textContent = '等待加载...';
    [brand, sub, track, resource].forEach(function (el) { column.appendChild(el); });
    stage.appendChild(column);
    veil.appendChild(stage);
    body.appendChild(veil);
  }

  // ---------------------------------------------------------------- iframe shell

  function newestResource(frameWin) {
    try {
      var entries = frameWin.performance.getEntriesByType('resource');
      for (var i = entries.length - 1; i >= 0; i--) {
        var type = String(entries[i].initiatorType || '').toLowerCase();
        if (['script', 'link', 'css', 'fetch', 'xmlhttprequest'].indexOf(type) !== -1) return entries[i].name;
      }
    } catch (e) {}
    return '';
  }
  function traceTick() {
    var iframe = byId('oc-app-iframe');
    var frameWin = iframe ? iframe.contentWindow : null;
    var top = bridge() ? 'ok' : 'wait';
    var inner = guard(function () { return frameWin && frameWin.ocHost && frameWin.ocHost.api ? 'ok' : 'wait'; }) || 'wait';
    var readyState = 'n/a';
    if (frameWin) readyState = guard(function () { return frameWin.document.readyState; }) || 'unknown';
    var resource = frameWin ? newestResource(frameWin) : '';
    var address = guard(function () { return frameWin.location.href; }) || '';
    setVeilResource('bridge top:' + top + ' iframe:' + inner + ' doc:' + readyState + ' | ' +
        (resource || address || 'waiting'));
  }
  function restartStatusTrace() {
    var state = shared();
    if (state.traceTimer) clearInterval(state.traceTimer);
    state.traceTimer = setInterval(function () { guard(traceTick); }, 320);
  }
  function stripFonts(frameDoc) {
    var links = frameDoc.querySelectorAll('link');
    for (var i = 0; i < links.length; i++) {
      var href = String(links[i].getAttribute('href') || '');
      var rel = String(links[i].getAttribute('rel') || '').toLowerCase();
      if ((rel === 'stylesheet' && href.indexOf(FONTS_CSS_HOST) !== -1) || href.indexOf(FONTS_FILE_HOST) !== -1) {
        links[i].parentNode.removeChild(links[i]);
      }
    }
  }
  function hookFrameDocument(iframe) {
    var frameWin;
    var frameDoc;
    try {
      frameWin = iframe.contentWindow;
      frameDoc = iframe.contentDocument;
      if (!frameWin || !frameDoc || !frameDoc.documentElement) return;
    } catch (e) {
      return;
    }
    try {
      callBridge('log_auth_trace', ['[OvranaAuth] titlebar bindIframeDocEvents success']);
      if (!frameWin.ocHost && win.top.ocHost) frameWin.ocHost = win.top.ocHost;
      stripFonts(frameDoc);
      var frameRoot = frameDoc.documentElement;
      if (frameRoot.getAttribute('data-oc-nav-hooked') === '1') return;
      frameRoot.setAttribute('data-oc-nav-hooked', '1');
      var softNav = function () { guard(function () { hideVeil('iframe-soft-nav'); }); };
      frameWin.addEventListener('hashchange', softNav, true);
      frameWin.addEventListener('popstate', softNav, true);
      var history = frameWin.history;
      if (!history.__ocPatched) {
        history.__ocPatched = true;
        ['pushState', 'replaceState'].forEach(function (name) {
          var original = history[name];
          history[name] = function () {
            var result = original.apply(this, arguments);
            softNav();
            return result;
          };
        });
      }
    } catch (e) {
      callBridge('log_auth_trace', ['[OvranaAuth] titlebar bindIframeDocEvents failed (likely cross-origin)']);
    }
  }
  function onAppFrameLoad(iframe) {
    guard(function () { hookFrameDocument(iframe); });
    guard(restartStatusTrace);
    guard(function () {
      var address;
      try { address = iframe.contentWindow.location.href; } catch (e) { return; }
      setVeilResource('iframe-load | ' + (address || 'unknown'));
    });
    guard(function () { hideVeil('iframe-load'); });
  }
  function ensureIframeShell() {
    if (!IFRAME_SHELL_ENABLED) return true;
    var body = doc.body;
    if (!body) return false;
    var frame = byId('oc-app-frame');
    if (!frame) {
      frame = doc.createElement('div');
      frame.id = 'oc-app-frame';
      body.appendChild(frame);
    }
    var iframe = byId('oc-app-iframe');
    if (!iframe) {
      iframe = doc.createElement('iframe');
      iframe.id = 'oc-app-iframe';
      iframe.setAttribute('referrerpolicy', 'strict-origin-when-cross-origin');
      iframe.setAttribute('allow', 'clipboard-read; clipboard-write');
      frame.appendChild(iframe);
    }
    var own = String(location.href || '');
    if (!own) return false;
    var wanted = own;
    try {
      var url = new URL(own);
      if (url.searchParams.get(FRAME_MARKER) !== '1') {
        url.searchParams.set(FRAME_MARKER, '1');
        wanted = url.toString();
      }
    } catch (e) {}
    var current = iframe.getAttribute('src');
    if (!current) {
      iframe.setAttribute('src', wanted);
      console.log('[OvranaShell] iframe init src=' + wanted);
    } else if (current !== wanted) {
      console.log('[OvranaShell] keep existing iframe src, skip reset prev=' + current + ' next=' + wanted);
    }
    if (iframe.dataset.ocBound !== '1') {
      iframe.dataset.ocBound = '1';
      iframe.addEventListener('load', function () { onAppFrameLoad(iframe); });
    }
    restartStatusTrace();
    root().classList.add('oc-iframe-shell-ready');
    return true;
  }

  // ---------------------------------------------------------------- passes

  function narrowWindowFix() {
    var narrow = win.innerWidth <= 980;
    var candidates = doc.querySelectorAll('#sidebar, .sidebar, #knowledgePanel, #filePanel, #notesPanel, ' +
        '.knowledge-sidebar, .mobile-header-menu-panel, ' + ['sidebar', 'panel', 'drawer', 'toast'].map(function (word) {
          return '[id*="' + word + '" i], [class*="' + word + '" i]';
        }).join(', '));
    for (var i = 0; i < candidates.length; i++) {
      var el = candidates[i];
      if (narrow) {
        var computed = win.getComputedStyle(el);
        if (computed.position !== 'fixed') continue;
        var top = parseFloat(computed.top);
        if (!isNaN(top) && top > 6) continue;
        el.style.setProperty('top', 'var(--oc-titlebar-h)', 'important');
        el.style.setProperty('max-height', 'calc(100vh - var(--oc-titlebar-h))', 'important');
        el.dataset.ocOffsetApplied = '1';
      } else if (el.dataset.ocOffsetApplied === '1') {
        el.style.removeProperty('top');
        el.style.removeProperty('max-height');
        el.style.removeProperty('margin-top');
        el.dataset.ocOffsetApplied = '0';
      }
    }
  }
  function nudgeLayout() {
    [0, 60, 180].forEach(function (ms) {
      setTimeout(function () { guard(function () { win.dispatchEvent(new Event('resize')); }); }, ms);
    });
  }
  function ensurePass() {
    guard(applyViewportMode);
    var styled = guard(ensureStyle) === true;
    var barred = guard(ensureTitlebar) === true;
    var shelled = guard(ensureIframeShell) === true;
    var gripped = guard(ensureGrips) === true;
    guard(ensureVeil);
    var ok = styled && barred && shelled && gripped;
    if (ok) {
      guard(applyGripState);
      guard(narrowWindowFix);
      nudgeLayout();
    }
    return ok;
  }
  // Without the iframe shell there is no app frame to wait for: the bar alone is complete.
  function chromeComplete() { return !!byId('oc-titlebar') && (!IFRAME_SHELL_ENABLED || !!byId('oc-app-frame')); }

  function installStanding() {
    var state = shared();
    setInterval(function () { guard(narrowWindowFix); }, 900);
    win.addEventListener('resize', function () {
      if (state.resizeTimer) clearTimeout(state.resizeTimer);
      state.resizeTimer = setTimeout(function () {
        state.resizeTimer = null;
        guard(applyViewportMode);
        guard(narrowWindowFix);
      }, 160);
    });
    win.addEventListener('pageshow', function () {
      ensurePass();
      setTimeout(ensurePass, 120);
      if (applicationReady()) hideVeil('top-pageshow-ready');
    });
    doc.addEventListener('visibilitychange', function () {
      if (doc.visibilityState === 'visible') ensurePass();
    });
    setInterval(function () { if (!byId('oc-titlebar')) ensurePass(); }, 1000);
    doc.addEventListener('submit', function (event) {
      guard(function () {
        var form = event.target;
        if (form && form.querySelector && form.querySelector('input[type="password"]')) showVeil('top-submit-password');
      });
    }, true);
    doc.addEventListener('click', function (event) {
      guard(function () {
        var target = event.target;
        var el = target && target.closest ?
            target.closest('button, [role="button"], input[type="submit"], input[type="button"], a') : null;
        if (el && loginLike(el)) showVeil('top-login-action');
      });
    }, true);
    win.addEventListener('beforeunload', function () { guard(function () { showVeil('top-beforeunload'); }); });
    setInterval(function () {
      guard(function () {
        if (veilVisible() && applicationReady()) hideVeil('top-interval-ready');
      });
    }, 300);
  }

  if (byId('oc-boot-bar')) return;
  if (win.__ocTitlebarScriptActive && chromeComplete()) return;
  var firstRun = !win.__ocTitlebarScriptActive;
  win.__ocTitlebarScriptActive = true;
  if (isFramed()) return;
  win._ocTitlebarSetMaximized = setMaximized;
  if (!ensurePass()) {
    if (doc.readyState === 'loading') {
      doc.addEventListener('DOMContentLoaded', function () { ensurePass(); }, { once: true });
    } else {
      setTimeout(ensurePass, 80);
    }
  }
  var fastPasses = 0;
  var fastTimer = setInterval(function () {
    if (chromeComplete() || fastPasses >= 90) {
      clearInterval(fastTimer);
      return;
    }
    fastPasses += 1;
    ensurePass();
  }, 16);
  if (firstRun) installStanding();
})();
