// Shared pieces of the page tests: the page texts filled the way start-up fills
// them, a loopback server for the pages, Debian's Chromium, and a fake bridge.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const PAGES_DIR = path.join(__dirname, '..', '..', 'src', 'main', 'pages');
const CHROMIUM = process.env.OVRANA_CHROMIUM || '/usr/bin/chromium';

// A page text as the build embeds it: each /* include: name */ replaced by the
// shared part parts/name without its last line break.
function pageText(name) {
  const read = (file) => fs.readFileSync(path.join(PAGES_DIR, file), 'utf8');
  return read(name).replace(/\/\* include: ([a-z0-9_.]+) \*\//g,
    (mark, part) => read(path.join('parts', part)).replace(/\n$/, ''));
}

// Plain text substitution of every occurrence, as the client does.
function fill(text, substitutions) {
  let out = text;
  for (const [placeholder, value] of Object.entries(substitutions)) out = out.split(placeholder).join(value);
  return out;
}

function bootstrapPage({ mode = 'custom', entryUrl, autoEscape = false }) {
  return fill(pageText('bootstrap_shell.html'), {
    __OC_WINDOW_MODE__: mode,
    __OC_ENTRY_URL__: JSON.stringify(entryUrl),
    __OC_AUTO_ESCAPE_IFRAME_LOGIN_LOOP__: String(autoEscape),
  });
}

function earlyScript({ token = 'a'.repeat(48), trace = true, cookieHosts = ['127.0.0.1'] } = {}) {
  return fill(pageText('early_page.js'), {
    __OC_AGENT_TOKEN__: JSON.stringify(token),
    __OC_AUTH_TRACE__: String(trace),
    __OC_AGENT_COOKIE_HOSTS__: JSON.stringify(cookieHosts),
  });
}

function titlebarScript({ bootstrap = '加载中', login = '正在登陆', iframeShell = false } = {}) {
  return fill(pageText('titlebar.js'), {
    __OC_MSG_BOOTSTRAP__: JSON.stringify(bootstrap),
    __OC_MSG_LOGIN__: JSON.stringify(login),
    __OC_IFRAME_SHELL_ENABLED__: String(iframeShell),
  });
}

// The host's injection attempt around a script: true once the marker element exists.
function injectionAttempt(script, marker) {
  return fill(fill(pageText('injection_attempt.js'), { __OC_MARKER_ID__: JSON.stringify(marker) }),
    { __OC_INJECTED_SCRIPT__: script });
}

// A loopback HTTP server: routes maps a path (without query) to an HTML text or a handler.
async function startServer(routes) {
  const server = http.createServer((req, res) => {
    const pathname = new URL(req.url, 'http://127.0.0.1').pathname;
    const route = routes[pathname];
    if (typeof route === 'function') return route(req, res);
    if (typeof route === 'string') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      return res.end(route);
    }
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, close: () => new Promise((resolve) => server.close(resolve)) };
}

// The reference service as a child (the build's binary, named by OVRANA_DEVSERVICE as
// CTest sets it), ready once it printed its listening line; stop() ends it by its PID.
async function startDevService(flags = []) {
  const binary = process.env.OVRANA_DEVSERVICE;
  if (!binary) throw new Error('OVRANA_DEVSERVICE must name the built ovrana-devservice');
  const child = spawn(binary, ['--port', '0', ...flags], { stdio: ['ignore', 'pipe', 'inherit'] });
  const base = await new Promise((resolve, reject) => {
    let seen = '';
    child.stdout.on('data', (chunk) => {
      seen += chunk;
      const ready = /listening on (\S+)/.exec(seen);
      if (ready) resolve(ready[1]);
    });
    child.on('exit', (code) => reject(new Error(`ovrana-devservice ended early (${code}): ${seen}`)));
  });
  child.stdout.resume();
  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    process.kill(child.pid, 'SIGTERM');
  });
  return { base, stop };
}

async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  });
}

// The host's bridge as page scripts see it: window.ocHost.api.<method>() returning
// Promises; every call is recorded in window.__bridgeCalls of the top page. A method
// answers window.__bridgeAnswers[name] (a record, or 'reject' for a rejected promise),
// else { success: true }. With deferred, the page calls window.__installBridge() later.
function fakeBridgeScript(methods, { topOnly = true, answers = {}, deferred = false } = {}) {
  return `(() => {
    if (${topOnly} && window.top !== window) return;
    window.__bridgeCalls = [];
    window.__bridgeAnswers = ${JSON.stringify(answers)};
    window.__installBridge = () => {
      const api = {};
      for (const name of ${JSON.stringify(methods)}) {
        api[name] = (...args) => {
          window.__bridgeCalls.push([name, ...args]);
          const answer = window.__bridgeAnswers[name];
          if (answer === 'reject') return Promise.reject(new Error('refused by test'));
          return Promise.resolve(answer === undefined ? { success: true } : answer);
        };
      }
      window.ocHost = { api };
    };
    if (!${deferred}) window.__installBridge();
  })();`;
}

// The notes window's variant of the bootstrap shell page, as start-up derives it.
function notesBootstrapPage({ mode = 'custom', entryUrl }) {
  let page = bootstrapPage({ mode, entryUrl }).replace('<title>OvranaCode</title>', '<title>Ovrana Notes</title>');
  for (const name of ['start_window_resize', 'start_window_drag', 'minimize_window', 'maximize_window', 'close_window']) {
    page = page.split(`'${name}'`).join(`'${name.replace('_window', '_notes_window')}'`);
  }
  return page;
}

const NOTES_METHODS = ['sync_notes_window_state', 'is_notes_window_maximized', 'is_notes_window_pinned',
  'set_notes_window_bounds', 'toggle_notes_pin', 'minimize_notes_window', 'maximize_notes_window',
  'close_notes_window', 'start_notes_window_drag', 'start_notes_window_resize', 'get_notes_snapshot'];

const WINDOW_METHODS = ['minimize_window', 'maximize_window', 'close_window', 'start_window_drag',
  'start_window_resize', 'log_auth_trace', 'escape_iframe_login_loop'];

async function bridgeCalls(page, filter) {
  const calls = await page.evaluate(() => window.__bridgeCalls || []);
  return filter ? calls.filter(([name]) => name === filter) : calls;
}

module.exports = {
  pageText, fill, bootstrapPage, notesBootstrapPage, earlyScript, titlebarScript, injectionAttempt, startServer,
  startDevService, launch, fakeBridgeScript, WINDOW_METHODS, NOTES_METHODS, bridgeCalls,
};
