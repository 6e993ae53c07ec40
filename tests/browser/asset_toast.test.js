'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { pageText, fill, bootstrapPage, startServer, launch } = require('./helpers');

const T0 = new Date('2030-01-01T00:00:00Z').getTime();

const RESOURCES_PAGE = `<!DOCTYPE html><html><head>
<link rel="stylesheet" href="/static/site">
<link rel="icon" href="/favicon.ico">
<link rel="stylesheet" href="style.CSS?v=2">
<link rel="preconnect" href="https://fonts.gstatic.com">
<link rel="stylesheet" href="https://fonts.googleapis.com/css2?family=Inter">
<link rel="stylesheet" href="https://maps.googleapis.com/lib.css">
<link rel="alternate" href="/feed">
<link rel="stylesheet" href="">
<link rel="stylesheet" href="https://CDN.example.invalid/lib">
<script src="https://assets.mycdn.invalid/app"></script>
<script src="/static/site"></script>
<script src="data:text/javascript,window.ran=1"></script>
<script>window.inline = 1;</script>
</head><body>
<img src="/img/logo.PNG">
<img src="http://[::1">
<img src="javascript:void(0)">
<a href="/linked.js">not a resource element</a>
</body></html>`;

describe('asset update page scripts', () => {
  let browser;
  let server;

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/app/page': RESOURCES_PAGE,
      '/plain': '<!DOCTYPE html><html><body><p>plain</p></body></html>',
      '/own-toast': '<!DOCTYPE html><html><body><script>window.__toasts = [];' +
        'function showToast(message) { window.__toasts.push(message); }</script></body></html>',
      '/oc/shell': (req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(bootstrapPage({ entryUrl: `${server.base}/plain` }));
      },
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  // Pages on the loopback server only: other hosts never answer.
  async function open(path) {
    const page = await browser.newPage();
    await page.route((url) => !url.href.startsWith(server.base), (route) => route.abort());
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.goto(`${server.base}${path}`);
    return page;
  }
  const collect = (page) => page.evaluate(pageText('asset_urls.js'));
  const toast = (page, message) => page.evaluate(fill(pageText('page_toast.js'), {
    __OC_TOAST_MESSAGE__: JSON.stringify(message),
  }));

  it('lists static and CDN resources resolved against the page, without font hosts or repeats', async () => {
    const page = await open('/app/page?x=1');
    assert.deepEqual(await collect(page), [
      `${server.base}/static/site`,
      `${server.base}/favicon.ico`,
      `${server.base}/app/style.CSS?v=2`,
      'https://cdn.example.invalid/lib',
      'https://assets.mycdn.invalid/app',
      `${server.base}/img/logo.PNG`,
    ]);
  });

  it('finds nothing to check on the local shell page', async () => {
    const page = await open('/oc/shell');
    assert.deepEqual(await collect(page), []);
  });

  it('stacks the client toasts in the corner and removes each after its time', async () => {
    const page = await open('/plain');
    await toast(page, '检测到资源更新：新增 1 项，变更 0 项');
    await page.clock.runFor(1000);
    await toast(page, 'quote " and </script> stay text');
    const shown = await page.evaluate(() => {
      const wrap = document.getElementById('ovranacode-toast-wrap');
      const box = getComputedStyle(wrap);
      const item = getComputedStyle(wrap.firstChild);
      return {
        parent: wrap.parentNode === document.body,
        wrap: [box.position, box.right, box.bottom, box.zIndex],
        item: [item.backgroundColor, item.color, item.padding, item.borderRadius, item.marginTop, item.fontSize,
          item.boxShadow, item.transition],
        texts: [...wrap.children].map((c) => c.textContent),
      };
    });
    assert.deepEqual(shown, {
      parent: true,
      wrap: ['fixed', '16px', '16px', '2147483646'],
      item: ['rgba(17, 17, 17, 0.92)', 'rgb(255, 255, 255)', '8px 12px', '8px', '8px', '12px',
        'rgba(0, 0, 0, 0.25) 0px 6px 22px 0px', 'opacity 0.24s'],
      texts: ['检测到资源更新：新增 1 项，变更 0 项', 'quote " and </script> stay text'],
    });
    const items = () => page.evaluate(() => [...document.getElementById('ovranacode-toast-wrap').children]
      .map((c) => [c.textContent.slice(0, 5), c.style.opacity]));
    await page.clock.runFor(1400);
    assert.deepEqual(await items(), [['检测到资源', '0'], ['quote', '']]);
    await page.clock.runFor(260);
    assert.deepEqual(await items(), [['quote', '']]);
    await page.clock.runFor(1000 + 260);
    assert.deepEqual(await items(), []);
  });

  it('hands the message to the page\'s own showToast and adds nothing of its own', async () => {
    const page = await open('/own-toast');
    await toast(page, 'OvranaCode 资源清单已建立（3 项）');
    assert.deepEqual(await page.evaluate(() => window.__toasts), ['OvranaCode 资源清单已建立（3 项）']);
    assert.equal(await page.evaluate(() => document.getElementById('ovranacode-toast-wrap')), null);
  });

  it('fails without a body, so the caller drops the toast', async () => {
    const page = await open('/plain');
    await page.evaluate(() => document.body.remove());
    await assert.rejects(toast(page, 'lost'));
    assert.equal(await page.evaluate(() => document.getElementById('ovranacode-toast-wrap')), null);
  });
});
