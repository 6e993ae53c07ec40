// The document's head, made as the root's first child while the document has
// none; null before there is a root.
function headElement() {
  if (document.head) return document.head;
  var root = document.documentElement;
  if (!root) return null;
  var head = document.createElement('head');
  root.insertBefore(head, root.firstChild);
  return head;
}
// The style element `id` with `css` as its text, made in the head when missing;
// null before there is a root.
function styleElement(id, css) {
  var style = document.getElementById(id);
  if (!style) {
    var head = headElement();
    if (!head) return null;
    style = document.createElement('style');
    style.id = id;
    head.appendChild(style);
  }
  style.textContent = css;
  return style;
}
