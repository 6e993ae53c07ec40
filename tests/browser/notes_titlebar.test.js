'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const {
  pageText, notesBootstrapPage, startServer, launch, fakeBridgeScript, NOTES_METHODS, bridgeCalls,
} = require('./helpers');

const NOTES = '<!DOCTYPE html><html><head></head><body class="notes-companion-mode">' +
  '<div class="app-container"><div id="notesPanel" style="position:fixed;top:0;right:0;width:200px">笔记</div></div>' +
  '</body></html>';
const T0 = new Date('2030-01-01T08:00:00Z').getTime();
const SYNC_CALLS = ['sync_notes_window_state', 'is_notes_window_maximized', 'is_notes_window_pinned',
  'set_notes_window_bounds'];
const BUTTONS = ['.oc-pin', '.oc-min', '.oc-max', '.oc-close'];

// Counts the window listeners added per event type, to see that runs add none after the first.
const LISTENER_COUNTER = `(() => {
  window.__listeners = {};
  const add = window.addEventListener;
  window.addEventListener = function (type, ...rest) {
    window.__listeners[type] = (window.__listeners[type] || 0) + 1;
    return add.call(this, type, ...rest);
  };
})();`;

describe('notes title bar script', () => {
  let browser;
  let server;

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/notes': NOTES,
      '/notes-shell': notesBootstrapPage({ entryUrl: 'about:blank' }),
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  async function open(path, { answers = {}, deferred = false } = {}) {
    const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
    await page.addInitScript(LISTENER_COUNTER);
    await page.addInitScript(fakeBridgeScript(NOTES_METHODS, { answers, deferred }));
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(server.base + path);
    return page;
  }
  const run = (page) => page.evaluate((script) => { (0, eval)(script); }, pageText('notes_titlebar.js'));
  const count = (page, selector) => page.evaluate((s) => document.querySelectorAll(s).length, selector);
  const names = async (page) => (await bridgeCalls(page)).map(([name]) => name);
  const clearCalls = (page) => page.evaluate(() => { window.__bridgeCalls.length = 0; });
  const centre = (page, selector) => page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, selector);
  const pinShown = (page) => page.evaluate(() => {
    const pin = document.getElementById('oc-notes-pin-btn');
    return [pin.title, pin.dataset.pinned, pin.querySelector('path').getAttribute('fill')];
  });

  it('builds one bar, one grip container and one style however often it runs, with one listener each', async () => {
    const page = await open('/notes');
    for (let i = 0; i < 60; i++) await run(page);
    await page.clock.runFor(1000);
    for (const [selector, expected] of [['#oc-notes-titlebar', 1], ['#oc-notes-resize-grips', 1],
      ['#oc-notes-titlebar-style', 1], ['.oc-notes-rsz', 8], ['.oc-notes-btn', 4]]) {
      assert.equal(await count(page, selector), expected, selector);
    }
    const listeners = await page.evaluate(() => window.__listeners);
    assert.equal(listeners.ochostready, 1);
    assert.equal(listeners.resize, 1);
    const shape = await page.evaluate(() => {
      const bar = document.getElementById('oc-notes-titlebar');
      const panel = document.getElementById('notesPanel').getBoundingClientRect();
      const app = document.querySelector('.app-container').getBoundingClientRect();
      return {
        first: document.body.firstElementChild === bar,
        gripsLast: document.body.lastElementChild.id,
        height: bar.getBoundingClientRect().height,
        bound: [bar.dataset.ocBound, document.getElementById('oc-notes-resize-grips').dataset.ocBound],
        buttons: [...bar.querySelectorAll('.oc-notes-btn')].map((b) => [b.className, b.id, b.title]),
        pinPath: bar.querySelector('.oc-pin path').getAttribute('d'),
        edges: [...document.querySelectorAll('.oc-notes-rsz')].map((g) => g.dataset.edge),
        titlebarH: getComputedStyle(document.documentElement).getPropertyValue('--oc-titlebar-h').trim(),
        panel: [panel.top, panel.height],
        appTop: app.top,
      };
    });
    assert.deepEqual(shape, {
      first: true, gripsLast: 'oc-notes-resize-grips', height: 36, bound: ['1', '1'],
      buttons: [['oc-notes-btn oc-pin', 'oc-notes-pin-btn', '置顶'], ['oc-notes-btn oc-min', '', '最小化'],
        ['oc-notes-btn oc-max', 'oc-notes-max-btn', '最大化'], ['oc-notes-btn oc-close', '', '关闭']],
      pinPath: 'M14 3l7 7-3 1-3 6-2-2-6 3-1-1 3-6-2-2 6-3z',
      edges: ['top', 'bottom', 'left', 'right', 'top-left', 'top-right', 'bottom-left', 'bottom-right'],
      titlebarH: '36px', panel: [36, 564], appTop: 36,
    });
    await page.close();
  });

  it('builds what a document without body or head lacks, on its one retry 80 ms later', async () => {
    const page = await open('/notes');
    assert.doesNotMatch(pageText('notes_titlebar.js'), /__OC[A-Z_]*__/);
    await page.evaluate(() => {
      window.__body = document.body;
      document.documentElement.replaceChildren();
    });
    await run(page);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.firstElementChild.localName,
      !!document.getElementById('oc-notes-titlebar-style'), !!document.getElementById('oc-notes-titlebar')]),
    ['head', true, false]);
    await page.evaluate(() => document.documentElement.appendChild(window.__body));
    await page.clock.runFor(79);
    assert.equal(await count(page, '#oc-notes-titlebar'), 0);
    await page.clock.runFor(1);
    assert.deepEqual(await page.evaluate(() => [document.body.firstElementChild.id, document.body.lastElementChild.id]),
      ['oc-notes-titlebar', 'oc-notes-resize-grips']);
    assert.deepEqual((await bridgeCalls(page)).map(([name]) => name).slice(-4), SYNC_CALLS);
    await page.close();
  });

  for (const arrival of ['poll', 'ready event after the poll gave up']) {
    it(`calls nothing before the bridge exists, then syncs the glyphs (${arrival})`, async () => {
      const page = await open('/notes', {
        deferred: true,
        answers: { is_notes_window_maximized: { maximized: true }, is_notes_window_pinned: { pinned: true } },
      });
      await run(page);
      for (const selector of BUTTONS) await page.click(selector);
      if (arrival === 'poll') {
        await page.evaluate(() => window.__installBridge());
        await page.clock.runFor(60);
      } else {
        await page.clock.runFor(5000);
        await page.evaluate(() => window.__installBridge());
        await page.clock.runFor(1000);
        for (const selector of BUTTONS) await page.click(selector);
        assert.deepEqual(await names(page), [], 'no call after the poll gave up, before the event');
        await page.evaluate(() => window.dispatchEvent(new Event('ochostready')));
      }
      const calls = await bridgeCalls(page);
      assert.deepEqual(calls.map(([name]) => name), SYNC_CALLS);
      const [, width, height] = calls[3];
      assert.ok(typeof width === 'number' && width > 0 && typeof height === 'number' && height > 0, String(calls[3]));
      assert.deepEqual(await pinShown(page), ['取消置顶', '1', 'currentColor']);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('oc-notes-max-btn').title,
        document.body.classList.contains('oc-notes-win-maximized')]), ['还原', true]);
      await page.close();
    });
  }

  it('shows the pin state the bridge answers, not the click', async () => {
    const page = await open('/notes');
    await run(page);
    // [answer of toggle_notes_pin, shown afterwards: tooltip, data-pinned, path fill]
    const cases = [
      [{ pinned: false }, ['置顶', '0', 'none']],
      [{ pinned: true }, ['取消置顶', '1', 'currentColor']],
      [{ pinned: true }, ['取消置顶', '1', 'currentColor']],
      ['reject', ['取消置顶', '1', 'currentColor']],
      [{ success: true }, ['置顶', '0', 'none']],
    ];
    for (const [answer, shown] of cases) {
      await page.evaluate((a) => { window.__bridgeAnswers.toggle_notes_pin = a; }, answer);
      await clearCalls(page);
      await page.click('.oc-pin');
      assert.deepEqual(await pinShown(page), shown, JSON.stringify(answer));
    }
    await page.close();
  });

  it('sends each button to its method and keeps grips inert while maximised', async () => {
    const page = await open('/notes');
    await run(page);
    for (const [selector, method] of [['.oc-min', 'minimize_notes_window'], ['.oc-max', 'maximize_notes_window'],
      ['.oc-close', 'close_notes_window']]) {
      await clearCalls(page);
      await page.click(selector);
      assert.deepEqual(await names(page), [method]);
    }
    const pressGrip = (edge) => page.evaluate((e) => {
      const grip = document.querySelector(`.oc-notes-rsz[data-edge="${e}"]`);
      const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
      grip.dispatchEvent(press);
      return press.defaultPrevented;
    }, edge);
    const edges = ['top', 'bottom', 'left', 'right', 'top-left', 'top-right', 'bottom-left', 'bottom-right'];
    for (const edge of edges) {
      await clearCalls(page);
      const { x, y } = await centre(page, `.oc-notes-rsz[data-edge="${edge}"]`);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
      assert.deepEqual(await bridgeCalls(page), [['start_notes_window_resize', edge]], edge);
    }
    await page.evaluate(() => window._ocTitlebarSetMaximized(true));
    await clearCalls(page);
    for (const edge of edges) {
      assert.equal(await pressGrip(edge), false, edge);
      const { x, y } = await centre(page, `.oc-notes-rsz[data-edge="${edge}"]`);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.up();
    }
    assert.deepEqual(await bridgeCalls(page), []);
    assert.equal(await page.evaluate(() => document.getElementById('oc-notes-max-btn').title), '还原');
    await page.evaluate(() => window._ocTitlebarSetMaximized(false));
    assert.equal(await pressGrip('left'), true);
    assert.equal(await page.evaluate(() => document.getElementById('oc-notes-max-btn').title), '最大化');
    await page.close();
  });

  it('starts a drag only after 4 px from a press on the bar outside the buttons, once', async () => {
    const page = await open('/notes');
    await run(page);
    const pin = await centre(page, '.oc-pin');
    const close = await centre(page, '.oc-close');
    // [name, press point, moves]
    const cases = [
      ['press on the pin button', pin, [[pin.x - 30, pin.y]]],
      ['press on the close button', close, [[close.x - 40, close.y + 2]]],
      ['3 px inside the bar', { x: 100, y: 18 }, [[102, 19], [101, 20]]],
      ['leaves the bar after 3 px', { x: 100, y: 34 }, [[100, 37], [100, 80], [160, 120]]],
      ['4 px', { x: 100, y: 18 }, [[103, 19], [140, 20], [200, 25]]],
    ];
    for (const [name, from, moves] of cases) {
      await clearCalls(page);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (const [x, y] of moves) await page.mouse.move(x, y);
      await page.mouse.up();
      const drags = (await names(page)).filter((n) => n === 'start_notes_window_drag').length;
      assert.equal(drags, name === '4 px' ? 1 : 0, name);
    }
    await clearCalls(page);
    await page.mouse.dblclick(100, 18);
    assert.deepEqual(await names(page), ['maximize_notes_window']);
    await clearCalls(page);
    await page.mouse.dblclick(close.x, close.y);
    assert.deepEqual(await names(page), ['close_notes_window', 'close_notes_window']);
    await page.close();
  });

  it('lies over the notes variant of the bootstrap shell page, whose bar then gets no clicks', async () => {
    const page = await open('/notes-shell');
    await page.waitForSelector('#oc-boot-bar');
    await run(page);
    const targets = await page.evaluate((selectors) => selectors.map((s) => {
      const r = document.querySelector('#oc-notes-titlebar ' + s).getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !!hit.closest('#oc-notes-titlebar') && !hit.closest('#oc-boot-bar');
    }), BUTTONS);
    assert.deepEqual(targets, [true, true, true, true]);
    for (const [selector, method] of [['.oc-min', 'minimize_notes_window'], ['.oc-close', 'close_notes_window'],
      ['.oc-pin', 'toggle_notes_pin']]) {
      await clearCalls(page);
      const { x, y } = await centre(page, '#oc-notes-titlebar ' + selector);
      await page.mouse.click(x, y);
      assert.deepEqual(await names(page), [method], selector);
    }
    // The shell bar's close button reaches the right edge, under the notes bar's 6 px margin and its grip.
    assert.equal(await page.evaluate(() => document.elementFromPoint(797, 18).closest('#oc-boot-bar')), null);
    await clearCalls(page);
    await page.mouse.click(797, 18);
    assert.deepEqual(await names(page), ['start_notes_window_resize']);
    await page.close();
  });
});
