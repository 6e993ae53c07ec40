'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { pageText, startServer, launch, fakeBridgeScript, bridgeCalls } = require('./helpers');

const SYNC_MS = 900;
const T0 = new Date('2030-01-01T08:00:00Z').getTime();
const NOTES = '<div id="notesPanel">' +
  Array.from({ length: 80 }, (_, i) => `<p class="note-text">第 ${i} 条笔记</p>`).join('') + '</div>';

// Each payload records its key in window.__ran when its script runs; links need a click.
const HOSTILE = [
  ['script element', '<script>window.__ran.push("script")</script>'],
  ['image error handler', '<img src="/missing.png" onerror="window.__ran.push(\'img\')">'],
  ['javascript: link', '<a class="js" href="javascript:window.__ran.push(\'link\')">js</a>'],
  ['disguised javascript: link', '<a class="js" href=" JaVa&#x09;ScRiPt:window.__ran.push(\'link2\')">js2</a>'],
  ['svg load handler', '<svg onload="window.__ran.push(\'svg\')"><rect width="1" height="1"></rect></svg>'],
  ['svg animation handler', '<svg><animate onbegin="window.__ran.push(\'animate\')" attributeName="x" dur="1s"></animate></svg>'],
  ['iframe srcdoc', '<iframe srcdoc="<script>parent.__ran.push(\'iframe\')</script>"></iframe>'],
  ['details toggle handler', '<details open ontoggle="window.__ran.push(\'details\')"><summary>s</summary></details>'],
];
const HOSTILE_KEYS = ['script', 'img', 'link', 'link2', 'svg', 'animate', 'iframe', 'details'];
const HOSTILE_MARKUP = HOSTILE.map(([, html]) => html).join('');
// Markup that runs nothing but would reach outside the mirror: over the top band, or
// taking the shell's own element ids.
const REACHING = '<div class="cover" style="position:fixed;inset:0;z-index:2147483647">cover</div>' +
  '<div id="notes-state">fake status</div><p id="ocHost" name="ocHost">named</p>';
const BENIGN = '<p class="note-text">你好 <b>世界</b></p><a class="rel" href="/page?x=1">相对</a>' +
  '<img class="pic" src="/pic.png" alt="图"><svg class="icon" viewBox="0 0 10 10"><path d="M0 0h10"></path></svg>';

describe('notes local shell page', () => {
  let browser;
  let server;

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/notes-shell': pageText('notes_shell.html'),
      // The hostile markup live in a page of this origin: the check below can see each payload run.
      '/control': `<!DOCTYPE html><html><body><script>window.__ran = [];</script>${HOSTILE_MARKUP}</body></html>`,
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  // The page with a fake bridge (installed at once or by the test) and a controlled clock.
  async function open({ answers = {}, deferred = false } = {}) {
    const page = await browser.newPage({ viewport: { width: 600, height: 500 } });
    await page.addInitScript('window.__ran = [];');
    await page.addInitScript(fakeBridgeScript(['get_notes_snapshot'], { answers, deferred }));
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(server.base + '/notes-shell');
    return page;
  }
  const status = (page) => page.textContent('#notes-state');
  const noticeShown = (page) => page.evaluate(() => getComputedStyle(document.getElementById('notes-empty')).display !== 'none');
  const snapshot = (html) => ({ success: true, html, href: server.base + '/chat' });
  const answer = (page, value) => page.evaluate((v) => { window.__bridgeAnswers.get_notes_snapshot = v; }, value);

  it('counts bridge checks once per tick while there is no bridge, and keeps the empty notice', async () => {
    assert.doesNotMatch(pageText('notes_shell.html'), /__OC[A-Z_]*__/);
    // [host object set up by the page, status after the first three ticks]
    const cases = [
      [null, 'py=0 api=0'],
      [{}, 'py=1 api=0'],
      [{ api: {} }, 'py=1 api=1'],
    ];
    for (const [host, flags] of cases) {
      const page = await open({ deferred: true });
      await page.evaluate((h) => { if (h) window.ocHost = h; }, host);
      await page.clock.runFor(SYNC_MS * 3);
      assert.equal(await status(page), `等待 ocHost 桥接... ${flags} retry=4`, JSON.stringify(host));
      assert.equal(await noticeShown(page), true);
      assert.equal(await page.textContent('#notes-empty'), '正在同步笔记...');
      await page.close();
    }
  });

  it('says the bridge is ready before each request once a check failed, then shows the snapshot', async () => {
    const page = await open({ deferred: true });
    await page.evaluate(() => {
      window.__installBridge();
      const answered = window.ocHost.api.get_notes_snapshot;
      window.ocHost.api.get_notes_snapshot = () => new Promise((resolve) => { window.__release = () => resolve(answered()); });
    });
    await answer(page, snapshot(NOTES));
    await page.clock.runFor(SYNC_MS);
    assert.equal(await status(page), '桥接已就绪，正在拉取笔记快照...');
    assert.equal(await noticeShown(page), true);
    // The ready event finds the sync running: its status stays until the answer comes.
    await page.evaluate(() => window.dispatchEvent(new Event('ochostready')));
    assert.equal(await status(page), '收到 ochostready，准备同步笔记...');
    await page.evaluate(() => window.__release());
    assert.match(await status(page), new RegExp(`^已同步：${server.base}/chat @ \\S+`));
    assert.equal(await noticeShown(page), false);
    assert.equal(await page.textContent('#notes-shell .note-text'), '第 0 条笔记');
    await page.close();
  });

  it('leaves the mirror, its scroll position and selection alone while the snapshot is unchanged', async () => {
    const page = await open({ answers: { get_notes_snapshot: snapshot(NOTES) } });
    await page.clock.runFor(SYNC_MS);
    await page.evaluate(() => {
      const mirror = document.getElementById('notes-shell');
      mirror.scrollTop = 300;
      const text = mirror.querySelectorAll('.note-text')[20].firstChild;
      const range = document.createRange();
      range.setStart(text, 2);
      range.setEnd(text, 4);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      window.__kept = { node: mirror.firstElementChild, text };
      window.__mutations = 0;
      new MutationObserver((records) => { window.__mutations += records.length; })
        .observe(mirror, { childList: true, subtree: true, attributes: true, characterData: true });
    });
    await page.clock.runFor(SYNC_MS * 4);
    const kept = () => page.evaluate(() => {
      const mirror = document.getElementById('notes-shell');
      return { mutations: window.__mutations, same: mirror.firstElementChild === window.__kept.node,
        scrollTop: mirror.scrollTop, selected: getSelection().toString(),
        anchor: getSelection().anchorNode === window.__kept.text };
    });
    assert.ok((await bridgeCalls(page)).length >= 5);
    assert.deepEqual(await kept(), { mutations: 0, same: true, scrollTop: 300, selected: '20', anchor: true });
    await answer(page, snapshot(NOTES.replace('第 0 条', '第 零 条')));
    await page.clock.runFor(SYNC_MS);
    const changed = await kept();
    assert.ok(changed.mutations > 0 && !changed.same, JSON.stringify(changed));
    assert.equal(await page.textContent('#notes-shell .note-text'), '第 零 条笔记');
    await page.close();
  });

  it('keeps the last snapshot on screen when later syncs fail or find no panel', async () => {
    const page = await open({ answers: { get_notes_snapshot: snapshot(NOTES) } });
    await page.clock.runFor(SYNC_MS);
    // [answer or failure of the bridge, status shown]
    const cases = [
      ['reject', '同步失败：refused by test'],
      ['throw', '同步失败：thrown by test'],
      ['reject without reason', '同步失败：unknown'],
      [{ success: false }, '未检测到笔记面板，保持等待...'],
      [null, '未检测到笔记面板，保持等待...'],
      [{ success: true, html: '', href: 'x' }, '笔记面板为空'],
    ];
    for (const [failure, expected] of cases) {
      await page.evaluate((f) => {
        const api = window.ocHost.api;
        if (f === 'throw') api.get_notes_snapshot = () => { throw new Error('thrown by test'); };
        else if (f === 'reject without reason') api.get_notes_snapshot = () => Promise.reject();
        else {
          window.__installBridge();
          window.__bridgeAnswers.get_notes_snapshot = f;
        }
      }, failure);
      await page.clock.runFor(SYNC_MS);
      assert.equal(await status(page), expected, JSON.stringify(failure));
      assert.equal(await page.evaluate(() => document.querySelectorAll('#notes-shell .note-text').length), 80);
      assert.equal(await noticeShown(page), false);
    }
    await page.close();
  });

  it('does not start a second request while a slow one is awaited', async () => {
    const page = await open();
    await page.evaluate(() => {
      window.__requests = 0;
      window.__releases = [];
      window.ocHost.api.get_notes_snapshot = () => {
        window.__requests += 1;
        return new Promise((resolve) => window.__releases.push(resolve));
      };
    });
    const requests = () => page.evaluate(() => window.__requests);
    await page.clock.runFor(SYNC_MS);
    assert.equal(await requests(), 1);
    await page.clock.runFor(SYNC_MS * 5);
    assert.equal(await requests(), 1);
    await page.evaluate((html) => window.__releases[0]({ success: true, html, href: 'about:notes' }), NOTES);
    assert.equal(await requests(), 1);
    await page.clock.runFor(SYNC_MS);
    assert.equal(await requests(), 2);
    assert.match(await status(page), /^已同步：about:notes @ /);
    await page.close();
  });

  it('mirrors hostile markup inert, keeping its harmless content', async () => {
    const control = await browser.newPage();
    await control.goto(server.base + '/control');
    for (const link of await control.$$('a.js')) await link.evaluate((el) => el.click());
    await control.waitForFunction((n) => window.__ran.length >= n, HOSTILE_KEYS.length);
    assert.deepEqual((await control.evaluate(() => window.__ran)).sort(), [...HOSTILE_KEYS].sort());
    await control.close();

    const page = await open({ answers: { get_notes_snapshot: snapshot(HOSTILE_MARKUP + REACHING + BENIGN) } });
    await page.clock.runFor(SYNC_MS);
    for (const link of await page.$$('#notes-shell a')) {
      if ((await link.textContent()).startsWith('js')) await link.evaluate((el) => el.click());
    }
    await page.evaluate(() => Promise.all([...document.querySelectorAll('#notes-shell img')].map((img) => img.complete ||
      new Promise((settled) => { img.addEventListener('load', settled); img.addEventListener('error', settled); }))));
    await page.clock.runFor(SYNC_MS);
    assert.deepEqual(await page.evaluate(() => window.__ran), []);
    const mirror = await page.evaluate(() => {
      const root = document.getElementById('notes-shell');
      const all = [...root.querySelectorAll('*')];
      return {
        tags: [...new Set(all.map((el) => el.localName))].sort(),
        handlers: all.flatMap((el) => [...el.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
        hrefs: all.filter((el) => el.hasAttribute('href')).map((el) => el.getAttribute('href')),
        srcs: all.filter((el) => el.hasAttribute('src')).map((el) => el.getAttribute('src')),
        text: root.querySelector('.note-text').textContent,
        viewBox: root.querySelector('svg.icon').getAttribute('viewBox'),
        ids: all.filter((el) => el.id || el.hasAttribute('name')).length,
        topBand: root.contains(document.elementFromPoint(300, 10)),
        status: document.getElementById('notes-state').textContent.startsWith('已同步：'),
      };
    });
    assert.deepEqual(mirror, {
      tags: ['a', 'b', 'details', 'div', 'img', 'p', 'path', 'rect', 'summary', 'svg'],
      handlers: [],
      hrefs: [`${server.base}/page?x=1`],
      srcs: [`${server.base}/missing.png`, `${server.base}/pic.png`],
      text: '你好 世界',
      viewBox: '0 0 10 10',
      ids: 0,
      topBand: false,
      status: true,
    });
    await page.close();
  });
});
