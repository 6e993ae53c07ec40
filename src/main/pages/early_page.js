(function () {
  'use strict';
  /* include: bridge.js */
  /* include: style_element.js */
  /* include: brand_mark.js */
  var DOC_TAG = '[OvranaDocBoot]';
  var AUTH_TAG = '[OvranaAuth]';
  var AGENT_TOKEN = __OC_AGENT_TOKEN__;
  var TRACE_ON = __OC_AUTH_TRACE__;
  // The agent token is a secret: it goes only to the hosts of this client and its
  // service. Left unfilled, the list is empty and no page gets the cookie.
  var AGENT_COOKIE_HOSTS = (function () {
    try { return __OC_AGENT_COOKIE_HOSTS__; } catch (e) { return []; }
  })();
  var FONT_HOSTS = ['fonts.googleapis.com', 'fonts.gstatic.com', 'gstatic.com'];
  var LOGIN_PATTERN = /login|sign\s*in|log\s*in|登录|登入/;
  var OVERLAY_CSS = [
    '#oc-doc-boot-wrap{position:fixed;top:36px;left:0;right:0;bottom:0;overflow:hidden;background:#050505;',
    'z-index:2147483646;pointer-events:none;display:none;}',
    '#oc-doc-boot-wrap.oc-visible{display:flex;align-items:center;justify-content:center;}',
    '#oc-doc-boot-stage{position:relative;width:100%;height:100%;display:flex;align-items:center;justify-content:center;}',
    '#oc-doc-brand{font-size:84px;font-weight:700;color:#ffffff;letter-spacing:-4px;display:flex;align-items:baseline;',
    'z-index:10;text-shadow:0 10px 30px rgba(0,0,0,0.5);line-height:1;animation:ocDocBootFadeIn 1.2s ease-out;}',
    '#oc-doc-brand .dot{color:#444;margin-left:4px;display:inline-flex;min-width:84px;}',
    '#oc-doc-brand .dot::after{content:".";display:inline-block;animation:ocDocBootDots 4.5s infinite;}',
    '@keyframes ocDocBootFadeIn{from{opacity:0;transform:translateY(20px);filter:blur(10px);}',
    'to{opacity:1;transform:translateY(0);filter:blur(0);}}',
    '@keyframes ocDocBootDots{',
    '0%{content:".";opacity:1;}5%{content:".";opacity:0;}10%{content:".";opacity:1;}15%{content:".";opacity:0;}',
    '20%{content:".";opacity:1;}22%{content:".";opacity:1;}33%{content:"..";opacity:1;}44%{content:"...";opacity:1;}',
    '55%{content:"...?";opacity:1;}77%{content:"...?";opacity:1;}80%{content:"..";opacity:1;}85%{content:".";opacity:1;}',
    '90%{content:"";opacity:1;}100%{content:".";opacity:1;}}'
  ].join('');
  var ANTI_FLASH_CSS = 'html,body{background:#050505 !important;}';

  var framed = (function () {
    try { return window.top !== window.self; } catch (e) { return true; }
  })();
  var authBuffer = [];

  function guard(step) { try { step(); } catch (e) {} }
  function byId(id) { return document.getElementById(id); }
  function errText(e) { try { return String(e); } catch (_) { return 'error'; } }
  function later(ms, step) { setTimeout(function () { guard(step); }, ms); }
  function cookieLength() {
    try { return String(document.cookie || '').length; } catch (e) { return 0; }
  }

  // Lines the bridge did not take wait here until it can.
  function traceAuth(message) {
    if (!TRACE_ON) return;
    var line = AUTH_TAG + ' ' + message;
    guard(function () { console.log(line); });
    if (!callBridge('log_auth_trace', [line])) authBuffer.push(line);
  }
  function flushAuthBuffer() {
    if (!hasMethod('log_auth_trace')) return;
    while (authBuffer.length) callBridge('log_auth_trace', [authBuffer.shift()]);
  }

  function ensureOverlay() {
    var wrap = byId('oc-doc-boot-wrap');
    if (wrap) return wrap;
    if (!document.body) return null;
    wrap = document.createElement('div');
    wrap.id = 'oc-doc-boot-wrap';
    var stage = document.createElement('div');
    stage.id = 'oc-doc-boot-stage';
    var brand = brandMark();
    brand.id = 'oc-doc-brand';
    stage.appendChild(brand);
    wrap.appendChild(stage);
    document.body.appendChild(wrap);
    return wrap;
  }

  window.__ocShowDocBoot = function (reason) {
    try {
      styleElement('oc-doc-boot-style', OVERLAY_CSS);
      var wrap = ensureOverlay();
      if (!wrap) return false;
      wrap.classList.add('oc-visible');
      wrap.setAttribute('data-reason', String(reason));
      console.log(DOC_TAG + ' show reason=' + reason);
      return true;
    } catch (e) {
      return false;
    }
  };
  // Once the host has hidden the overlay the page is ready: a start-up pass that comes
  // later (a fast load beats the 80 ms pass) must not cover it again for good.
  var hiddenByHost = false;
  window.__ocHideDocBoot = function (reason) {
    hiddenByHost = true;
    try {
      var wrap = byId('oc-doc-boot-wrap');
      if (!wrap) return false;
      wrap.classList.remove('oc-visible');
      wrap.setAttribute('data-hide-reason', String(reason));
      console.log(DOC_TAG + ' hide reason=' + reason);
      return true;
    } catch (e) {
      return false;
    }
  };

  function tuneLink(link) {
    if (!link || String(link.tagName).toUpperCase() !== 'LINK') return;
    if (String(link.getAttribute('rel') || '').toLowerCase() !== 'stylesheet') return;
    var href = String(link.getAttribute('href') || '').toLowerCase();
    var fontLink = false;
    for (var i = 0; i < FONT_HOSTS.length; i++) {
      if (href.indexOf(FONT_HOSTS[i]) !== -1) fontLink = true;
    }
    if (!fontLink) return;
    if (link.getAttribute('data-oc-non-blocking') === '1') return;
    link.setAttribute('data-oc-non-blocking', '1');
    link.media = 'print';
    link.addEventListener('load', function () { link.media = 'all'; });
    setTimeout(function () { link.media = 'all'; }, 2500);
  }
  function tuneLinksIn(node) {
    if (!node || !node.querySelectorAll) return;
    var links = node.querySelectorAll('link');
    for (var i = 0; i < links.length; i++) guard(function () { tuneLink(links[i]); });
  }

  function pagePass() {
    guard(function () {
      if (document.documentElement) document.documentElement.style.background = '#050505';
      if (document.body) document.body.style.background = '#050505';
      styleElement('oc-anti-flash-style', ANTI_FLASH_CSS);
    });
    guard(function () {
      styleElement('oc-doc-boot-style', OVERLAY_CSS);
      ensureOverlay();
    });
    guard(function () { tuneLinksIn(document); });
  }

  function writeAgentCookie() {
    try {
      var token = String(AGENT_TOKEN || '').trim();
      if (!token) return;
      var href = String(location.href);
      if (!/^https?:\/\//i.test(href)) return;
      if (AGENT_COOKIE_HOSTS.indexOf(String(location.hostname).toLowerCase()) === -1) return;
      var value = encodeURIComponent(token);
      document.cookie = 'ovranacode_agent=' + value + '; path=/; SameSite=None; Secure';
      document.cookie = 'ovranacode_agent=' + value + '; path=/; SameSite=Lax';
      console.log(DOC_TAG + ' cookie injected href=' + href);
      traceAuth('cookie injected href=' + href + ' len=' + cookieLength());
    } catch (e) {}
  }

  function proxyBridgeFromParent() {
    if (!framed) return;
    try {
      if (window.ocHost) return;
      var parentHost = window.parent.ocHost;
      if (!parentHost) return;
      window.ocHost = parentHost;
      console.log(DOC_TAG + ' bridge proxied from parent');
    } catch (e) {}
  }

  function installAuthTrace() {
    if (!TRACE_ON || window.__ocAuthTraceInstalled) return;
    window.__ocAuthTraceInstalled = true;
    traceAuth('trace install href=' + location.href + ' iframe=' + framed);
    document.addEventListener('submit', function (event) {
      guard(function () {
        var form = event.target;
        if (!form || !form.querySelector || !form.querySelector('input[type="password"]')) return;
        traceAuth('form submit action=' + String(form.getAttribute('action') || '') + ' cookieLen=' + cookieLength());
      });
    }, true);
    document.addEventListener('click', function (event) {
      guard(function () {
        var target = event.target;
        var el = target && target.closest ? target.closest('button, input[type="submit"], a, [role="button"]') : null;
        if (!el) return;
        var text = String(el.innerText || el.textContent || el.value || '').toLowerCase();
        if (LOGIN_PATTERN.test(text)) traceAuth('login click text=' + text.slice(0, 48));
      });
    }, true);
    guard(patchFetch);
    guard(patchXhr);
    setInterval(function () {
      guard(function () {
        var cookies = String(document.cookie || '');
        var hasSession = /session|token|auth|ovranacode_agent/i.test(cookies);
        traceAuth('heartbeat href=' + location.href + ' cookieLen=' + cookies.length + ' hasSession=' + hasSession);
      });
    }, 2500);
  }

  function patchFetch() {
    if (window.__ocFetchPatched || typeof window.fetch !== 'function') return;
    window.__ocFetchPatched = true;
    var pageFetch = window.fetch;
    window.fetch = function (input, init) {
      var method = 'GET';
      var address = '';
      try {
        if (typeof Request !== 'undefined' && input instanceof Request) {
          method = input.method;
          address = input.url;
        }
        if (typeof input === 'string') address = input;
        if (init && init.method) method = init.method;
        traceAuth('fetch -> ' + method + ' ' + address);
      } catch (e) {}
      return pageFetch.apply(this, arguments).then(function (response) {
        guard(function () { traceAuth('fetch <- ' + response.status + ' ' + address); });
        return response;
      }, function (error) {
        guard(function () { traceAuth('fetch !! ' + address + ' err=' + errText(error)); });
        throw error;
      });
    };
  }

  function patchXhr() {
    if (window.__ocXhrPatched || typeof XMLHttpRequest !== 'function') return;
    window.__ocXhrPatched = true;
    var proto = XMLHttpRequest.prototype;
    var pageOpen = proto.open;
    var pageSend = proto.send;
    proto.open = function (method, url) {
      try {
        this.__ocMethod = String(method || 'GET');
        this.__ocUrl = String(url);
      } catch (e) {}
      return pageOpen.apply(this, arguments);
    };
    proto.send = function () {
      var xhr = this;
      guard(function () {
        traceAuth('xhr -> ' + (xhr.__ocMethod || 'GET') + ' ' + (xhr.__ocUrl || ''));
        xhr.addEventListener('loadend', function () {
          guard(function () { traceAuth('xhr <- ' + xhr.status + ' ' + (xhr.__ocUrl || '')); });
        });
      });
      return pageSend.apply(this, arguments);
    };
  }

  function startLinkObserver() {
    var observer = new MutationObserver(function (mutations) {
      for (var i = 0; i < mutations.length; i++) {
        var added = mutations[i].addedNodes;
        for (var j = 0; j < added.length; j++) {
          var node = added[j];
          if (node.nodeType !== 1) continue;
          guard(function () { tuneLink(node); });
          tuneLinksIn(node);
        }
      }
    });
    observer.observe(document.documentElement || document, { childList: true, subtree: true });
  }

  function showOverlay(reason) {
    if (hiddenByHost) return;
    guard(function () { window.__ocShowDocBoot(reason); });
  }

  guard(function () { window.addEventListener(BRIDGE_READY_EVENT, function () { guard(flushAuthBuffer); }); });
  later(0, flushAuthBuffer);
  later(120, flushAuthBuffer);
  later(500, flushAuthBuffer);
  guard(installAuthTrace);
  guard(writeAgentCookie);
  guard(proxyBridgeFromParent);
  [0, 120, 500].forEach(function (ms) {
    later(ms, proxyBridgeFromParent);
    later(ms, writeAgentCookie);
  });
  guard(function () {
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', function () {
        guard(writeAgentCookie);
        pagePass();
      }, { once: true });
      document.addEventListener('readystatechange', function () {
        if (document.readyState === 'interactive' || document.readyState === 'complete') pagePass();
      });
    } else {
      pagePass();
    }
  });
  if (!framed) {
    showOverlay('doc-start');
    guard(function () {
      document.addEventListener('DOMContentLoaded', function () { showOverlay('dom-content-loaded'); }, { once: true });
      window.addEventListener('beforeunload', function () {
        guard(function () { window.__ocShowDocBoot('beforeunload'); });
      }, true);
    });
  }
  guard(startLinkObserver);
  later(0, pagePass);
  later(120, pagePass);
  later(900, proxyBridgeFromParent);
  if (!framed) {
    later(0, function () { showOverlay('t+0'); });
    later(80, function () { showOverlay('t+80'); });
  }
})();
