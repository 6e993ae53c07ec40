// A short message in the corner of this document. The page's own toast is used
// when it has one, so the message looks like the page's other notices.
(function (message) {
  if (typeof window.showToast === 'function') {
    window.showToast(message);
    return;
  }
  var wrap = document.getElementById('ovranacode-toast-wrap');
  if (!wrap) {
    wrap = document.createElement('div');
    wrap.id = 'ovranacode-toast-wrap';
    wrap.style.cssText = 'position:fixed;right:16px;bottom:16px;z-index:2147483646;';
    // Throws without a body yet; the caller drops the toast then.
    document.body.appendChild(wrap);
  }
  var item = document.createElement('div');
  item.textContent = message;
  item.style.cssText = 'background:rgba(17,17,17,0.92);color:#fff;padding:8px 12px;border-radius:8px;' +
    'margin-top:8px;font-size:12px;box-shadow:0 6px 22px rgba(0,0,0,0.25);transition:opacity .24s ease;';
  wrap.appendChild(item);
  setTimeout(function () {
    item.style.opacity = '0';
    setTimeout(function () {
      item.remove();
    }, 260);
  }, 2400);
})(__OC_TOAST_MESSAGE__);
