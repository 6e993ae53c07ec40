// Registered in the notes window before its documents start: the dark colour
// and the main window's style sheets, applied at once and again while the
// document is still being built.
(function () {
  var styles = __OC_PREFILL_STYLES__;
  var links = __OC_PREFILL_LINKS__;
  /* include: style_element.js */
  function apply() {
    try {
      var head = headElement();
      if (!head) return;
      document.documentElement.style.backgroundColor = '#050505';
      if (document.body) document.body.style.backgroundColor = '#050505';
      for (var i = 0; i < links.length; i++) {
        var link = document.createElement('link');
        link.rel = 'stylesheet';
        link.href = links[i];
        head.appendChild(link);
      }
      for (var j = 0; j < styles.length; j++) {
        var style = document.createElement('style');
        style.id = 'oc-notes-prefill-style-' + j;
        style.textContent = styles[j];
        head.appendChild(style);
      }
    } catch (e) {}
  }
  apply();
  setTimeout(apply, 0);
  setTimeout(apply, 80);
})();
