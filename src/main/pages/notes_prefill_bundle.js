// Evaluated in the main window: the style sheets a notes window takes over so
// that its first paint already looks like the application.
(function (readDocument) {
  try {
    var doc = readDocument();
    var styles = [];
    var styleNodes = doc.querySelectorAll('style');
    for (var i = 0; i < styleNodes.length && styles.length < 16; i++) {
      var text = styleNodes[i].textContent || '';
      if (!text.trim()) continue;
      var lower = text.toLowerCase();
      if (lower.indexOf('note') < 0 && lower.indexOf('companion') < 0 && lower.indexOf('sidebar') < 0 &&
          lower.indexOf('app-container') < 0) {
        continue;
      }
      styles.push(text.slice(0, 60000));
    }
    var origin = String(window.location.origin || '');
    var links = [];
    var linkNodes = doc.querySelectorAll('link[rel="stylesheet"][href]');
    for (var j = 0; j < linkNodes.length && links.length < 16; j++) {
      var url;
      try {
        url = new URL(linkNodes[j].getAttribute('href'), doc.URL);
      } catch (e) {
        continue;
      }
      // Compared as origins: a prefix test would let "http://host:port@elsewhere/" through.
      if (origin && url.origin !== origin) continue;
      links.push(url.href);
    }
    return {styles: styles, links: links};
  } catch (e) {
    return {styles: [], links: []};
  }
})(/* include: main_document.js */)
