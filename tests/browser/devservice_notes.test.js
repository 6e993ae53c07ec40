'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { pageText, startServer, startDevService, launch, fakeBridgeScript, NOTES_METHODS, bridgeCalls } =
  require('./helpers');

// The client's query for the notes panel in the main window's document.
const SNAPSHOT_QUERY = '#notesPanel, .notes-panel, [id*="notes" i][class*="panel" i], [class*="notes" i]';
const T0 = new Date('2030-01-01T08:00:00Z').getTime();
const PAGE_METHODS = ['open_notes_companion', 'jump_note_source_external', ...NOTES_METHODS];

describe('reference service notes pages', () => {
  let browser;
  let context;
  let service;
  let shell;

  before(async () => {
    service = await startDevService(['--demo-user', 'tester']);
    shell = await startServer({ '/notes-shell': pageText('notes_shell.html') });
    browser = await launch();
    context = await browser.newContext({ viewport: { width: 900, height: 640 } });
    const login = await context.newPage();
    await login.goto(service.base + '/login');
    await login.waitForURL(/\/chat$/);
    await login.close();
  });
  after(async () => {
    await browser.close();
    await shell.close();
    await service.stop();
  });

  async function open(path, { bridge = false, answers = {} } = {}) {
    const page = await context.newPage();
    if (bridge) await page.addInitScript(fakeBridgeScript(PAGE_METHODS, { answers }));
    // Toasts stay until the test lets the clock run.
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(service.base + path);
    return page;
  }
  const toasts = (page) => page.$$eval('#toast-stack .toast', (items) => items.map((item) => item.textContent));

  it('gives the chat page a notes panel the client finds, a toast and a jump function', async () => {
    const page = await open('/chat');
    assert.equal(await page.evaluate((q) => document.querySelector(q).id, SNAPSHOT_QUERY), 'notesPanel');
    await page.evaluate(() => window.showToast('你好'));
    assert.deepEqual(await toasts(page), ['你好']);
    // [jump request, answer, element marked, panel open afterwards]
    const cases = [
      [{ anchor: { id: 'msg-welcome' }, sourceTitle: '欢迎' }, { success: true, anchor: 'msg-welcome' }, 'msg-welcome',
        false],
      [{ anchor: { id: 'note-anchor-2' }, sourceTitle: '' }, { success: true, anchor: 'note-anchor-2' }, 'note-anchor-2',
        true],
      [{ anchor: { id: 'missing' }, sourceTitle: 'x' }, { success: false, message: 'anchor not found' }, null, true],
      [{ anchor: null, sourceTitle: '' }, { success: false, message: 'anchor not found' }, null, true],
      [{ anchor: 'msg-welcome', sourceTitle: '' }, { success: false, message: 'anchor not found' }, null, true],
      [null, { success: false, message: 'anchor not found' }, null, true],
    ];
    for (const [request, expected, marked, open] of cases) {
      const outcome = await page.evaluate((r) => {
        document.querySelectorAll('.note-highlight').forEach((el) => el.classList.remove('note-highlight'));
        const answer = window.__ovranaJumpToNoteAnchor(r);
        return { answer, marked: [...document.querySelectorAll('.note-highlight')].map((el) => el.id),
          open: document.getElementById('notesPanel').classList.contains('open') };
      }, request);
      assert.deepEqual(outcome, { answer: expected, marked: marked ? [marked] : [], open }, JSON.stringify(request));
    }
    assert.equal((await toasts(page))[1], '已定位：欢迎');
    await page.click('#notes-open-companion');
    assert.equal((await toasts(page)).pop(), '独立笔记窗口需要 OvranaCode 客户端');
    await page.close();

    const inClient = await open('/chat', { bridge: true });
    await inClient.click('#notes-toggle');
    await inClient.click('#notes-open-companion');
    assert.deepEqual(await bridgeCalls(inClient), [['open_notes_companion']]);
    await inClient.close();
  });

  it('serves the notes page for notes_companion=1, which asks the main window to jump', async () => {
    const page = await open('/chat?notes_companion=1&_oc_page_ts=1',
      { bridge: true, answers: { jump_note_source_external: { success: false, message: 'main jump handler not ready' } } });
    assert.equal(await page.evaluate(() => document.querySelector('body.notes-companion-mode .app-container #notesPanel')
      .getBoundingClientRect().height), 640);
    await page.evaluate((script) => { (0, eval)(script); }, pageText('notes_titlebar.js'));
    const placed = await page.evaluate(() => {
      const panel = document.getElementById('notesPanel').getBoundingClientRect();
      return [panel.top, panel.height, document.querySelector('.app-container').getBoundingClientRect().top];
    });
    assert.deepEqual(placed, [36, 604, 36]);
    await page.click('#note-anchor-1 .note-source');
    const jumps = (await bridgeCalls(page)).filter(([name]) => name === 'jump_note_source_external');
    assert.deepEqual(jumps, [['jump_note_source_external',
      { anchor: { id: 'msg-welcome' }, sourceTitle: '本地节点可以在允许的文件夹里读写文件、运行命令、渲染网页。' }]]);
    assert.deepEqual(await toasts(page), ['主窗口未响应：main jump handler not ready']);
    await page.close();
  });

  it('mirrors its notes panel in the local notes shell, with what the user added', async () => {
    const chat = await open('/chat');
    await chat.click('#notes-toggle');
    await chat.fill('#note-input', '新的笔记 <b>不是标记</b>');
    await chat.press('#note-input', 'Enter');
    const panelHtml = await chat.evaluate((q) => document.querySelector(q).outerHTML, SNAPSHOT_QUERY);
    await chat.close();

    const page = await browser.newPage();
    await page.addInitScript(fakeBridgeScript(['get_notes_snapshot'],
      { answers: { get_notes_snapshot: { success: true, html: panelHtml, href: service.base + '/chat' } } }));
    await page.goto(shell.base + '/notes-shell');
    await page.waitForSelector('#notes-shell .note-list');
    const mirrored = await page.$$eval('#notes-shell .note-text', (items) => items.map((item) => item.textContent));
    assert.deepEqual(mirrored, ['本地节点可以在允许的文件夹里读写文件、运行命令、渲染网页。', '回车发送，Shift+回车换行。',
      '新的笔记 <b>不是标记</b>']);
    assert.equal(await page.$$eval('#notes-shell script, #notes-shell form, #notes-shell input', (els) => els.length), 0);
    await page.close();
  });
});
