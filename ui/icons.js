'use strict';
// Line icons for the page, and the emoji in its texts shown as those icons.
//
// The drawings are from Iconoir (https://iconoir.com), MIT licence:
//   Copyright (c) 2021 Luca Burgio
//   Permission is hereby granted, free of charge, to any person obtaining a copy of this
//   software and associated documentation files (the "Software"), to deal in the Software
//   without restriction, including without limitation the rights to use, copy, modify, merge,
//   publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons
//   to whom the Software is furnished to do so, subject to the following conditions:
//   The above copyright notice and this permission notice shall be included in all copies or
//   substantial portions of the Software.
//   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
//   INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
//   PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE
//   FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
//   OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
//   DEALINGS IN THE SOFTWARE.

// Each icon is a list of paths on a 24 × 24 grid: 's' stroke, 'f' fill only, 'fs' fill and stroke.
const ICONS = {
  cart: [['fs', 'M19.5 22C20.3284 22 21 21.3284 21 20.5C21 19.6716 20.3284 19 19.5 19C18.6716 19 18 19.6716 18 20.5C18 21.3284 18.6716 22 19.5 22Z'], ['fs', 'M9.5 22C10.3284 22 11 21.3284 11 20.5C11 19.6716 10.3284 19 9.5 19C8.67157 19 8 19.6716 8 20.5C8 21.3284 8.67157 22 9.5 22Z'], ['s', 'M5 4H22L20 15H7L5 4ZM5 4C4.83333 3.33333 4 2 2 2'], ['s', 'M20 15H7H5.23077C3.44646 15 2.5 15.7812 2.5 17C2.5 18.2188 3.44646 19 5.23077 19H19.5']],
  page: [['s', 'M4 21.4V2.6C4 2.26863 4.26863 2 4.6 2H16.2515C16.4106 2 16.5632 2.06321 16.6757 2.17574L19.8243 5.32426C19.9368 5.43679 20 5.5894 20 5.74853V21.4C20 21.7314 19.7314 22 19.4 22H4.6C4.26863 22 4 21.7314 4 21.4Z'], ['s', 'M8 10L16 10'], ['s', 'M8 18L16 18'], ['s', 'M8 14L12 14'], ['s', 'M16 2V5.4C16 5.73137 16.2686 6 16.6 6H20']],
  list: [['s', 'M8 6L20 6'], ['s', 'M4 6.01L4.01 5.99889'], ['s', 'M4 12.01L4.01 11.9989'], ['s', 'M4 18.01L4.01 17.9989'], ['s', 'M8 12L20 12'], ['s', 'M8 18L20 18']],
  reports: [['s', 'M9 21H15M9 21V16M9 21H3.6C3.26863 21 3 20.7314 3 20.4V16.6C3 16.2686 3.26863 16 3.6 16H9M15 21V9M15 21H20.4C20.7314 21 21 20.7314 21 20.4V3.6C21 3.26863 20.7314 3 20.4 3H15.6C15.2686 3 15 3.26863 15 3.6V9M15 9H9.6C9.26863 9 9 9.26863 9 9.6V16']],
  box: [['f', 'M2.6954 7.18536L11.6954 11.1854L12.3046 9.81464L3.3046 5.81464L2.6954 7.18536ZM12.75 21.5V10.5H11.25V21.5H12.75ZM12.3046 11.1854L21.3046 7.18536L20.6954 5.81464L11.6954 9.81464L12.3046 11.1854Z'], ['s', 'M3 17.1101V6.88992C3 6.65281 3.13964 6.43794 3.35632 6.34164L11.7563 2.6083C11.9115 2.53935 12.0885 2.53935 12.2437 2.6083L20.6437 6.34164C20.8604 6.43794 21 6.65281 21 6.88992V17.1101C21 17.3472 20.8604 17.5621 20.6437 17.6584L12.2437 21.3917C12.0885 21.4606 11.9115 21.4606 11.7563 21.3917L3.35632 17.6584C3.13964 17.5621 3 17.3472 3 17.1101Z'], ['s', 'M7.5 4.5L16.1437 8.34164C16.3604 8.43794 16.5 8.65281 16.5 8.88992V12.5']],
  group: [['s', 'M1 20V19C1 15.134 4.13401 12 8 12V12C11.866 12 15 15.134 15 19V20'], ['s', 'M13 14V14C13 11.2386 15.2386 9 18 9V9C20.7614 9 23 11.2386 23 14V14.5'], ['s', 'M8 12C10.2091 12 12 10.2091 12 8C12 5.79086 10.2091 4 8 4C5.79086 4 4 5.79086 4 8C4 10.2091 5.79086 12 8 12Z'], ['s', 'M18 9C19.6569 9 21 7.65685 21 6C21 4.34315 19.6569 3 18 3C16.3431 3 15 4.34315 15 6C15 7.65685 16.3431 9 18 9Z']],
  truck: [['s', 'M7 19C8.10457 19 9 18.1046 9 17C9 15.8954 8.10457 15 7 15C5.89543 15 5 15.8954 5 17C5 18.1046 5.89543 19 7 19Z'], ['s', 'M17 19C18.1046 19 19 18.1046 19 17C19 15.8954 18.1046 15 17 15C15.8954 15 15 15.8954 15 17C15 18.1046 15.8954 19 17 19Z'], ['s', 'M14 17V6.6C14 6.26863 13.7314 6 13.4 6H2.6C2.26863 6 2 6.26863 2 6.6V16.4C2 16.7314 2.26863 17 2.6 17H4.65'], ['s', 'M14 17H9.05005'], ['s', 'M14 9H19.6101C19.8472 9 20.0621 9.13964 20.1584 9.35632L21.9483 13.3836C21.9824 13.4604 22 13.5434 22 13.6273V16.4C22 16.7314 21.7314 17 21.4 17H19.5'], ['s', 'M14 17H15']],
  binMinus: [['s', 'M8.99219 13H11.9922H14.9922'], ['s', 'M3.03919 4.2939C3.01449 4.10866 3.0791 3.92338 3.23133 3.81499C3.9272 3.31953 6.3142 2 12 2C17.6858 2 20.0728 3.31952 20.7687 3.81499C20.9209 3.92338 20.9855 4.10866 20.9608 4.2939L19.2616 17.0378C19.0968 18.2744 18.3644 19.3632 17.2813 19.9821L16.9614 20.1649C13.8871 21.9217 10.1129 21.9217 7.03861 20.1649L6.71873 19.9821C5.6356 19.3632 4.90325 18.2744 4.73838 17.0378L3.03919 4.2939Z'], ['s', 'M3 5C5.57143 7.66666 18.4286 7.66662 21 5']],
  settings: [['s', 'M12 15C13.6569 15 15 13.6569 15 12C15 10.3431 13.6569 9 12 9C10.3431 9 9 10.3431 9 12C9 13.6569 10.3431 15 12 15Z'], ['s', 'M19.6224 10.3954L18.5247 7.7448L20 6L18 4L16.2647 5.48295L13.5578 4.36974L12.9353 2H10.981L10.3491 4.40113L7.70441 5.51596L6 4L4 6L5.45337 7.78885L4.3725 10.4463L2 11V13L4.40111 13.6555L5.51575 16.2997L4 18L6 20L7.79116 18.5403L10.397 19.6123L11 22H13L13.6045 19.6132L16.2551 18.5155C16.6969 18.8313 18 20 18 20L20 18L18.5159 16.2494L19.6139 13.598L21.9999 12.9772L22 11L19.6224 10.3954Z']],
  phone: [['s', 'M12 16.01L12.01 15.9989'], ['s', 'M7 19.4V4.6C7 4.26863 7.26863 4 7.6 4H16.4C16.7314 4 17 4.26863 17 4.6V19.4C17 19.7314 16.7314 20 16.4 20H7.6C7.26863 20 7 19.7314 7 19.4Z']],
  user: [['s', 'M5 20V19C5 15.134 8.13401 12 12 12V12C15.866 12 19 15.134 19 19V20'], ['s', 'M12 12C14.2091 12 16 10.2091 16 8C16 5.79086 14.2091 4 12 4C9.79086 4 8 5.79086 8 8C8 10.2091 9.79086 12 12 12Z']],
  card: [['s', 'M22 9V17C22 18.1046 21.1046 19 20 19H4C2.89543 19 2 18.1046 2 17V7C2 5.89543 2.89543 5 4 5H20C21.1046 5 22 5.89543 22 7V9ZM22 9H6']],
  plus: [['s', 'M6 12H12M18 12H12M12 12V6M12 12V18']],
  trash: [['s', 'M20 9L18.005 20.3463C17.8369 21.3026 17.0062 22 16.0353 22H7.96474C6.99379 22 6.1631 21.3026 5.99496 20.3463L4 9'], ['s', 'M21 6L15.375 6M3 6L8.625 6M8.625 6V4C8.625 2.89543 9.52043 2 10.625 2H13.375C14.4796 2 15.375 2.89543 15.375 4V6M8.625 6L15.375 6']],
  folder: [['s', 'M2 11V4.6C2 4.26863 2.26863 4 2.6 4H8.77805C8.92127 4 9.05977 4.05124 9.16852 4.14445L12.3315 6.85555C12.4402 6.94876 12.5787 7 12.722 7H21.4C21.7314 7 22 7.26863 22 7.6V11M2 11V19.4C2 19.7314 2.26863 20 2.6 20H21.4C21.7314 20 22 19.7314 22 19.4V11M2 11H22']],
  edit: [['s', 'M14.3632 5.65156L15.8431 4.17157C16.6242 3.39052 17.8905 3.39052 18.6716 4.17157L20.0858 5.58579C20.8668 6.36683 20.8668 7.63316 20.0858 8.41421L18.6058 9.8942M14.3632 5.65156L4.74749 15.2672C4.41542 15.5993 4.21079 16.0376 4.16947 16.5054L3.92738 19.2459C3.87261 19.8659 4.39148 20.3848 5.0115 20.33L7.75191 20.0879C8.21972 20.0466 8.65806 19.8419 8.99013 19.5099L18.6058 9.8942M14.3632 5.65156L18.6058 9.8942']],
  mail: [['s', 'M7 9L12 12.5L17 9'], ['s', 'M2 17V7C2 5.89543 2.89543 5 4 5H20C21.1046 5 22 5.89543 22 7V17C22 18.1046 21.1046 19 20 19H4C2.89543 19 2 18.1046 2 17Z']],
  warning: [['s', 'M20.0429 21H3.95705C2.41902 21 1.45658 19.3364 2.22324 18.0031L10.2662 4.01533C11.0352 2.67792 12.9648 2.67791 13.7338 4.01532L21.7768 18.0031C22.5434 19.3364 21.581 21 20.0429 21Z'], ['s', 'M12 9V13'], ['s', 'M12 17.01L12.01 16.9989']],
  check: [['s', 'M5 13L9 17L19 7']],
  xmark: [['s', 'M6.75827 17.2426L12.0009 12M17.2435 6.75736L12.0009 12M12.0009 12L6.75827 6.75736M12.0009 12L17.2435 17.2426']],
  search: [['s', 'M17 17L21 21'], ['s', 'M3 11C3 15.4183 6.58172 19 11 19C13.213 19 15.2161 18.1015 16.6644 16.6493C18.1077 15.2022 19 13.2053 19 11C19 6.58172 15.4183 3 11 3C6.58172 3 3 6.58172 3 11Z']],
  refresh: [['s', 'M21.8883 13.5C21.1645 18.3113 17.013 22 12 22C6.47715 22 2 17.5228 2 12C2 6.47715 6.47715 2 12 2C16.1006 2 19.6248 4.46819 21.1679 8'], ['s', 'M17 8H21.4C21.7314 8 22 7.73137 22 7.4V3']],
  hourglass: [['s', 'M12 12C15.866 12 19 8.86599 19 5H5C5 8.86599 8.13401 12 12 12ZM12 12C15.866 12 19 15.134 19 19H5C5 15.134 8.13401 12 12 12Z'], ['s', 'M5 2L12 2L19 2'], ['s', 'M5 22H12L19 22']],
  label: [['s', 'M3 17.4V6.6C3 6.26863 3.26863 6 3.6 6H16.6789C16.8795 6 17.0668 6.10026 17.1781 6.26718L20.7781 11.6672C20.9125 11.8687 20.9125 12.1313 20.7781 12.3328L17.1781 17.7328C17.0668 17.8997 16.8795 18 16.6789 18H3.6C3.26863 18 3 17.7314 3 17.4Z']],
  sun: [['s', 'M12 18C15.3137 18 18 15.3137 18 12C18 8.68629 15.3137 6 12 6C8.68629 6 6 8.68629 6 12C6 15.3137 8.68629 18 12 18Z'], ['s', 'M22 12L23 12'], ['s', 'M12 2V1'], ['s', 'M12 23V22'], ['s', 'M20 20L19 19'], ['s', 'M20 4L19 5'], ['s', 'M4 20L5 19'], ['s', 'M4 4L5 5'], ['s', 'M1 12L2 12']],
  moon: [['s', 'M3 11.5066C3 16.7497 7.25034 21 12.4934 21C16.2209 21 19.4466 18.8518 21 15.7259C12.4934 15.7259 8.27411 11.5066 8.27411 3C5.14821 4.55344 3 7.77915 3 11.5066Z']],
  computer: [['s', 'M2 21L17 21'], ['s', 'M21 21L22 21'], ['s', 'M2 16.4V3.6C2 3.26863 2.26863 3 2.6 3H21.4C21.7314 3 22 3.26863 22 3.6V16.4C22 16.7314 21.7314 17 21.4 17H2.6C2.26863 17 2 16.7314 2 16.4Z']],
  printer: [['s', 'M17 13.01L17.01 12.9989'], ['s', 'M7 17H17M6 10V3.6C6 3.26863 6.26863 3 6.6 3H17.4C17.7314 3 18 3.26863 18 3.6V10M21 20.4V14C21 11.7909 19.2091 10 17 10H7C4.79086 10 3 11.7909 3 14V20.4C3 20.7314 3.26863 21 3.6 21H20.4C20.7314 21 21 20.7314 21 20.4Z']],
  key: [['s', 'M10 12C10 14.2091 8.20914 16 6 16C3.79086 16 2 14.2091 2 12C2 9.79086 3.79086 8 6 8C8.20914 8 10 9.79086 10 12ZM10 12H22V15'], ['s', 'M18 12V15']],
  wifi: [['s', 'M12 19.51L12.01 19.4989'], ['s', 'M2 8C8 3.5 16 3.5 22 8'], ['s', 'M5 12C9 9 15 9 19 12'], ['s', 'M8.5 15.5C10.7504 14.1 13.2498 14.0996 15.5001 15.5']],
  database: [['s', 'M5 12V18C5 18 5 21 12 21C19 21 19 18 19 18V12'], ['s', 'M5 6V12C5 12 5 15 12 15C19 15 19 12 19 12V6'], ['s', 'M12 3C19 3 19 6 19 6C19 6 19 9 12 9C5 9 5 6 5 6C5 6 5 3 12 3Z']],
  archive: [['s', 'M7 6L17 6'], ['s', 'M7 9L17 9'], ['s', 'M9 17H15'], ['s', 'M3 12H2.6C2.26863 12 2 12.2686 2 12.6V21.4C2 21.7314 2.26863 22 2.6 22H21.4C21.7314 22 22 21.7314 22 21.4V12.6C22 12.2686 21.7314 12 21.4 12H21M3 12V2.6C3 2.26863 3.26863 2 3.6 2H20.4C20.7314 2 21 2.26863 21 2.6V12M3 12H21']],
  erase: [['s', 'M21 21L9 21'], ['s', 'M15.889 14.8891L8.46436 7.46448'], ['s', 'M2.8934 12.6066L12.0858 3.41421C12.8668 2.63317 14.1332 2.63317 14.9142 3.41421L19.864 8.36396C20.645 9.14501 20.645 10.4113 19.864 11.1924L10.6213 20.435C10.2596 20.7968 9.76894 21 9.25736 21C8.74577 21 8.25514 20.7968 7.8934 20.435L2.8934 15.435C2.11235 14.654 2.11235 13.3877 2.8934 12.6066Z']],
  play: [['s', 'M6.90588 4.53682C6.50592 4.2998 6 4.58808 6 5.05299V18.947C6 19.4119 6.50592 19.7002 6.90588 19.4632L18.629 12.5162C19.0211 12.2838 19.0211 11.7162 18.629 11.4838L6.90588 4.53682Z']],
};

const EMOJI_ICONS = {
  '🛒': 'cart', '📋': 'page', '🗒': 'list', '📊': 'reports', '📦': 'box', '👥': 'group',
  '📥': 'truck', '📤': 'binMinus', '⚙': 'settings', '📱': 'phone', '👤': 'user', '💳': 'card',
  '➕': 'plus', '🗑': 'trash', '📂': 'folder', '✏': 'edit', '✉': 'mail', '⚠': 'warning',
  '✔': 'check', '✖': 'xmark', '📄': 'page', '🔍': 'search', '⟳': 'refresh', '🔄': 'refresh',
  '↻': 'refresh', '♻': 'refresh', '⏳': 'hourglass', '🏷': 'label', '☀': 'sun', '🌙': 'moon',
  '🖥': 'computer', '🧾': 'printer', '🔑': 'key', '📶': 'wifi', '🗄': 'database', '🗂': 'archive',
  '🧹': 'erase', '▶': 'play', '⌨': 'computer',
};

function icon(name, cls) {
  const paths = ICONS[name];
  if (!paths) return '';
  const body = paths.map(([kind, d]) => {
    if (kind === 'f') return `<path d="${d}" fill="currentColor" stroke="none"/>`;
    if (kind === 'fs') return `<path d="${d}" fill="currentColor"/>`;
    return `<path d="${d}"/>`;
  }).join('');
  return `<svg class="ic${cls ? ' ' + cls : ''}" viewBox="0 0 24 24" fill="none" stroke="currentColor"`
    + ` stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${body}</svg>`;
}

// Each drawing is parsed once; a long table of marks clones it instead of parsing it per row.
const ICON_NODES = new Map();

function iconNode(name) {
  let node = ICON_NODES.get(name);
  if (!node) {
    const tpl = document.createElement('template');
    tpl.innerHTML = icon(name);
    node = tpl.content.firstChild || document.createTextNode('');
    ICON_NODES.set(name, node);
  }
  return node.cloneNode(true);
}

// One expression for all emoji, longest first, each optionally followed by U+FE0F.
const EMOJI_RE = new RegExp('(' + Object.keys(EMOJI_ICONS)
  .sort((a, b) => b.length - a.length)
  .map((k) => k.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))
  .join('|') + ')\uFE0F?', 'gu');
const ICON_SKIP = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'OPTION', 'SCRIPT', 'STYLE', 'PRE', 'svg', 'SVG']);

function iconSkipped(el) {
  for (let e = el; e; e = e.parentNode) if (e.nodeType === 1 && ICON_SKIP.has(e.nodeName)) return true;
  return false;
}

function iconizeText(node) {
  const text = node.nodeValue;
  EMOJI_RE.lastIndex = 0;
  if (!text || !EMOJI_RE.test(text) || !node.parentNode || iconSkipped(node.parentNode)) return;
  const frag = document.createDocumentFragment();
  let last = 0;
  EMOJI_RE.lastIndex = 0;
  for (const m of text.matchAll(EMOJI_RE)) {
    if (m.index > last) frag.appendChild(document.createTextNode(text.slice(last, m.index)));
    frag.appendChild(iconNode(EMOJI_ICONS[m[1]]));
    last = m.index + m[0].length;
  }
  if (last < text.length) frag.appendChild(document.createTextNode(text.slice(last)));
  node.parentNode.replaceChild(frag, node);
}

function iconize(root) {
  if (!root) return;
  if (root.nodeType === 3) return iconizeText(root);
  if (root.nodeType !== 1 && root.nodeType !== 11) return;
  if (root.nodeType === 1 && iconSkipped(root)) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const found = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(n);
  found.forEach(iconizeText);
}

new MutationObserver((records) => {
  for (const r of records) {
    if (r.type === 'characterData') iconize(r.target);
    else r.addedNodes.forEach(iconize);
  }
}).observe(document, { childList: true, subtree: true, characterData: true });
document.addEventListener('DOMContentLoaded', () => iconize(document.body));
