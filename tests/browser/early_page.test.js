'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { earlyScript, startServer, launch, fakeBridgeScript, bridgeCalls } = require('./helpers');

const T0 = new Date('2030-01-01T00:00:00Z').getTime();
const TOKEN = '0123456789abcdef0123456789abcdef0123456789abcdef';

describe('early page script', () => {
  let browser;
  let server;

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/page': '<!DOCTYPE html><html><head></head><body><button id="under" onclick="window.clicked=true" ' +
        'style="position:fixed;top:200px;left:200px">under</button></body></html>',
      '/framed': '<!DOCTYPE html><html><body><iframe id="child" src="/page"></iframe></body></html>',
      '/ok': (req, res) => { res.writeHead(200, { 'Content-Type': 'text/plain' }); res.end('ok'); },
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  // A page whose every document runs the script first, as the host's document-creation script.
  async function open(url, scriptOptions = {}, { bridge = true, clock = false } = {}) {
    const page = await browser.newPage();
    const logs = [];
    page.on('console', (msg) => logs.push(msg.text()));
    if (bridge) await page.addInitScript(fakeBridgeScript(['log_auth_trace']));
    if (clock) {
      await page.clock.install({ time: T0 });
      await page.clock.pauseAt(T0 + 1000);
    }
    await page.addInitScript(earlyScript(scriptOptions));
    await page.goto(url);
    return { page, logs };
  }
  const traced = async (page) => (await bridgeCalls(page, 'log_auth_trace')).map(([, line]) => line);

  it('covers a top-level page with a click-through overlay until the host hides it', async () => {
    // On the page's clock the 80 ms pass comes after the document has loaded, however slow the machine.
    const { page, logs } = await open(`${server.base}/page`, {}, { clock: true });
    await page.clock.runFor(100);
    assert.equal(await page.evaluate(() => document.getElementById('oc-doc-boot-wrap').dataset.reason), 't+80');
    const overlay = await page.evaluate(() => {
      const wrap = document.getElementById('oc-doc-boot-wrap');
      const box = wrap.getBoundingClientRect();
      return { visible: getComputedStyle(wrap).display, events: getComputedStyle(wrap).pointerEvents, top: box.top,
        brand: document.getElementById('oc-doc-brand').textContent, background: document.body.style.background };
    });
    assert.deepEqual(overlay, { visible: 'flex', events: 'none', top: 36, brand: 'Ovrana', background: 'rgb(5, 5, 5)' });
    await page.click('#under', { force: true });
    assert.equal(await page.evaluate(() => window.clicked), true, 'clicks pass through the overlay');
    assert.deepEqual(await page.evaluate(() => [window.__ocHideDocBoot('ready'), window.__ocHideDocBoot('again')]), [true, true]);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-doc-boot-wrap')).display), 'none');
    assert.equal(await page.evaluate(() => document.getElementById('oc-doc-boot-wrap').dataset.hideReason), 'again');
    assert.ok(logs.includes('[OvranaDocBoot] show reason=dom-content-loaded'));
    assert.ok(logs.includes('[OvranaDocBoot] hide reason=ready'));
    assert.equal(await page.evaluate(() => {
      document.getElementById('oc-doc-boot-wrap').remove();
      return window.__ocHideDocBoot('gone');
    }), false, 'hiding without an overlay changes nothing');
    await page.close();
  });

  it('stays hidden once the host hid it, even when the page loaded before the start-up passes ran', async () => {
    const { page, logs } = await open(`${server.base}/page`, {}, { clock: true });
    assert.equal(await page.evaluate(() => window.__ocHideDocBoot('loaded')), true);
    await page.clock.runFor(100);
    const wrap = await page.evaluate(() => {
      const element = document.getElementById('oc-doc-boot-wrap');
      return { display: getComputedStyle(element).display, hidden: element.dataset.hideReason };
    });
    assert.deepEqual(wrap, { display: 'none', hidden: 'loaded' });
    assert.ok(!logs.includes('[OvranaDocBoot] show reason=t+80'), logs.join('\n'));
    // Leaving the page still covers it until the next one takes over.
    await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-doc-boot-wrap')).display), 'flex');
    await page.close();
  });

  it('never shows the overlay in a frame, though the frame can show it on request', async () => {
    const { page } = await open(`${server.base}/framed`);
    const child = page.frames().find((f) => f !== page.mainFrame());
    await child.waitForLoadState('load');
    await page.waitForTimeout(200);
    assert.equal(await child.evaluate(() => getComputedStyle(document.getElementById('oc-doc-boot-wrap')).display), 'none');
    assert.equal(await child.evaluate(() => window.__ocShowDocBoot('asked')), true);
    assert.equal(await child.evaluate(() => getComputedStyle(document.getElementById('oc-doc-boot-wrap')).display), 'flex');
    await page.close();
  });

  it('writes the agent cookie only into pages of the allowed hosts', async () => {
    const cases = [
      { host: '127.0.0.1', token: TOKEN, hosts: ['127.0.0.1'], cookie: true },
      { host: '127.0.0.1', token: '', hosts: ['127.0.0.1'], cookie: false },
      { host: '127.0.0.1', token: TOKEN, hosts: [], cookie: false },
      { host: 'localhost', token: TOKEN, hosts: ['127.0.0.1'], cookie: false },
    ];
    for (const c of cases) {
      const { page, logs } = await open(`${server.base.replace('127.0.0.1', c.host)}/page`, { token: c.token, cookieHosts: c.hosts });
      const cookies = await page.context().cookies();
      const agent = cookies.find((k) => k.name === 'ovranacode_agent');
      assert.equal(agent ? agent.value : null, c.cookie ? TOKEN : null, JSON.stringify(c));
      assert.equal(logs.some((l) => l.startsWith('[OvranaDocBoot] cookie injected href=')), c.cookie);
      await page.close();
    }
    const { page, logs } = await open('data:text/html,<p>data</p>', { token: TOKEN, cookieHosts: ['127.0.0.1'] });
    assert.ok(!logs.some((l) => l.includes('cookie injected')));
    assert.equal(await page.evaluate(() => typeof window.__ocShowDocBoot), 'function');
    await page.close();
  });

  it('traces fetch and XHR without changing what the page sees', async () => {
    const { page } = await open(`${server.base}/page`);
    const closed = 'http://127.0.0.1:9/nothing';
    const seen = await page.evaluate(async (closedUrl) => {
      const ok = await fetch(new Request('/ok', { method: 'POST' }), { method: 'PUT' });
      let failure = null;
      try { await fetch(closedUrl); } catch (e) { failure = String(e); }
      const xhrStatus = await new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', '/missing');
        xhr.onloadend = () => resolve(xhr.status);
        xhr.send();
      });
      return { text: await ok.text(), failure, xhrStatus };
    }, closed);
    assert.deepEqual(seen, { text: 'ok', failure: 'TypeError: Failed to fetch', xhrStatus: 404 });
    await page.waitForTimeout(100);
    const lines = await traced(page);
    for (const expected of [
      `[OvranaAuth] trace install href=${server.base}/page iframe=false`,
      `[OvranaAuth] fetch -> PUT ${server.base}/ok`,
      `[OvranaAuth] fetch <- 200 ${server.base}/ok`,
      `[OvranaAuth] fetch !! ${closed} err=TypeError: Failed to fetch`,
      '[OvranaAuth] xhr -> GET /missing',
      '[OvranaAuth] xhr <- 404 /missing',
    ]) assert.ok(lines.includes(expected), `missing ${expected} in\n${lines.join('\n')}`);
    await page.close();
  });

  it('with the trace off: no lines and no wrappers, the rest as usual', async () => {
    const { page, logs } = await open(`${server.base}/page`, { trace: false });
    await page.evaluate(() => fetch('/ok').then((r) => r.text()));
    await page.waitForTimeout(3000);
    assert.deepEqual(await traced(page), []);
    assert.ok(!logs.some((l) => l.startsWith('[OvranaAuth]')));
    assert.deepEqual(await page.evaluate(() => [window.__ocFetchPatched, window.__ocXhrPatched, window.__ocAuthTraceInstalled]),
      [undefined, undefined, undefined]);
    assert.ok(logs.some((l) => l.startsWith('[OvranaDocBoot] cookie injected href=')));
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('oc-doc-boot-wrap')).display), 'flex');
    await page.close();
  });

  it('keeps trace lines until the bridge is ready, then sends them in order', async () => {
    const { page } = await open(`${server.base}/page`, {}, { bridge: false, clock: true });
    await page.clock.runFor(600);
    await page.evaluate((script) => { eval(script); }, fakeBridgeScript(['log_auth_trace']));
    await page.evaluate(() => window.dispatchEvent(new Event('ochostready')));
    const lines = await traced(page);
    assert.ok(lines.length >= 2, lines.join('\n'));
    assert.equal(lines[0], `[OvranaAuth] trace install href=${server.base}/page iframe=false`);
    assert.ok(lines[1].startsWith(`[OvranaAuth] cookie injected href=${server.base}/page len=`));
    await page.evaluate(() => window.dispatchEvent(new Event('ochostready')));
    assert.equal((await traced(page)).length, lines.length, 'a line is sent once');
    await page.close();
  });

  it('makes Google Fonts style sheets non-blocking and leaves other style sheets alone', async () => {
    const { page } = await open(`${server.base}/page`, {}, { clock: true });
    await page.route('https://fonts.googleapis.com/**', (route) => route.fulfill({ contentType: 'text/css', body: 'p{}' }));
    await page.route('https://fonts.gstatic.com/**', (route) => route.abort());
    await page.route('https://cdn.example.com/**', (route) => route.fulfill({ contentType: 'text/css', body: 'p{}' }));
    await page.evaluate(() => {
      for (const [id, href] of [['loads', 'https://fonts.googleapis.com/css2?family=X'],
        ['fails', 'https://fonts.gstatic.com/s/x.css'], ['other', 'https://cdn.example.com/site.css']]) {
        const link = document.createElement('link');
        link.id = id;
        link.rel = 'stylesheet';
        link.href = href;
        document.head.appendChild(link);
      }
    });
    const media = () => page.evaluate(() => ['loads', 'fails', 'other'].map((id) => {
      const link = document.getElementById(id);
      return [link.media, link.dataset.ocNonBlocking || ''];
    }));
    await page.waitForFunction(() => document.getElementById('loads').media === 'all', null, { polling: 50 });
    assert.deepEqual(await media(), [['all', '1'], ['print', '1'], ['', '']]);
    await page.clock.runFor(2500);
    assert.deepEqual(await media(), [['all', '1'], ['all', '1'], ['', '']]);
    await page.close();
  });

  it('gives a framed document its parent\'s bridge', async () => {
    const { page, logs } = await open(`${server.base}/framed`);
    const child = page.frames().find((f) => f !== page.mainFrame());
    await child.waitForLoadState('load');
    await page.waitForTimeout(600);
    assert.equal(await page.evaluate(() => document.getElementById('child').contentWindow.ocHost === window.ocHost), true);
    assert.ok(logs.includes('[OvranaDocBoot] bridge proxied from parent'));
    await page.close();
  });
});
