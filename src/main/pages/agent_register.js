(function () {
  'use strict';
  var TOKEN = __OC_AGENT_TOKEN__;
  var BODY = __OC_REGISTER_BODY__;
  // The service's answer may echo the token: console lines never show it.
  function masked(text) {
    return String(text).split(TOKEN).join('***');
  }
  function register() {
    fetch('/api/local_agent/register', {
      method: 'POST',
      credentials: 'include',
      headers: { 'Content-Type': 'application/json', 'X-OvranaCode-Agent': TOKEN },
      body: BODY
    }).then(function (response) {
      if (response.status === 401) {
        setTimeout(register, 3000);
        return;
      }
      return response.json().catch(function () { return null; }).then(function (body) {
        console.log('[OvranaCode] register status=' + response.status + ' body=' + masked(JSON.stringify(body)));
      });
    }).catch(function (error) {
      console.error('[OvranaCode] error: ' + masked(error));
    });
  }
  register();
  return true;
})();
