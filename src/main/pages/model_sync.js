(function () {
  'use strict';
  function api() {
    var host = window.ocHost;
    return host && host.api ? host.api : null;
  }
  function trimmed(value) {
    return String(value == null ? '' : value).trim();
  }
  if (!window.__ovranaCodeModelSyncBound) {
    window.__ovranaCodeModelSyncBound = true;
    document.addEventListener('click', function (event) {
      var target = event.target;
      var chip = target && target.closest ? target.closest('.model-chip') : null;
      if (!chip) return;
      var id = trimmed(chip.getAttribute('data-model-id'));
      var bridge = api();
      if (id && bridge) bridge.set_preferred_model(id).catch(function () {});
    }, true);
  }
  var bridge = api();
  if (!bridge) return;
  bridge.get_preferred_model().then(function (result) {
    var saved = trimmed(result && result.model_id);
    var current = '';
    try { current = trimmed(localStorage.getItem('selectedModel')); } catch (e) {}
    if (!saved) {
      var again = api();
      if (current && again) again.set_preferred_model(current).catch(function () {});
      return;
    }
    try { localStorage.setItem('selectedModel', saved); } catch (e) {}
    var ticks = 0;
    var timer = setInterval(function () {
      ticks += 1;
      var chips = document.querySelectorAll('.model-chip[data-model-id]');
      for (var i = 0; i < chips.length; i++) {
        if (trimmed(chips[i].getAttribute('data-model-id')) === saved) {
          chips[i].click();
          clearInterval(timer);
          return;
        }
      }
      if (ticks > 30) clearInterval(timer);
    }, 250);
  }, function () {});
  return true;
})();
