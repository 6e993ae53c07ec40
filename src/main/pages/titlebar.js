(function () {
  'use strict';
  /* include: bridge.js */
  /* include: style_element.js */
  /* include: application_rules.js */
  /* include: brand_mark.js */
  /* include: window_glyphs.js */
  /* include: title_bar.js */
  /* include: resize_grips.js */
  var MSG_BOOTSTRAP = __OC_MSG_BOOTSTRAP__;
  var MSG_LOGIN = __OC_MSG_LOGIN__;
  var IFRAME_SHELL_ENABLED = __OC_IFRAME_SHELL_ENABLED__;
  var FRAME_MARKER = 'oc_iframe_content';
  var FONTS_CSS_HOST = 'fonts.googleapis.com';
  var FONTS_FILE_HOST = 'fonts.gstatic.com';
  var LOGIN_PATTERN = /login|sign\s*in|log\s*in|登录|登入/;
  var DOTS_KEYFRAMES = '0%{content:".";opacity:1;}5%{content:".";opacity:0;}10%{content:".";opacity:1;}' +
      '15%{content:".";opacity:0;}20%{content:".";opacity:1;}22%{content:".";opacity:1;}33%{content:"..";opacity:1;}' +
      '44%{content:"...";opacity:1;}55%{content:"...?";opacity:1;}77%{content:"...?";opacity:1;}' +
      '80%{content:"..";opacity:1;}85%{content:".";opacity:1;}90%{content:"";opacity:1;}100%{content:".";opacity:1;}';
  var I = ' !important';
  var NARROW_WORDS = ['sidebar', 'panel', 'drawer', 'knowledge', 'file'];
  var STYLE_TEXT = [].concat([
    ':root{--oc-titlebar-h:36px;}',
    'html,body{margin:0' + I + ';height:100%' + I + ';overflow:hidden' + I + ';}',
    'html.oc-titlebar-ready #notesPanel{top:calc(var(--oc-titlebar-h) + 10px)' + I +
        ';max-height:calc(100vh - var(--oc-titlebar-h) - 20px)' + I + ';}',
    '@media (max-width:900px){' + NARROW_WORDS.map(function (word) {
      return 'html.oc-titlebar-ready [id*="' + word + '" i],html.oc-titlebar-ready [class*="' + word + '" i]';
    }).join(',') + '{top:var(--oc-titlebar-h)' + I + ';max-height:calc(100vh - var(--oc-titlebar-h))' + I + ';}}'
  ], applicationRules(56), [
    // The main window's settings dialog can be resized too.
    'html.oc-desktop-mode #settingsModal .settings-modal-custom{resize:both' + I + ';}',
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
        'background:transparent;}'
  ], GRIP_EDGES.map(function (grip) { return '#oc-resize-grips .' + grip[0] + '{' + grip[3] + '}'; }), [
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
  ]).join('\n');

  var win = window;
  var doc = document;

  function byId(id) { return doc.getElementById(id); }
  function guard(step) { try { return step(); } catch (e) { return undefined; } }
  function isFramed() {
    try { return win.top !== win.self; } catch (e) { return true; }
  }
  // Timers and progress shared by every run in this document.
  function shared() {
    if (!win.__ocTitlebarState) {
      win.__ocTitlebarState = { veilProgress: 0, veilTimer: null, traceTimer: null, resizeTimer: null };
    }
    return win.__ocTitlebarState;
  }

  var GLYPHS = {
    min: minimizeGlyph,
    max: maximizeGlyph,
    restore: function () {
      return glyph('10', '0 0 10 10', [square('3', '1.5', '5.5', 'none'), square('1.5', '3', '5.5', 'none')]);
    },
    close: closeGlyph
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
  function ensureStyle() { return !!styleElement('oc-titlebar-style', STYLE_TEXT); }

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

  function bridgeCall(name) { return function () { callBridge(name); }; }
  function ensureTitlebar() {
    var bar = placeTitleBar({
      id: 'oc-titlebar',
      group: 'oc-tb-btns',
      buttonClass: 'oc-tb-btn',
      buttons: [
        { cls: 'oc-min', tooltip: '最小化', glyph: GLYPHS.min, click: bridgeCall('minimize_window') },
        { cls: 'oc-max', id: 'oc-max-btn', tooltip: '最大化', glyph: GLYPHS.max, click: bridgeCall('maximize_window') },
        { cls: 'oc-close', tooltip: '关闭', glyph: GLYPHS.close, click: bridgeCall('close_window') }
      ],
      made: function () { if (win.__ocWinMaximized === true) setMaxButton(true); },
      drag: bridgeCall('start_window_drag'),
      maximize: bridgeCall('maximize_window'),
      doublePress: true
    });
    if (!bar) return false;
    root().classList.add('oc-titlebar-ready');
    return true;
  }

  function applyGripState() {
    var box = byId('oc-resize-grips');
    if (!box) return;
    var maximized = win.__ocWinMaximized === true;
    var grips = box.querySelectorAll('.oc-rsz');
    for (var i = 0; i < grips.length; i++) {
      grips[i].style.pointerEvents = maximized ? 'none' : 'auto';
      grips[i].style.cursor = maximized ? 'default' : gripCursor(grips[i].getAttribute('data-edge'));
    }
  }
  function ensureGrips() {
    var box = placeResizeGrips({
      id: 'oc-resize-grips',
      gripClass: 'oc-rsz',
      press: function (event, edge) {
        event.preventDefault();
        event.stopPropagation();
        if (!hasMethod('start_window_resize') || win.__ocWinMaximized === true) return;
        callBridge('start_window_resize', [edge]);
      }
    });
    if (!box) return false;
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
    var brand = brandMark();
    brand.className = 'oc-nav-brand';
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
