'use strict';
// The two scripts the main window's loaded handler evaluates in a runtime page:
// the model sync and the agent registration.
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { pageText, fill, startServer, launch } = require('./helpers');

const T0 = new Date('2030-01-01T00:00:00Z').getTime();
const TOKEN = 'ab'.repeat(24);
const CHIPS = '<!DOCTYPE html><html><body><div id="chips">' +
  '<button class="model-chip" data-model-id="ovrana-large"><span id="large-label">Large</span></button>' +
  '<button class="model-chip" data-model-id=" ovrana-fast ">Fast</button></div><script>' +
  'window.__clicked = [];' +
  'document.getElementById("chips").addEventListener("click", function (e) {' +
  '  __clicked.push(e.target.closest(".model-chip").getAttribute("data-model-id").trim()); });' +
  '</script></body></html>';

// A bridge keeping the preferred model the way the client's does.
function preferredModelBridge(saved) {
  return `(() => {
    window.__saved = ${JSON.stringify(saved)};
    window.__setCalls = [];
    window.ocHost = { api: {
      get_preferred_model: () => Promise.resolve({ success: true, model_id: window.__saved }),
      set_preferred_model: (id) => { window.__setCalls.push(id); window.__saved = id; return Promise.resolve({ success: true }); },
    } };
  })();`;
}

function registrationScript(body) {
  return fill(pageText('agent_register.js'), {
    __OC_AGENT_TOKEN__: JSON.stringify(TOKEN),
    __OC_REGISTER_BODY__: JSON.stringify(body),
  });
}

describe('window life cycle page scripts', () => {
  let browser;
  let server;
  const registrations = [];
  let answers = [];

  before(async () => {
    browser = await launch();
    server = await startServer({
      '/chat': CHIPS,
      '/api/local_agent/register': (req, res) => {
        let body = '';
        req.on('data', (chunk) => { body += chunk; });
        req.on('end', () => {
          registrations.push({ headers: req.headers, body });
          const [status, text] = answers.shift() || [200, '{"success":true}'];
          res.writeHead(status, { 'Content-Type': 'application/json' });
          res.end(text);
        });
      },
    });
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  async function open(saved, storedLocally) {
    const page = await browser.newPage();
    const logs = [];
    page.on('console', (msg) => logs.push(msg.text()));
    await page.clock.install({ time: T0 });
    await page.clock.pauseAt(T0 + 1000);
    await page.addInitScript(preferredModelBridge(saved));
    if (storedLocally !== undefined) {
      await page.addInitScript((value) => { localStorage.setItem('selectedModel', value); }, storedLocally);
    }
    await page.goto(server.base + '/chat');
    return { page, logs };
  }
  const sync = (page) => page.evaluate((script) => (0, eval)(script), pageText('model_sync.js'));

  it('adopts the page\'s own choice when none is saved, and does nothing without either', async () => {
    const { page } = await open('', ' ovrana-local ');
    await sync(page);
    await page.clock.runFor(1000);
    assert.deepEqual(await page.evaluate(() => window.__setCalls), ['ovrana-local']);
    await page.close();

    const empty = await open('');
    await sync(empty.page);
    await empty.page.clock.runFor(1000);
    assert.deepEqual(await empty.page.evaluate(() => [window.__setCalls, localStorage.getItem('selectedModel')]),
      [[], null]);
    await empty.page.close();
  });

  it('writes the saved model into the page and clicks its chip once it exists', async () => {
    const { page } = await open('ovrana-fast', 'ovrana-large');
    await page.evaluate(() => { document.getElementById('chips').remove(); });
    await sync(page);
    await page.clock.runFor(2000);
    assert.equal(await page.evaluate(() => localStorage.getItem('selectedModel')), 'ovrana-fast');
    // The chips arrive late: the next tick finds and clicks the saved one, once.
    await page.evaluate((html) => { document.body.insertAdjacentHTML('afterbegin', html); }, CHIPS.match(/<div id="chips">.*?<\/div>/)[0]);
    await page.evaluate(() => {
      window.__clicked = [];
      document.getElementById('chips').addEventListener('click', (e) => {
        __clicked.push(e.target.closest('.model-chip').getAttribute('data-model-id').trim());
      });
    });
    await page.clock.runFor(2000);
    assert.deepEqual(await page.evaluate(() => window.__clicked), ['ovrana-fast']);
    await page.close();
  });

  it('gives up on a chip that never comes after 31 ticks', async () => {
    const { page } = await open('ovrana-gone');
    await sync(page);
    await page.clock.runFor(7750);
    await page.evaluate(() => {
      const chip = document.querySelector('[data-model-id="ovrana-large"]');
      chip.setAttribute('data-model-id', 'ovrana-gone');
    });
    await page.clock.runFor(2000);
    assert.deepEqual(await page.evaluate(() => window.__clicked), []);
    await page.close();
  });

  it('saves a chip the user clicks, bound once however often the script runs', async () => {
    const { page } = await open('ovrana-large');
    await sync(page);
    await sync(page);
    await page.clock.runFor(1000);
    await page.evaluate(() => { window.__setCalls = []; });
    await page.click('[data-model-id=" ovrana-fast "]');
    await page.click('#large-label');
    assert.deepEqual(await page.evaluate(() => window.__setCalls), ['ovrana-fast', 'ovrana-large']);
    await page.close();
  });

  it('registers with the token, repeating every 3 s while the service answers 401', async () => {
    registrations.length = 0;
    answers = [[401, '{}'], [401, '{}'], [200, JSON.stringify({ success: true, echo: TOKEN })]];
    const body = JSON.stringify({ token: TOKEN, callback_url: 'http://localhost:27700', tools: [{ name: '读取' }] });
    const { page, logs } = await open('');
    await page.evaluate(() => {
      window.__fetches = 0;
      window.__answers = 0;
      const original = window.fetch;
      window.fetch = function () {
        window.__fetches += 1;
        return original.apply(this, arguments).then((response) => { window.__answers += 1; return response; });
      };
    });
    const answered = page.waitForEvent('console', (msg) => msg.text().startsWith('[OvranaCode] register status='));
    await page.evaluate((script) => (0, eval)(script), registrationScript(body));
    // Each 401 is handled (its repeat scheduled) before the clock moves on.
    for (let repeat = 1; repeat <= 2; repeat++) {
      await page.waitForFunction((n) => window.__answers === n, repeat);
      await page.clock.runFor(2999);
      assert.equal(await page.evaluate(() => window.__fetches), repeat, 'not repeated before 3000 ms');
      await page.clock.runFor(1);
    }
    assert.equal((await answered).text(), '[OvranaCode] register status=200 body={"success":true,"echo":"***"}');
    await page.clock.runFor(9000);
    assert.equal(await page.evaluate(() => window.__fetches), 3, 'the first answer other than 401 ends the repeats');
    assert.equal(registrations.length, 3);
    for (const r of registrations) {
      assert.equal(r.body, body);
      assert.equal(r.headers['x-ovranacode-agent'], TOKEN);
      assert.equal(r.headers['content-type'], 'application/json');
    }
    assert.ok(!logs.some((l) => l.includes(TOKEN)), 'no console line shows the token');
    await page.close();
  });
});
