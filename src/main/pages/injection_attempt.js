(function () {
  try {
__OC_INJECTED_SCRIPT__
;
    return !!document.getElementById(__OC_MARKER_ID__);
  } catch (e) {
    return false;
  }
})();
