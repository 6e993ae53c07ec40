'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { titlebarScript, startServer, launch, fakeBridgeScript, WINDOW_METHODS, bridgeCalls } = require('./helpers');

const T0 = new Date('2030-01-01T00:00:00Z').getTime();
const CHAT = '<!DOCTYPE html><html><head></head><body><div class="app-container"><div class="messages-area"></div>' +
  '<button id="signin" style="position:fixed;top:200px;left:300px">Sign In</button>' +
  '<button id="plain" style="position:fixed;top:200px;left:500px">发送</button></div>' +
  '<div id="sidebar" style="position:fixed;top:0;left:0;width:100px;height:300px"></div>' +
  '<iframe id="inner" src="/plain"></iframe></body></html>';
const PLAIN = '<!DOCTYPE html><html><body><p>nothing ready here</p>' +
  '<form id="pw" action="/session" onsubmit="event.preventDefault()"><input type="password"><button id="go">go</button></form>' +
  '</body></html>';

describe('in-page title bar script', () => {
  let browser;
  let server;

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/chat': CHAT,
      '/plain': PLAIN,
      '/shell': '<!DOCTYPE html><html><body><div id="oc-boot-bar"></div></body></html>',
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  async function open(path, { width = 1200, clock = true } = {}) {
    const page = await browser.newPage({ viewport: { width, height: 700 } });
    const logs = [];
    page.on('console', (msg) => logs.push(msg.text()));
    await page.addInitScript(fakeBridgeScript(WINDOW_METHODS));
    if (clock) {
      await page.clock.install({ time: T0 });
      await page.clock.pauseAt(T0 + 1000);
    }
    await page.goto(server.base + path);
    return { page, logs };
  }
  // The host runs the script the way its injections do: the whole text, evaluated.
  const run = (target, options = {}) => target.evaluate((script) => { (0, eval)(script); }, titlebarScript(options));
  const count = (page, selector) => page.evaluate((s) => document.querySelectorAll(s).length, selector);

  it('stands down on the bootstrap shell page and inside frames', async () => {
    const { page } = await open('/shell');
    await run(page);
    assert.deepEqual(await page.evaluate(() => [window.__ocTitlebarScriptActive, !!document.getElementById('oc-titlebar')]),
      [undefined, false]);
    await page.close();

    const chat = await open('/chat');
    const inner = chat.page.frames().find((f) => f !== chat.page.mainFrame());
    await inner.waitForLoadState('load');
    await run(inner);
    assert.deepEqual(await inner.evaluate(() => [window.__ocTitlebarScriptActive, !!document.getElementById('oc-titlebar')]),
      [true, false]);
    await chat.page.close();
  });

  it('builds the chrome once however often it runs, with one set of standing listeners', async () => {
    const { page, logs } = await open('/chat');
    for (let i = 0; i < 100; i++) await run(page);
    await page.clock.runFor(2000);
    for (const selector of ['#oc-titlebar', '#oc-resize-grips', '#oc-nav-veil', '#oc-titlebar-style', '.oc-rsz']) {
      assert.equal(await count(page, selector), selector === '.oc-rsz' ? 8 : 1, selector);
    }
    const bar = await page.evaluate(() => {
      const el = document.getElementById('oc-titlebar');
      return { height: el.getBoundingClientRect().height, first: document.body.firstElementChild === el,
        buttons: [...el.querySelectorAll('.oc-tb-btn')].map((b) => [b.className, b.title]),
        root: [...document.documentElement.classList].sort() };
    });
    assert.deepEqual(bar, { height: 36, first: true,
      buttons: [['oc-tb-btn oc-min', '最小化'], ['oc-tb-btn oc-max', '最大化'], ['oc-tb-btn oc-close', '关闭']],
      root: ['oc-desktop-mode', 'oc-titlebar-ready'] });
    await page.click('#signin');
    assert.equal(logs.filter((l) => l.startsWith('[OvranaNavVeil] show')).length, 1, 'one click listener');
    await page.close();
  });

  it('shows the veil for login actions and hides it once the application is ready', async () => {
    const { page, logs } = await open('/chat');
    await run(page, { bootstrap: '启动中', login: '登录中' });
    await page.click('#signin');
    const veil = () => page.evaluate(() => ({
      shown: document.getElementById('oc-nav-veil').classList.contains('oc-visible'),
      sub: document.getElementById('oc-nav-sub-text').textContent,
      resource: document.getElementById('oc-nav-resource').textContent,
      bar: document.getElementById('oc-nav-progress-bar').style.width,
    }));
    assert.deepEqual(await veil(), { shown: true, sub: '登录中', resource: '127.0.0.1:' + new URL(server.base).port + '/top-login-action', bar: '8%' });
    await page.clock.runFor(300);
    assert.equal((await veil()).shown, false, 'the chat page counts as ready');
    assert.ok(logs.includes('[OvranaNavVeil] hide reason=top-interval-ready'));
    await page.click('#plain');
    assert.equal((await veil()).shown, false, 'a plain button is no login action');

    await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    assert.deepEqual(await veil(), { shown: true, sub: '启动中', resource: `127.0.0.1:${new URL(server.base).port}/top-beforeunload`, bar: '8%' });
    await page.close();
  });

  it('keeps the veil over a page that is not ready, with progress held below 93', async () => {
    const { page } = await open('/plain');
    await run(page);
    await page.evaluate(() => document.getElementById('pw').remove());
    await page.evaluate(() => {
      const form = document.createElement('form');
      form.innerHTML = '<input type="password">';
      form.onsubmit = (e) => e.preventDefault();
      document.body.appendChild(form);
      form.requestSubmit();
    });
    assert.equal(await page.evaluate(() => document.getElementById('oc-nav-sub-text').textContent), '加载中');
    // A password input counts as a login page, so the veil comes down at the next check.
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => document.getElementById('oc-nav-veil').classList.contains('oc-visible')), false);
    await page.evaluate(() => document.querySelector('form').remove());
    await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    await page.clock.runFor(180 * 80);
    assert.equal(await page.evaluate(() => document.getElementById('oc-nav-progress-bar').style.width), '93%');
    assert.equal(await page.evaluate(() => document.getElementById('oc-nav-veil').classList.contains('oc-visible')), true);
    await page.close();
  });

  it('sends buttons, drags and grips to the bridge, and follows the maximised state', async () => {
    const { page } = await open('/chat');
    await run(page);
    for (const cls of ['oc-min', 'oc-max', 'oc-close']) await page.click(`#oc-titlebar .${cls}`);
    await page.mouse.move(300, 18);
    await page.mouse.down();
    await page.mouse.move(302, 19);
    await page.mouse.move(304, 20);
    await page.mouse.up();
    await page.mouse.move(3, 300);
    await page.mouse.down();
    await page.mouse.up();
    const calls = (await bridgeCalls(page)).filter(([name]) => name !== 'log_auth_trace');
    assert.deepEqual(calls, [['minimize_window'], ['maximize_window'], ['close_window'], ['start_window_drag'],
      ['start_window_resize', 'left']]);

    await page.evaluate(() => window._ocTitlebarSetMaximized(true));
    const maxed = await page.evaluate(() => ({
      title: document.getElementById('oc-max-btn').title,
      rects: [...document.querySelectorAll('#oc-max-btn svg rect')].map((r) => [r.getAttribute('x'), r.getAttribute('y'), r.getAttribute('width')]),
      root: document.documentElement.classList.contains('oc-win-maximized'),
      flag: window.__ocWinMaximized,
    }));
    assert.deepEqual(maxed, { title: '还原', rects: [['3', '1.5', '5.5'], ['1.5', '3', '5.5']], root: true, flag: true });
    await page.evaluate(() => document.querySelector('.oc-rsz.edge-left')
      .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })));
    assert.equal((await bridgeCalls(page, 'start_window_resize')).length, 1, 'no resize while maximised');
    await page.evaluate(() => window._ocTitlebarSetMaximized(false));
    assert.equal(await page.evaluate(() => document.getElementById('oc-max-btn').title), '最大化');
    assert.equal(await page.evaluate(() => document.querySelector('.oc-rsz.edge-left').style.cursor), 'ew-resize');
    await page.close();
  });

  it('brings the title bar back after the application replaces the body', async () => {
    const { page } = await open('/chat');
    await run(page);
    await page.evaluate(() => { document.body.innerHTML = '<p>rebuilt</p>'; });
    assert.equal(await count(page, '#oc-titlebar'), 0);
    await page.clock.runFor(1000);
    assert.equal(await count(page, '#oc-titlebar'), 1);
    await page.close();
  });

  // The keep-alive runs the script every 1.2 s for the life of the page; a run in a
  // page whose chrome is complete must not relayout it again.
  it('dispatches no relayout storm under the keep-alive with the iframe shell off', async (t) => {
    const { page } = await open('/chat');
    await page.evaluate(() => {
      window.__resizeEvents = 0;
      addEventListener('resize', () => { window.__resizeEvents += 1; });
    });
    await run(page);
    await page.clock.runFor(2000);
    const firstRun = await page.evaluate(() => window.__resizeEvents);
    const keepAliveSeconds = 12;
    for (let i = 0; i < keepAliveSeconds / 1.2; i++) {
      await run(page);
      await page.clock.runFor(1200);
    }
    const perSecond = (await page.evaluate(() => window.__resizeEvents) - firstRun) / keepAliveSeconds;
    t.diagnostic(`first run: ${firstRun} resize events; keep-alive: ${perSecond} resize events per second`);
    assert.equal(firstRun, 3, 'one successful ensure pass relayouts three times');
    assert.equal(perSecond, 0);
    assert.equal(await count(page, '#oc-titlebar'), 1);
    await page.close();
  });

  // The page's resize handler sets its timer only once the event is dispatched,
  // which happens on a later rendering step than the viewport change.
  async function resizeTo(page, width) {
    await page.evaluate(() => {
      window.__testResized = new Promise((done) => addEventListener('resize', done, { once: true }));
    });
    await page.setViewportSize({ width, height: 700 });
    await page.evaluate(() => window.__testResized);
  }

  it('offsets fixed panels under the bar up to 980 px wide and takes the offsets back above', async () => {
    const { page } = await open('/chat', { width: 980 });
    await run(page);
    await page.clock.runFor(1000);
    const state = () => page.evaluate(() => {
      const el = document.getElementById('sidebar');
      return { mode: document.documentElement.classList.contains('oc-desktop-mode'), top: el.style.top,
        mark: el.dataset.ocOffsetApplied };
    });
    assert.deepEqual(await state(), { mode: true, top: 'var(--oc-titlebar-h)', mark: '1' });
    await resizeTo(page, 981);
    await page.clock.runFor(1000);
    assert.deepEqual(await state(), { mode: true, top: '', mark: '0' });
    await resizeTo(page, 979);
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('oc-mobile-mode')), true);
    await page.close();
  });

  it('in the iframe shell loads the page again with the frame marker, once, and hides the veil on frame loads', async () => {
    const { page, logs } = await open('/chat?x=1');
    await run(page, { iframeShell: true });
    const expected = `${server.base}/chat?x=1&oc_iframe_content=1`;
    assert.equal(await page.evaluate(() => document.getElementById('oc-app-iframe').getAttribute('src')), expected);
    assert.ok(logs.includes(`[OvranaShell] iframe init src=${expected}`));
    let frame;
    while (!(frame = page.frames().find((f) => f.url() === expected))) await page.waitForEvent('framenavigated');
    await frame.waitForLoadState('load');
    await page.waitForFunction(() => document.getElementById('oc-nav-veil').dataset.hideReason === 'iframe-load', null, { polling: 50 });
    assert.ok((await bridgeCalls(page, 'log_auth_trace')).some(([, l]) => l === '[OvranaAuth] titlebar bindIframeDocEvents success'));
    await page.evaluate(() => { window._ocTitlebarSetMaximized = 'left alone'; });
    await run(page, { iframeShell: true });
    assert.equal(await page.evaluate(() => window._ocTitlebarSetMaximized), 'left alone', 'a complete page ends at the second guard');
    await frame.evaluate(() => history.pushState({}, '', '#soft'));
    assert.equal(await page.evaluate(() => document.getElementById('oc-nav-veil').dataset.hideReason), 'iframe-soft-nav');
    await page.close();

    const marked = await open('/chat?oc_iframe_content=1');
    await run(marked.page, { iframeShell: true });
    assert.equal(await marked.page.evaluate(() => document.getElementById('oc-app-iframe').getAttribute('src')),
      `${server.base}/chat?oc_iframe_content=1`);
    await marked.page.close();
  });
});
