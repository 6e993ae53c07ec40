'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { pageText, titlebarScript, injectionAttempt, startServer, launch } = require('./helpers');

const APP = '<!DOCTYPE html><html><head><title>app</title></head><body>' +
  '<div class="modal-backdrop"><div class="modal" style="height:5000px">settings</div></div></body></html>';
const MARKER = 'oc-page-shell-style';

describe('page patch script', () => {
  let browser;
  let server;

  before(async () => {
    browser = await launch();
    server = await startServer({ '/chat': APP });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  async function open(width = 1200) {
    const page = await browser.newPage({ viewport: { width, height: 700 } });
    await page.goto(`${server.base}/chat`);
    return page;
  }
  // As the host injects it: the whole text, answering whether the marker exists.
  const inject = (page, script = pageText('page_patch.js'), marker = MARKER) =>
    page.evaluate((text) => (0, eval)(text), injectionAttempt(script, marker));
  const styles = (page) => page.evaluate((id) => [...document.querySelectorAll('#' + id)].map((s) => s.textContent), MARKER);
  const rootClasses = (page) => page.evaluate(() => [...document.documentElement.classList].sort());

  it('leaves one style element with the same text however often it runs', async () => {
    const page = await open();
    assert.equal(await inject(page), true);
    const [first] = await styles(page);
    assert.ok(first.includes('::selection{background:#5b3a21;color:#ffe7bf;}'), first);
    await page.evaluate((id) => { document.getElementById(id).textContent = 'tampered'; }, MARKER);
    assert.equal(await inject(page), true);
    assert.deepEqual(await styles(page), [first]);
    assert.equal(await page.evaluate(() => document.head.lastElementChild.id), MARKER);
    await page.close();
  });

  it('sets exactly one viewport mode class, desktop from 980 px', async () => {
    for (const [width, mode, other] of [[980, 'oc-desktop-mode', 'oc-mobile-mode'], [979, 'oc-mobile-mode', 'oc-desktop-mode']]) {
      const page = await open(width);
      await page.evaluate((cls) => document.documentElement.classList.add(cls), other);
      await inject(page);
      assert.deepEqual(await rootClasses(page), [mode], `${width} px`);
      await page.close();
    }
  });

  it('changes nothing in a document without a root element, so the caller tries again', async () => {
    const page = await open();
    await page.evaluate(() => { window.__root = document.documentElement; window.__root.remove(); });
    assert.equal(await inject(page), false);
    assert.equal(await page.evaluate(() => document.childNodes.length), 1, 'only the doctype is left');
    await page.evaluate(() => {
      document.appendChild(window.__root);
      document.head.remove();
    });
    assert.equal(await inject(page), true, 'the next attempt finds a root');
    assert.equal(await page.evaluate(() => document.documentElement.firstElementChild.tagName), 'HEAD');
    assert.equal((await styles(page)).length, 1);
    await page.close();
  });

  it('keeps the desktop dialogs inside the window; with the title bar style, the later element wins', async () => {
    const page = await open();
    const maxHeight = () => page.evaluate(() => getComputedStyle(document.querySelector('.modal')).maxHeight);
    await inject(page);
    assert.equal(await maxHeight(), '684px');
    await page.evaluate((script) => (0, eval)(script), titlebarScript());
    assert.equal(await maxHeight(), '644px', 'the title bar style comes later in the head');
    await inject(page);
    assert.equal(await maxHeight(), '644px', 'a rerun keeps its place');
    await page.close();
  });

  it('counts an attempt whose script throws as failed, and answers only for the marker asked', async () => {
    const page = await open();
    await page.evaluate(() => { document.body.innerHTML = '<div id="oc-titlebar"></div><div id="say &quot;hi&quot;"></div>'; });
    const cases = [
      { script: '', marker: 'oc-titlebar', answer: true },
      { script: 'throw new Error("boom")', marker: 'oc-titlebar', answer: false },
      { script: 'window.__ran = true', marker: 'oc-missing', answer: false },
      { script: '', marker: 'say "hi"', answer: true },
    ];
    for (const c of cases) assert.equal(await inject(page, c.script, c.marker), c.answer, JSON.stringify(c));
    assert.equal(await page.evaluate(() => window.__ran), true);
    await page.close();
  });
});
