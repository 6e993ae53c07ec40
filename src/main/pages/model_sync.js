(function () {
  'use strict';
  /* include: bridge.js */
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
      if (id) callBridge('set_preferred_model', [id]);
    }, true);
  }
  var preferred = askBridge('get_preferred_model');
  if (!preferred) return;
  preferred.then(function (result) {
    var saved = trimmed(result && result.model_id);
    var current = '';
    try { current = trimmed(localStorage.getItem('selectedModel')); } catch (e) {}
    if (!saved) {
      if (current) callBridge('set_preferred_model', [current]);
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
