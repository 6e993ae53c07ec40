'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { bootstrapPage, startServer, launch, fakeBridgeScript, WINDOW_METHODS, bridgeCalls } = require('./helpers');

const T0 = new Date('2030-01-01T00:00:00Z').getTime();
const APP_PAGE = '<!DOCTYPE html><html><body><a id="next" href="/slow">next</a><p id="app">app</p></body></html>';

describe('bootstrap shell page', () => {
  let browser;
  let server;
  let shellOptions = {};

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/oc/shell': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(bootstrapPage(shellOptions));
      },
      '/chat': APP_PAGE,
      '/login': APP_PAGE,
      '/LOGIN': APP_PAGE,
      '/login-help': APP_PAGE,
      // The session cookie of a signed-in user reaches every page; the chat page's
      // own cookie is gone on a page outside /chat (a real loop: nothing stored).
      '/session/chat': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Set-Cookie': 'session=abc; Path=/' });
        res.end(APP_PAGE.replace('/slow', '/session/login'));
      },
      '/session/login': APP_PAGE,
      '/loop/chat': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Set-Cookie': 'session=abc; Path=/loop/chat' });
        res.end(APP_PAGE.replace('/slow', '/loop/login'));
      },
      '/loop/login': APP_PAGE,
      // Commits a document and never finishes it: the frame's load event never comes.
      '/slow': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.write('<!DOCTYPE html><html><body><p>slow</p>' + ' '.repeat(4096));
      },
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  // A page on the shell with the clock paused at T0; `options` fill the placeholders.
  async function openShell(options = {}, { bridge = true } = {}) {
    shellOptions = { entryUrl: `${server.base}/chat?oc_iframe_content=1`, ...options };
    const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
    if (bridge) await page.addInitScript(fakeBridgeScript(WINDOW_METHODS));
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(`${server.base}/oc/shell`);
    return page;
  }
  async function frameLoaded(page, pathname) {
    const frame = await waitForFrame(page, pathname);
    await frame.waitForLoadState('load');
    return frame;
  }
  async function waitForFrame(page, pathname) {
    for (;;) {
      const frame = page.frames().find((f) => f !== page.mainFrame() && new URL(f.url(), 'http://x').pathname === pathname);
      if (frame) return frame;
      await page.waitForEvent('framenavigated');
    }
  }
  const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
  const barWidth = (page) => page.evaluate(() => document.getElementById('oc-boot-progress-bar').style.width);
  const traces = async (page) => (await bridgeCalls(page, 'log_auth_trace')).map(([, line]) => line);

  it('draws its title bar, grips and boot stage, then loads the entry address into the frame', async () => {
    const page = await openShell();
    assert.equal(await page.title(), 'OvranaCode');
    const layout = await page.evaluate(() => {
      const bar = document.getElementById('oc-boot-bar').getBoundingClientRect();
      return {
        bar: [bar.top, bar.height, bar.width],
        buttons: [...document.querySelectorAll('#oc-boot-bar .oc-btb-btns .nb')]
          .map((b) => [b.dataset.act, b.title, b.id, b.getBoundingClientRect().width]),
        grips: [...document.querySelectorAll('#oc-boot-resize-grips .oc-boot-rsz')]
          .map((g) => [g.dataset.edge, getComputedStyle(g).cursor]),
        frameTop: document.getElementById('oc-shell-frame').getBoundingClientRect().top,
        src: document.getElementById('oc-shell-iframe').getAttribute('src'),
        brand: document.getElementById('oc-brand').textContent,
      };
    });
    assert.deepEqual(layout.bar, [0, 36, 1000]);
    assert.deepEqual(layout.buttons, [['min', '最小化', '', 46], ['max', '最大化', 'oc-boot-max-btn', 46],
      ['close', '关闭', '', 46]]);
    assert.deepEqual(layout.grips, [['top', 'ns-resize'], ['bottom', 'ns-resize'], ['left', 'ew-resize'],
      ['right', 'ew-resize'], ['top-left', 'nwse-resize'], ['top-right', 'nesw-resize'],
      ['bottom-left', 'nesw-resize'], ['bottom-right', 'nwse-resize']]);
    assert.equal(layout.frameTop, 36);
    assert.equal(layout.src, null, 'no address while the page is parsed');
    assert.equal(layout.brand, 'Ovrana');
    assert.equal(await text(page, 'oc-boot-sub'), '加载中');

    await page.clock.runFor(200);
    const entry = `${server.base}/chat?oc_iframe_content=1`;
    assert.equal(await page.evaluate(() => document.getElementById('oc-shell-iframe').getAttribute('src')), entry);
    await frameLoaded(page, '/chat');
    assert.equal(await text(page, 'oc-boot-resource'), '页面已加载');
    assert.equal(await barWidth(page), '100%');
    await page.clock.runFor(600);
    assert.equal(await page.evaluate(() => document.getElementById('oc-boot-stage').style.opacity), '0');
    assert.equal(await text(page, 'oc-boot-resource'), '页面已就绪');
    await page.clock.runFor(200);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-boot-stage')).display), 'none');

    const lines = await traces(page);
    for (const expected of [
      `[OvranaAuth] bootstrap shell script running href=${server.base}/oc/shell`,
      `[OvranaAuth] iframe src set=${entry}`,
      '[OvranaAuth] iframe load event fired',
      `[OvranaAuth] iframe href=${entry}`,
      '[OvranaAuth] iframe auth assist installed',
      '[OvranaAuth] iframe cookie probe(load) ok=true len=24',
      '[OvranaAuth] iframe network monkeypatch disabled to avoid URL rebasing',
    ]) assert.ok(lines.includes(expected), `missing ${expected} in ${lines.join('\n')}`);
    await page.close();
  });

  it('leaves a frame alone that already has an address when its start comes', async () => {
    const page = await openShell();
    await page.evaluate((url) => document.getElementById('oc-shell-iframe').setAttribute('src', url), `${server.base}/login-help`);
    await page.clock.runFor(3000);
    assert.equal(await page.evaluate(() => document.getElementById('oc-shell-iframe').getAttribute('src')), `${server.base}/login-help`);
    assert.ok(!(await traces(page)).some((l) => l.includes('iframe src set=')));
    await page.close();
  });

  it('sends the title bar buttons to the bridge and flips the grips with the maximise button', async () => {
    const page = await openShell();
    for (const act of ['min', 'max', 'close']) await page.click(`#oc-boot-bar .nb[data-act="${act}"]`);
    const calls = (await bridgeCalls(page)).filter(([name]) => name !== 'log_auth_trace');
    assert.deepEqual(calls, [['minimize_window'], ['maximize_window'], ['close_window']]);
    assert.equal(await page.evaluate(() => document.querySelector('.oc-boot-rsz.edge-left').style.pointerEvents), 'none');
    assert.equal(await text(page, 'oc-boot-resource'), '应用窗口状态...');
    await page.close();
  });

  it('does nothing on buttons, gestures and grips without a bridge', async () => {
    const page = await openShell({}, { bridge: false });
    await page.click('#oc-boot-bar .nb[data-act="close"]');
    await page.mouse.move(3, 300);
    await page.mouse.down();
    await page.mouse.up();
    assert.equal(await page.evaluate(() => document.getElementById('oc-boot-bar') !== null), true);
    assert.equal(await page.evaluate(() => window.__bridgeCalls), undefined);
    await page.close();
  });

  async function press(page, x, y, clickCount = 1) {
    await page.mouse.move(x, y);
    await page.mouse.down({ clickCount });
    await page.mouse.up({ clickCount });
  }

  it('maximises on a double press within 300 ms and 8 px, and only then', async () => {
    const cases = [
      { gap: 300, dx: 8, maximised: 1 },
      { gap: 301, dx: 0, maximised: 0 },
      { gap: 100, dx: 9, maximised: 0 },
      { gap: 50, dx: 4, dy: 4, maximised: 1 },
    ];
    for (const c of cases) {
      const page = await openShell();
      await press(page, 300, 18);
      await page.clock.runFor(c.gap);
      await press(page, 300 + c.dx, 18 + (c.dy || 0));
      assert.equal((await bridgeCalls(page, 'maximize_window')).length, c.maximised, JSON.stringify(c));
      assert.equal((await bridgeCalls(page, 'start_window_drag')).length, 0);
      await page.close();
    }
  });

  it('maximises once for a double press followed by the browser\'s own double click', async () => {
    const page = await openShell();
    await press(page, 300, 18, 1);
    await press(page, 300, 18, 2);
    assert.equal((await bridgeCalls(page, 'maximize_window')).length, 1);
    await press(page, 600, 18, 1);
    await page.clock.runFor(400);
    await page.evaluate(() => document.getElementById('oc-boot-bar')
      .dispatchEvent(new MouseEvent('dblclick', { bubbles: true, clientX: 600, clientY: 18 })));
    assert.equal((await bridgeCalls(page, 'maximize_window')).length, 2, 'a plain double click maximises');
    await page.close();
  });

  it('starts a window drag once the press has moved 4 px, once', async () => {
    const page = await openShell();
    // The frame's load and the stage's hiding set their own status texts; let them come first.
    await page.clock.runFor(200);
    await frameLoaded(page, '/chat');
    await page.clock.runFor(1000);
    await page.mouse.move(300, 18);
    await page.mouse.down();
    await page.mouse.move(303, 18);
    await page.mouse.up();
    assert.equal((await bridgeCalls(page, 'start_window_drag')).length, 0, '3 px is no drag');
    await page.clock.runFor(500);
    await page.mouse.down();
    await page.mouse.move(305, 20);
    await page.mouse.move(320, 30);
    await page.mouse.move(340, 300);
    await page.mouse.up();
    assert.equal((await bridgeCalls(page, 'start_window_drag')).length, 1);
    assert.equal(await text(page, 'oc-boot-resource'), '准备页面加载...');
    await page.close();
  });

  it('resizes from the grips unless maximised, and hides them in native mode', async () => {
    const page = await openShell();
    await press(page, 3, 300);
    await press(page, 996, 696);
    assert.deepEqual(await bridgeCalls(page, 'start_window_resize'),
      [['start_window_resize', 'left'], ['start_window_resize', 'bottom-right']]);
    await page.evaluate(() => window._ocTitlebarSetMaximized(true));
    assert.equal(await page.evaluate(() => document.querySelector('.oc-boot-rsz.edge-left').style.cursor), 'default');
    await page.evaluate(() => document.querySelector('.oc-boot-rsz.edge-left')
      .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })));
    assert.equal((await bridgeCalls(page, 'start_window_resize')).length, 2, 'no resize while maximised');
    await page.evaluate(() => window._ocTitlebarSetMaximized(false));
    assert.equal(await page.evaluate(() => document.querySelector('.oc-boot-rsz.edge-left').style.cursor), 'ew-resize');
    await page.close();

    const native = await openShell({ mode: 'native' });
    assert.equal(await native.evaluate(() => getComputedStyle(document.getElementById('oc-boot-resize-grips')).display), 'none');
    await native.evaluate(() => document.querySelector('.oc-boot-rsz.edge-left')
      .dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 })));
    await press(native, 3, 300);
    assert.equal((await bridgeCalls(native, 'start_window_resize')).length, 0);
    await native.close();
  });

  it('re-shows the stage when the frame moves on, and keeps progress within its bounds', async () => {
    const page = await openShell();
    await page.clock.runFor(200);
    const frame = await frameLoaded(page, '/chat');
    await page.clock.runFor(1000);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-boot-stage')).display), 'none');
    await frame.click('#next');
    await waitForFrame(page, '/slow');
    await page.waitForFunction(() => document.getElementById('oc-boot-resource').textContent === '页面跳转中...',
      null, { polling: 50 });
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-boot-stage')).display), 'flex');
    assert.equal(await page.evaluate(() => document.getElementById('oc-boot-stage').style.opacity), '1');
    assert.equal(await barWidth(page), '10%');
    await page.evaluate(() => window.dispatchEvent(new Event('ochostready')));
    assert.equal(await barWidth(page), '58%');
    assert.equal(await text(page, 'oc-boot-resource'), '连接本地桥接...');
    const widths = [];
    for (let i = 0; i < 100; i++) {
      await page.clock.runFor(180);
      widths.push(parseFloat(await barWidth(page)));
    }
    assert.ok(widths.every((w) => w >= 58 && w <= 94), widths.join(','));
    assert.equal(widths[widths.length - 1], 94);
    await page.evaluate(() => window.dispatchEvent(new Event('ochostready')));
    assert.equal(await barWidth(page), '94%', 'the bridge-ready event only raises progress');
    await page.close();
  });

  it('escapes a login loop on the second hit when allowed, once, without the frame marker', async () => {
    const cases = [
      { autoEscape: true, path: '/login?oc_iframe_content=1&x=1', target: '/login?x=1' },
      { autoEscape: true, path: '/LOGIN?oc_iframe_content=1#f', target: '/LOGIN#f' },
      { autoEscape: true, path: '/login-help?oc_iframe_content=1', target: null },
      { autoEscape: false, path: '/login?oc_iframe_content=1', target: null },
    ];
    for (const c of cases) {
      const page = await openShell({ autoEscape: c.autoEscape, entryUrl: server.base + c.path });
      await page.clock.runFor(200);
      await frameLoaded(page, new URL(c.path, server.base).pathname);
      await page.clock.runFor(3000);
      const firstHit = (await traces(page)).filter((l) => l.includes('login-loop-hit'));
      await page.clock.runFor(9000);
      const escapes = await bridgeCalls(page, 'escape_iframe_login_loop');
      const hits = (await traces(page)).filter((l) => l.includes('login-loop-hit'));
      if (c.target) {
        assert.deepEqual(firstHit, ['[OvranaAuth] login-loop-hit reason=heartbeat-cookie-zero count=1'], c.path);
        assert.deepEqual(escapes, [['escape_iframe_login_loop', server.base + c.target]], c.path);
        assert.equal(hits.length, 2, 'later hits do nothing');
        assert.ok((await traces(page)).includes(`[OvranaAuth] trigger top-level login fallback target=${server.base + c.target}`));
      } else {
        assert.deepEqual(escapes, [], c.path);
        assert.deepEqual(hits, [], c.path);
      }
      await page.close();
    }
  });

  // The heartbeat of a chat document that the frame has since left reads a
  // replaced document, whose cookie string is always empty.
  it('diagnoses a login loop from the current frame document only', async () => {
    const cases = [
      { prefix: '/session', loop: false },
      { prefix: '/loop', loop: true },
    ];
    for (const c of cases) {
      const page = await openShell({ autoEscape: true, entryUrl: `${server.base}${c.prefix}/chat?oc_iframe_content=1` });
      await page.clock.runFor(200);
      const chat = await frameLoaded(page, `${c.prefix}/chat`);
      await page.clock.runFor(3000);
      await chat.click('#next');
      await frameLoaded(page, `${c.prefix}/login`);
      await page.clock.runFor(9000);
      const lines = await traces(page);
      const login = `${server.base}${c.prefix}/login`;
      const diagnosed = lines.filter((l) => l.startsWith('[OvranaAuth] diagnose: chat->login redirect loop'));
      const hits = lines.filter((l) => l.includes('login-loop-hit reason=heartbeat-cookie-zero'));
      assert.ok(lines.includes(`[OvranaAuth] iframe heartbeat href=${login} cookieLen=${c.loop ? 0 : 11}`), lines.join('\n'));
      assert.equal(diagnosed.length, c.loop ? 1 : 0, c.prefix);
      assert.equal(hits.length, c.loop ? 2 : 0, c.prefix);
      assert.deepEqual(await bridgeCalls(page, 'escape_iframe_login_loop'), c.loop ? [['escape_iframe_login_loop', login]] : [], c.prefix);
      await page.close();
    }
  });

  it('leaves no probe cookies behind after many clicks in a same-origin frame', async () => {
    const page = await openShell();
    await page.clock.runFor(200);
    const frame = await frameLoaded(page, '/chat');
    await page.clock.runFor(1000);
    for (let i = 0; i < 8; i++) {
      await frame.click('#app');
      await page.clock.runFor(7);
    }
    await page.waitForFunction(() => (window.__bridgeCalls || []).filter(([, l]) =>
      String(l).includes('probe(after-storage-access-click)')).length >= 8, null, { polling: 50 });
    assert.equal(await frame.evaluate(() => document.cookie), '');
    await page.close();
  });

  it('traces a frame of another origin as blocked and still hides the stage', async () => {
    const page = await openShell({ entryUrl: server.base.replace('127.0.0.1', 'localhost') + '/chat' });
    await page.clock.runFor(200);
    await frameLoaded(page, '/chat');
    await page.clock.runFor(800);
    const lines = await traces(page);
    assert.ok(lines.some((l) => l.startsWith('[OvranaAuth] iframe href read blocked (expected cross-origin): ')), lines.join('\n'));
    assert.ok(lines.some((l) => l.startsWith('[OvranaAuth] iframe cookie read blocked (expected cross-origin): ')));
    assert.ok(!lines.includes('[OvranaAuth] iframe auth assist installed'));
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-boot-stage')).display), 'none');
    await page.close();
  });
});
