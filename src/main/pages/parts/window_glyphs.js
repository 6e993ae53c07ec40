// The title bar buttons' glyphs, drawn in the text colour. A shape is
// [tag, attributes] of an SVG element.
var SVG_NS = 'http://www.w3.org/2000/svg';
function glyph(size, viewBox, shapes) {
  var svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('width', size);
  svg.setAttribute('height', size);
  svg.setAttribute('viewBox', viewBox);
  shapes.forEach(function (shape) {
    var el = document.createElementNS(SVG_NS, shape[0]);
    Object.keys(shape[1]).forEach(function (key) { el.setAttribute(key, shape[1][key]); });
    svg.appendChild(el);
  });
  return svg;
}
function square(x, y, size, fill) {
  return ['rect', { x: x, y: y, width: size, height: size, fill: fill, stroke: 'currentColor', 'stroke-width': '1' }];
}
function minimizeGlyph() {
  return glyph('10', '0 0 10 1', [['rect', { x: '0', y: '0', width: '10', height: '1', fill: 'currentColor' }]]);
}
function maximizeGlyph() { return glyph('10', '0 0 10 10', [square('0.5', '0.5', '9', 'none')]); }
function closeGlyph() {
  return glyph('10', '0 0 10 10',
      [['path', { d: 'M0,0 L10,10 M10,0 L0,10', fill: 'none', stroke: 'currentColor', 'stroke-width': '1.2' }]]);
}
