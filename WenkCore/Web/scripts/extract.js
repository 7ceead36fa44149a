// Runs after Readability, Turndown and its GFM plug-in, in a world of its
// own: the page's scripts can neither see it nor change the built-ins it uses.
(function () {
  function meta(selector) {
    var element = document.querySelector(selector);
    return element ? element.getAttribute('content') : null;
  }

  // The content comes back as the element itself: Turndown takes it as it
  // is, without writing it out as HTML and parsing that again.
  var article = new Readability(document.cloneNode(true), {
    keepClasses: false,
    serializer: function (element) { return element; }
  }).parse();
  if (!article || !article.content) return null;

  var turndown = new TurndownService({
    headingStyle: 'atx',
    codeBlockStyle: 'fenced',
    bulletListMarker: '-',
    emDelimiter: '*',
    strongDelimiter: '**',
    linkStyle: 'inlined'
  });
  turndown.use(turndownPluginGfm.gfm);

  function squeezed(text) {
    return (text || '').replace(/\s+/g, ' ').trim();
  }

  // Tables without a header row (info boxes, layout tables) would stay raw
  // HTML: each row becomes one line of its non-empty cells.
  turndown.addRule('plainTable', {
    filter: function (node) {
      if (node.nodeName !== 'TABLE') return false;
      var first = node.rows.length ? node.rows[0] : null;
      if (!first) return true;
      for (var i = 0; i < first.cells.length; i++)
        if (first.cells[i].nodeName === 'TH') return false;
      return true;
    },
    replacement: function (content, node) {
      var lines = [];
      for (var r = 0; r < node.rows.length; r++) {
        var cells = [];
        var row = node.rows[r].cells;
        for (var c = 0; c < row.length; c++) {
          var text = squeezed(row[c].textContent);
          if (text) cells.push(text);
        }
        if (cells.length) lines.push(cells.join(' \u00b7 '));
      }
      if (!lines.length) return '';
      var caption = node.caption ? squeezed(node.caption.textContent) : '';
      var head = caption ? '**' + caption + '**  \n' : '';
      return '\n\n' + head + lines.join('  \n') + '\n\n';
    }
  });

  // The real file behind lazy loading and source sets; no icons, tracking
  // pixels or inline placeholders.
  turndown.addRule('cleanImage', {
    filter: 'img',
    replacement: function (content, node) {
      function attribute(name) {
        return (node.getAttribute(name) || '').trim();
      }
      var source = attribute('src');
      var lazy = ['data-src', 'data-original', 'data-lazy-src', 'data-url']
        .map(attribute).filter(function (value) { return value; })[0] || '';
      if (lazy && (!source || source.indexOf('data:') === 0)) source = lazy;
      var set = attribute('srcset') || attribute('data-srcset');
      if (set) {
        var best = null, bestSize = 0;
        set.split(/,\s+/).forEach(function (candidate) {
          var parts = candidate.trim().split(/\s+/);
          if (!parts[0]) return;
          var size = parseFloat(parts[1] || '');
          if (!size) size = 1;
          if (size > bestSize) { best = parts[0]; bestSize = size; }
        });
        if (best) source = best;
      }
      if (!source || source.indexOf('data:') === 0) return '';
      var width = parseInt(node.getAttribute('width'), 10) || 0;
      var height = parseInt(node.getAttribute('height'), 10) || 0;
      if ((width !== 0 && width < 48) || (height !== 0 && height < 48)) return '';
      var address;
      try {
        address = new URL(source, document.baseURI).href;
      } catch (e) {
        return '';
      }
      var alt = (node.getAttribute('alt') || '').replace(/[\[\]\n]+/g, ' ').trim();
      address = address.replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29');
      return '![' + alt + '](' + address + ')';
    }
  });
  turndown.remove(['script', 'style', 'iframe', 'noscript', 'form', 'button']);

  return JSON.stringify({
    title: article.title || document.title,
    byline: article.byline,
    siteName: article.siteName || meta('meta[property="og:site_name"]'),
    published: article.publishedTime || meta('meta[property="article:published_time"]'),
    markdown: turndown.turndown(article.content)
  });
})();
