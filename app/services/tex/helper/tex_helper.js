'use strict';
// Long-lived formula renderer: one JSON request per input line
// {"id": n, "tex": "...", "display": bool}, one JSON answer per output line
// {"id": n, "svg": "..."} or {"id": n, "error": "..."}. Malformed TeX is an
// error (never MathJax's red error box), so the caller can fall back to the source.
const readline = require('readline');
const {mathjax} = require('mathjax-full/js/mathjax.js');
const {TeX} = require('mathjax-full/js/input/tex.js');
const {SVG} = require('mathjax-full/js/output/svg.js');
const {liteAdaptor} = require('mathjax-full/js/adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = require('mathjax-full/js/handlers/html.js');
const {AllPackages} = require('mathjax-full/js/input/tex/AllPackages.js');

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);
const tex = new TeX({
  // bussproofs needs a browser layout pass.
  packages: AllPackages.filter((name) => name !== 'bussproofs'),
  formatError: (jax, error) => { throw error; },
});
// No shared glyph cache: every answer stands alone.
const svg = new SVG({fontCache: 'none'});
const html = mathjax.document('', {InputJax: tex, OutputJax: svg});

function answer(message) {
  process.stdout.write(JSON.stringify(message) + '\n');
}

function render(request) {
  if (typeof request.tex !== 'string') throw new Error('tex missing');
  const node = html.convert(request.tex, {display: request.display === true});
  const out = adaptor.innerHTML(node);
  if (out.includes('data-mjx-error')) throw new Error('formula error');
  return out;
}

readline.createInterface({input: process.stdin}).on('line', (line) => {
  let request;
  try {
    request = JSON.parse(line);
  } catch (e) {
    return; // not a request
  }
  try {
    answer({id: request.id, svg: render(request)});
  } catch (e) {
    answer({id: request.id, error: String((e && e.message) || e)});
  }
}).on('close', () => process.exit(0));

answer({ready: true});
