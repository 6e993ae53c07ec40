// The host's bridge as the page scripts reach it: window.ocHost.api, which the
// host adds after the document has started and then announces with an event.
// Included into each script's own function, so none of it is global.
var BRIDGE_READY_EVENT = 'ochostready';
function bridge() {
  try {
    var host = window.ocHost;
    return host && host.api ? host.api : null;
  } catch (e) {
    return null;
  }
}
// The method, called on the bridge, or null while the bridge or the method is missing.
function bridgeMethod(name) {
  var api = bridge();
  if (!api || typeof api[name] !== 'function') return null;
  return function (args) { return api[name].apply(api, args || []); };
}
function hasMethod(name) { return !!bridgeMethod(name); }
// A promise of the method's answer (a throw becomes a rejection), or null
// without the method.
function askBridge(name, args) {
  var method = bridgeMethod(name);
  if (!method) return null;
  try {
    return Promise.resolve(method(args));
  } catch (e) {
    return Promise.reject(e);
  }
}
// Calls the method for its effect alone: a failure, at once or later, ends here.
// True when the method took the call.
function callBridge(name, args) {
  var method = bridgeMethod(name);
  if (!method) return false;
  try {
    var pending = method(args);
    if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    return true;
  } catch (e) {
    return false;
  }
}
