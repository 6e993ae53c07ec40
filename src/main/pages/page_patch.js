(function () {
  'use strict';
  /* include: style_element.js */
  /* include: application_rules.js */
  // The title bar's rules for the application's own elements, without the bar.
  var STYLE_TEXT = applicationRules(16).join('\n');

  var root = document.documentElement;
  if (!root) return;
  var desktop = window.innerWidth >= 980;
  root.classList.toggle('oc-desktop-mode', desktop);
  root.classList.toggle('oc-mobile-mode', !desktop);
  styleElement('oc-page-shell-style', STYLE_TEXT);
})();
