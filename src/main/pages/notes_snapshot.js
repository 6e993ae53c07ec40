// Evaluated in the main window: the outer HTML of its notes panel, for the
// local notes shell's mirror.
(function (readDocument) {
  try {
    var doc = readDocument();
    var href = String(doc.URL || '');
    var panel = doc.querySelector('#notesPanel, .notes-panel, [id*="notes" i][class*="panel" i], [class*="notes" i]');
    if (!panel) return {success: false, html: '', message: 'notes panel not found', href: href};
    return {success: true, html: panel.outerHTML, href: href, title: String(doc.title || ''), ts: Date.now()};
  } catch (e) {
    return {success: false, html: '', message: String((e && e.message) || 'snapshot error')};
  }
})(/* include: main_document.js */)
