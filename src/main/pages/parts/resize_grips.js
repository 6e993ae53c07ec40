// The eight resize grips along the window's edges: position class, the host's
// edge name, cursor, and place.
var GRIP_EDGES = [
  ['edge-top', 'top', 'ns-resize', 'top:0;left:10px;right:10px;height:8px;'],
  ['edge-bottom', 'bottom', 'ns-resize', 'bottom:0;left:10px;right:10px;height:8px;'],
  ['edge-left', 'left', 'ew-resize', 'left:0;top:10px;bottom:10px;width:8px;'],
  ['edge-right', 'right', 'ew-resize', 'right:0;top:10px;bottom:10px;width:8px;'],
  ['corner-tl', 'top-left', 'nwse-resize', 'top:0;left:0;width:12px;height:12px;'],
  ['corner-tr', 'top-right', 'nesw-resize', 'top:0;right:0;width:12px;height:12px;'],
  ['corner-bl', 'bottom-left', 'nesw-resize', 'bottom:0;left:0;width:12px;height:12px;'],
  ['corner-br', 'bottom-right', 'nwse-resize', 'bottom:0;right:0;width:12px;height:12px;']
];
function gripCursor(edge) {
  for (var i = 0; i < GRIP_EDGES.length; i++) {
    if (GRIP_EDGES[i][1] === edge) return GRIP_EDGES[i][2];
  }
  return 'default';
}
// The grip container `spec.id` as the body's last child, made when missing with
// one grip per edge (class `spec.gripClass` and its position class, data-edge its
// edge name), and bound once (marked data-oc-bound): a left press on a grip goes
// to `spec.press(event, edge)`. Null while the document has no body.
function placeResizeGrips(spec) {
  var body = document.body;
  if (!body) return null;
  var box = document.getElementById(spec.id);
  if (!box) {
    box = document.createElement('div');
    box.id = spec.id;
    GRIP_EDGES.forEach(function (grip) {
      var el = document.createElement('div');
      el.className = spec.gripClass + ' ' + grip[0];
      el.setAttribute('data-edge', grip[1]);
      box.appendChild(el);
    });
    body.appendChild(box);
  }
  if (box.dataset.ocBound !== '1') {
    box.dataset.ocBound = '1';
    box.addEventListener('mousedown', function (event) {
      var grip = event.target && event.target.closest ? event.target.closest('.' + spec.gripClass) : null;
      if (!grip || event.button !== 0) return;
      spec.press(event, grip.getAttribute('data-edge'));
    });
  }
  return box;
}
