// The main window's application document: the in-page frame's document when
// there is one and it can be read, else the top-level document.
function () {
  try {
    var frame = document.getElementById('oc-app-iframe');
    if (frame && frame.contentDocument) return frame.contentDocument;
  } catch (e) {}
  return document;
}
