// The static resources of this document, for the asset update check: every
// link, script and image address, resolved, kept when it looks like a static file
// or comes from a CDN host, font hosts left out, first place of each kept.
(function () {
  var STATIC_ENDINGS = ['.js', '.css', '.woff', '.woff2', '.ttf', '.otf', '.svg', '.png', '.jpg', '.jpeg', '.webp',
    '.ico'];
  // The web font service's font-file and stylesheet hosts.
  var FONT_DOMAINS = ['gstatic.com', 'googleapis.com'];

  function isStatic(path) {
    if (path.indexOf('/static/') === 0 || path === '/favicon.ico') return true;
    return STATIC_ENDINGS.some(function (ending) {
      return path.length >= ending.length && path.slice(-ending.length) === ending;
    });
  }

  var urls = [];
  var seen = Object.create(null);
  var elements = document.querySelectorAll('link[href], script[src], img[src]');
  for (var i = 0; i < elements.length; i++) {
    var value = elements[i].getAttribute('href') || elements[i].getAttribute('src');
    if (!value) continue;
    var address;
    try {
      address = new URL(value, location.href);
    } catch (e) {
      continue;
    }
    var href = address.href;
    if (!/^https?:\/\//i.test(href)) continue;
    var host = address.hostname.toLowerCase();
    var onFontHost = FONT_DOMAINS.some(function (domain) {
      return host.indexOf(domain) !== -1;
    });
    if (onFontHost) continue;
    var onCdn = host.indexOf('cdn') !== -1;
    if (!isStatic(address.pathname.toLowerCase()) && !onCdn) continue;
    if (seen[href]) continue;
    seen[href] = true;
    urls.push(href);
  }
  return urls;
})();
