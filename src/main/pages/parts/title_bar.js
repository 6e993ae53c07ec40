// The client's title bar drawn into the page: the bar `spec.id` as the body's
// first child, made when missing with a group (class `spec.group`) of buttons,
// each { cls, id, tooltip, glyph, click } (`spec.made()` runs once they exist),
// and bound once. Null while the document has no body.
function placeTitleBar(spec) {
  var body = document.body;
  if (!body) return null;
  var bar = document.getElementById(spec.id);
  if (!bar) {
    bar = document.createElement('div');
    bar.id = spec.id;
    var group = document.createElement('div');
    group.className = spec.group;
    spec.buttons.forEach(function (entry) {
      var button = document.createElement('button');
      button.type = 'button';
      button.className = spec.buttonClass + ' ' + entry.cls;
      if (entry.id) button.id = entry.id;
      button.title = entry.tooltip;
      button.appendChild(entry.glyph());
      group.appendChild(button);
    });
    bar.appendChild(group);
    body.insertBefore(bar, body.firstChild);
    spec.made();
  }
  bindTitleBar(bar, spec);
  return bar;
}
// Binds the bar once (marked data-oc-bound). A click on a button runs its `click`
// and goes no further. A left press outside the button group that moves 4 px
// hands the window to the host's drag (`spec.drag()`); a double click maximises
// (`spec.maximize()`). With `spec.doublePress`, a second press within 300 ms and
// 8 px of the one before maximises at once, and the double click that follows is
// skipped.
function bindTitleBar(bar, spec) {
  if (bar.dataset.ocBound === '1') return;
  bar.dataset.ocBound = '1';
  spec.buttons.forEach(function (entry) {
    var button = bar.querySelector('.' + entry.cls);
    if (!button) return;
    button.addEventListener('click', function (event) {
      event.stopPropagation();
      entry.click();
    });
  });
  var lastPress = null;
  var skipNextDblClick = false;
  var pendingDrag = null;
  var clock = function () {
    return window.performance && typeof performance.now === 'function' ? performance.now() : Date.now();
  };
  var inButtons = function (event) {
    return !!(event.target && event.target.closest && event.target.closest('.' + spec.group));
  };
  var onMove = function (event) {
    if (!pendingDrag || pendingDrag.started) return;
    if (Math.abs(event.clientX - pendingDrag.x) + Math.abs(event.clientY - pendingDrag.y) < 4) return;
    pendingDrag.started = true;
    event.preventDefault();
    spec.drag();
  };
  var forgetDrag = function () {
    window.removeEventListener('mousemove', onMove, true);
    window.removeEventListener('mouseup', forgetDrag, true);
    pendingDrag = null;
  };
  bar.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || inButtons(event)) return;
    forgetDrag();
    if (spec.doublePress) {
      var press = { t: clock(), x: event.clientX, y: event.clientY };
      var isDouble = !!lastPress && press.t - lastPress.t <= 300 &&
          Math.abs(press.x - lastPress.x) + Math.abs(press.y - lastPress.y) <= 8;
      lastPress = press;
      if (isDouble) {
        skipNextDblClick = true;
        event.preventDefault();
        spec.maximize();
        return;
      }
    }
    pendingDrag = { x: event.clientX, y: event.clientY, started: false };
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('mouseup', forgetDrag, true);
  });
  bar.addEventListener('mouseup', forgetDrag);
  bar.addEventListener('mouseleave', forgetDrag);
  bar.addEventListener('dblclick', function (event) {
    if (inButtons(event)) return;
    event.preventDefault();
    if (skipNextDblClick) {
      skipNextDblClick = false;
      return;
    }
    forgetDrag();
    spec.maximize();
  });
}
