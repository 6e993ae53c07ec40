'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  pageText, fill, bootstrapPage, earlyScript, titlebarScript, startServer, launch, fakeBridgeScript, WINDOW_METHODS,
  NOTES_METHODS,
} = require('./helpers');

const PAGES_DIR = path.join(__dirname, '..', '..', 'src', 'main', 'pages');
const PART_FILES = fs.readdirSync(path.join(PAGES_DIR, 'parts'));
const INCLUDE = /\/\* include: ([a-z0-9_.]+) \*\//;

// The names a text declares at one indentation: a part's at the left edge, a page
// script's at the two spaces of its own function.
function declared(text, indent) {
  return [...text.matchAll(new RegExp(`^${indent}(?:function|var) ([A-Za-z_$][\\w$]*)`, 'gm'))].map((m) => m[1]);
}
const partText = (part) => fs.readFileSync(path.join(PAGES_DIR, 'parts', part), 'utf8');
const PART_NAMES = PART_FILES.flatMap((part) => declared(partText(part), ''));

const APP = '<!DOCTYPE html><html><head></head><body><div class="app-container"></div></body></html>';

describe('shared parts of the page texts', () => {
  it('are named by the pages that include them, and none is left unused', () => {
    const included = new Set();
    for (const file of fs.readdirSync(PAGES_DIR).filter((f) => /\.(js|html)$/.test(f))) {
      const own = fs.readFileSync(path.join(PAGES_DIR, file), 'utf8');
      const parts = [...own.matchAll(new RegExp(INCLUDE, 'g'))].map((m) => m[1]);
      parts.forEach((part) => included.add(part));
      // A page that declared a part's name again would silently replace the part's function.
      const names = declared(own, '  ').concat(parts.flatMap((part) => declared(partText(part), '')));
      assert.deepEqual(names.filter((name, i) => names.indexOf(name) !== i), [], file);
      assert.doesNotMatch(pageText(file), INCLUDE, file);
    }
    assert.deepEqual([...included].sort(), [...PART_FILES].sort());
  });

  it('put no name of theirs on the window of the page they run in', async (t) => {
    assert.ok(PART_NAMES.includes('callBridge') && PART_NAMES.includes('styleElement'), PART_NAMES.join());
    const prefill = fill(pageText('notes_prefill.js'), { __OC_PREFILL_STYLES__: '["p{}"]', __OC_PREFILL_LINKS__: '[]' });
    // Each script with what shows that it ran.
    const scripts = [
      ['titlebar.js', titlebarScript(), () => !!document.getElementById('oc-titlebar')],
      ['early_page.js', earlyScript(), () => typeof window.__ocShowDocBoot === 'function'],
      ['page_patch.js', pageText('page_patch.js'), () => !!document.getElementById('oc-page-shell-style')],
      ['model_sync.js', pageText('model_sync.js'), () => window.__bridgeCalls.length === 1],
      ['notes_titlebar.js', pageText('notes_titlebar.js'), () => !!document.getElementById('oc-notes-titlebar')],
      ['notes_prefill.js', prefill, () => !!document.getElementById('oc-notes-prefill-style-0')],
    ];
    const methods = WINDOW_METHODS.concat(NOTES_METHODS, ['get_preferred_model', 'set_preferred_model']);
    const browser = await launch();
    const server = await startServer({
      '/app': APP,
      '/shell': bootstrapPage({ entryUrl: 'about:blank' }),
      '/notes-shell': pageText('notes_shell.html'),
    });
    t.after(async () => {
      await browser.close();
      await server.close();
    });
    const leaked = (page) => page.evaluate((names) => names.filter((name) => name in window), PART_NAMES);
    for (const [name, script, ran] of scripts) {
      const page = await browser.newPage();
      await page.addInitScript(fakeBridgeScript(methods));
      await page.goto(`${server.base}/app`);
      await page.evaluate((text) => { (0, eval)(text); }, script);
      assert.equal(await page.evaluate(ran), true, name);
      assert.deepEqual(await leaked(page), [], name);
      await page.close();
    }
    for (const [route, ran] of [['/shell', () => typeof window._ocTitlebarSetMaximized === 'function'],
      ['/notes-shell', () => window.__bridgeCalls.some(([name]) => name === 'get_notes_snapshot')]]) {
      const page = await browser.newPage();
      await page.addInitScript(fakeBridgeScript(methods));
      await page.goto(server.base + route);
      assert.equal(await page.evaluate(ran), true, route);
      assert.deepEqual(await leaked(page), [], route);
      await page.close();
    }
  });
});
