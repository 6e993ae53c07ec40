// Evaluated in the main window: hands a note's source anchor to the
// application's jump function. Under the persistent outer shell the application
// lives in the in-page frame, so its window is asked after the top level.
(function (request) {
  var targets = [window];
  try {
    var frame = document.getElementById('oc-app-iframe');
    if (frame && frame.contentWindow) targets.push(frame.contentWindow);
  } catch (e) {}
  for (var i = 0; i < targets.length; i++) {
    var jump;
    try {
      jump = targets[i].__ovranaJumpToNoteAnchor;
    } catch (e) {
      continue;
    }
    if (typeof jump === 'function') {
      jump.call(targets[i], request);
      return true;
    }
  }
  return false;
})(__OC_JUMP_REQUEST__)
