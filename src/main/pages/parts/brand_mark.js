// The "Ovrana" mark of the loading screens: the word and a dot element, which
// the screen's style animates.
function brandMark() {
  var brand = document.createElement('div');
  brand.appendChild(document.createTextNode('Ovrana'));
  var dot = document.createElement('span');
  dot.className = 'dot';
  brand.appendChild(dot);
  return brand;
}
