// The diagram page's own script. Mermaid draws a diagram as SVG for a
// browser; Qt's SVG renderer reads far less than a browser does (little CSS,
// no "em" or "dy" offsets, no quoted url() references, no markers, a text's
// fill only from its outer element), so the SVG is rewritten into plain
// presentation attributes before it leaves the page.
'use strict';

const SVG_NS = 'http://www.w3.org/2000/svg';
const XML_NS = 'http://www.w3.org/XML/1998/namespace';

const PROPS = [
  'fill', 'fill-opacity', 'stroke', 'stroke-width', 'stroke-dasharray', 'stroke-opacity', 'opacity',
  'font-family', 'font-size', 'font-weight', 'font-style', 'text-anchor', 'dominant-baseline',
  'alignment-baseline', 'marker-end', 'marker-start', 'stroke-linecap', 'stroke-linejoin', 'visibility',
];

function fixed(n) {
  return (Number.isFinite(n) ? n : 0).toFixed(2);
}

// The svg element's size before anything is rewritten.
function measure(svg) {
  const box = svg.getBBox();
  let w = Math.ceil(parseFloat(svg.style.maxWidth));
  if (!w) w = Math.ceil(box.width);
  return { w, h: Math.ceil(box.height) };
}

// A dash pattern of zeros draws a solid line; Qt would draw nothing.
function plainValue(prop, value) {
  if (prop === 'stroke-dasharray' && value !== 'none' && value.split(/[\s,]+/).every((v) => !parseFloat(v))) return 'none';
  return value;
}

// Every value is read before any is written: a write makes the next read
// work out the styles of the whole drawing again.
function inlineStyles(svg) {
  const elements = Array.from(svg.querySelectorAll('*'));
  const values = elements.map((el) => {
    const computed = getComputedStyle(el);
    return PROPS.map((prop) => plainValue(prop, computed.getPropertyValue(prop)));
  });
  elements.forEach((el, i) => {
    PROPS.forEach((prop, j) => {
      if (values[i][j]) el.setAttribute(prop, values[i][j]);
    });
  });
}

// The computed font size, as inlined above (so no style is worked out again).
function fontSize(el) {
  return parseFloat(el.getAttribute('font-size')) || 16;
}

function resolveTextOffsets(svg) {
  for (const t of svg.querySelectorAll('text, tspan')) {
    const fs = fontSize(t);
    for (const attr of ['x', 'y', 'dx', 'dy']) {
      const value = t.getAttribute(attr);
      if (value !== null && value.endsWith('em')) t.setAttribute(attr, fixed(parseFloat(value) * fs));
    }
    // Otherwise a label takes on the outline of the shape around it.
    t.setAttribute('stroke', 'none');
  }
  // Qt reads no "dy" on a text element either.
  for (const span of svg.querySelectorAll('tspan[y][dy], text[y][dy]')) {
    span.setAttribute('y', fixed(parseFloat(span.getAttribute('y')) + parseFloat(span.getAttribute('dy'))));
    span.removeAttribute('dy');
  }
}

// Qt places a tspan by its text element alone, so the lines of a label
// would run together on the text's own line: each line that carries its
// own "y" becomes a text element of its own, keeping the text's attributes
// and the line's words (with their styles).
function splitPositionedLines(svg) {
  for (const text of Array.from(svg.querySelectorAll('text'))) {
    const lines = Array.from(text.children).filter((c) => c.localName === 'tspan' && c.hasAttribute('y'));
    for (const line of lines) {
      const copy = text.cloneNode(false);
      for (const attr of ['x', 'y']) if (line.hasAttribute(attr)) copy.setAttribute(attr, line.getAttribute(attr));
      copy.append(...line.childNodes);
      text.parentNode.insertBefore(copy, text);
      line.remove();
    }
    if (lines.length && !text.textContent.trim()) text.remove();
  }
}

// Qt sets every line on its baseline and keeps no space at the start of a
// tspan: a line meant to be centred on its y moves down by about half its
// x-height, and white space is kept as written.
function settleLines(svg) {
  for (const text of svg.querySelectorAll('text')) {
    text.setAttributeNS(XML_NS, 'xml:space', 'preserve');
    const baseline = text.getAttribute('dominant-baseline');
    if ((baseline === 'central' || baseline === 'middle') && text.hasAttribute('y')) {
      text.setAttribute('y', fixed(parseFloat(text.getAttribute('y')) + 0.35 * fontSize(text)));
      text.setAttribute('dominant-baseline', 'auto');
    }
  }
}

function takeFillFromFirstSpan(svg) {
  for (const text of svg.querySelectorAll('text')) {
    const first = text.querySelector('tspan');
    if (first && first.hasAttribute('fill')) text.setAttribute('fill', first.getAttribute('fill'));
  }
}

// Markers become triangles of their own at the ends of their paths. The
// paths are all measured before any triangle is added, for the same reason
// as the styles.
function drawArrowheads(svg) {
  const triangles = [];
  const marked = Array.from(svg.querySelectorAll('[marker-end], [marker-start]'));
  for (const el of marked) {
    for (const attr of ['marker-end', 'marker-start']) {
      const value = el.getAttribute(attr);
      if (!value || value === 'none' || typeof el.getTotalLength !== 'function') continue;
      let length;
      try {
        length = el.getTotalLength();
      } catch (e) {
        continue;
      }
      if (!(length >= 2)) continue;
      const end = attr === 'marker-end';
      const tip = el.getPointAtLength(end ? length : 0);
      const back = el.getPointAtLength(end ? length - 1.5 : 1.5);
      const a = Math.atan2(tip.y - back.y, tip.x - back.x);
      const bx = tip.x - 9 * Math.cos(a);
      const by = tip.y - 9 * Math.sin(a);
      const corners = [
        [tip.x, tip.y],
        [bx + 4.5 * Math.sin(a), by - 4.5 * Math.cos(a)],
        [bx - 4.5 * Math.sin(a), by + 4.5 * Math.cos(a)],
      ];
      const polygon = document.createElementNS(SVG_NS, 'polygon');
      polygon.setAttribute('points', corners.map((c) => fixed(c[0]) + ',' + fixed(c[1])).join(' '));
      polygon.setAttribute('fill', el.getAttribute('stroke') || 'currentColor');
      polygon.setAttribute('stroke', 'none');
      const transform = el.getAttribute('transform');
      if (transform) polygon.setAttribute('transform', transform);
      triangles.push([el.parentNode, polygon]);
    }
  }
  for (const el of marked) {
    el.removeAttribute('marker-end');
    el.removeAttribute('marker-start');
  }
  for (const [parent, polygon] of triangles) parent.appendChild(polygon);
}

// Puts Mermaid's SVG text into the page, rewrites it in place and returns
// it as XML text; throws when it has no positive size.
function cleanSvg(text) {
  const out = document.getElementById('out');
  out.innerHTML = text;
  const svg = out.querySelector('svg');
  if (!svg) throw new Error('no svg');
  const { w, h } = measure(svg);
  inlineStyles(svg);
  resolveTextOffsets(svg);
  splitPositionedLines(svg);
  settleLines(svg);
  takeFillFromFirstSpan(svg);
  drawArrowheads(svg);
  // Qt draws a marker's shape where it is defined, in the corner.
  for (const marker of svg.querySelectorAll('marker')) marker.remove();
  for (const style of svg.querySelectorAll('style')) style.remove();
  svg.removeAttribute('style');

  // The height follows the viewBox's proportions when it has a usable width.
  let height = h;
  const viewBox = (svg.getAttribute('viewBox') || '').trim().split(/[\s,]+/).map(Number);
  if (viewBox.length >= 4 && viewBox[2] > 0 && Number.isFinite(viewBox[3])) height = Math.ceil((w * viewBox[3]) / viewBox[2]);
  if (!(w > 0) || !(height > 0)) throw new Error('the diagram has no size');
  svg.setAttribute('width', String(w));
  svg.setAttribute('height', String(height));
  svg.setAttribute('xmlns', SVG_NS);
  const xml = new XMLSerializer().serializeToString(svg);
  // Left in the page, it would be laid out again with every later render.
  out.textContent = '';
  return xml;
}

async function renderDiagram(src, id) {
  const { svg } = await mermaid.render(id, src);
  return cleanSvg(svg);
}

// The host's object arrives over the web channel; the page counts as loaded
// once it is there.
let host = null;
new QWebChannel(qt.webChannelTransport, (channel) => {
  host = channel.objects.host;
  host.pageReady();
});

// Called by the host: the answer goes back with the render's token.
function startRender(token, src, id) {
  renderDiagram(src, id).then(
    (svg) => host.renderDone(token, svg),
    (error) => host.renderFailed(token, String((error && error.message) || error)),
  );
}
