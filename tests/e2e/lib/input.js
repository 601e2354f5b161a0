'use strict';
// Keys and presses with the times they were made, through the browser's input protocol: the page
// reads each event's `timeStamp` as the time its key or button was pressed, as the window's
// engine gives the X server's time, whenever the event reaches it. So a test can deliver keys a
// frame apart that were made 2 ms apart (a scanner), or a press ahead of keys made before it (as
// the window's engine lets a press overtake keys still queued).
//
//   const k = await inputAt(page);
//   const at = k.clock();                          // now, in ms of the test's clock
//   await k.type('3830005', at, 2);                // made 2 ms apart, delivered at once
//   await k.type('3830005', at, 2, 40);            // made 2 ms apart, delivered 40 ms apart
//   await k.key('Enter', at + 20);
//   await k.press(x, y, at + 30);                  // a click made 30 ms in
//   await k.scan('3830005');                       // a scanner's code and its Enter, made now
const { sleep } = require('./wait');

const SCANNER_GAP = 2;  // ms between a scanner's keys, as made

// The marks an amount or an address holds: [code, Windows key code].
const MARKS = { ' ': ['Space', 32], '.': ['Period', 190], ',': ['Comma', 188], '-': ['Minus', 189], '@': ['Digit2', 50] };

function keyOf(ch) {
  if (ch === 'Enter') return { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, text: '\r' };
  if (ch === 'Tab') return { key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9 };
  if (/^[0-9]$/.test(ch)) return { key: ch, code: `Digit${ch}`, windowsVirtualKeyCode: 48 + Number(ch), text: ch };
  if (/^[a-z]$/i.test(ch)) {
    return { key: ch, code: `Key${ch.toUpperCase()}`, windowsVirtualKeyCode: ch.toUpperCase().charCodeAt(0), text: ch };
  }
  const [code, vk] = MARKS[ch] || ['', 0];
  return { key: ch, code, windowsVirtualKeyCode: vk, text: ch };
}

async function inputAt(page) {
  const cdp = await page.context().newCDPSession(page);
  // The protocol's times are seconds since the epoch. The test's clock reads now, and never less
  // than 100 ms after a time it gave: what the test makes next is made after a pause after what
  // it made, and after every event the test sent before without a time of its own (those are
  // made as they are sent).
  const epoch = Date.now();
  let last = 0;
  let pointer = null;
  const stamp = (ms) => (epoch + ms) / 1000;
  const k = {
    clock: () => {
      last = Math.max(last + 100, Date.now() - epoch);
      return last;
    },
    async key(name, at) {
      const desc = keyOf(name);
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...desc, timestamp: stamp(at) });
      const { text, ...up } = desc;
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...up, timestamp: stamp(at + 0.5) });
      last = Math.max(last, at);
    },
    // Keys made `gap` ms apart from `at`, delivered `pace` ms apart (0: at once).
    async type(text, at, gap, pace = 0) {
      for (const [i, ch] of [...text].entries()) {
        if (pace && i) await sleep(pace);
        await k.key(ch, at + i * gap);
      }
      return at + text.length * gap;
    },
    // A scanner's code and its Enter, made from now.
    async scan(code) {
      await k.key('Enter', await k.type(code, k.clock(), SCANNER_GAP));
    },
    // The pointer moved to (x, y) at `at`. The browser hands a move to the page with its next
    // frame: a press that is to come at once is made where the pointer already is.
    async move(x, y, at) {
      await cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x, y, timestamp: stamp(at) });
      pointer = [x, y];
    },
    // A click (press and release) of the left button made at `at`, moving there first if need be.
    async press(x, y, at) {
      const base = { x, y, button: 'left', clickCount: 1 };
      if (!pointer || pointer[0] !== x || pointer[1] !== y) await k.move(x, y, at - 1);
      await cdp.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...base, timestamp: stamp(at) });
      await cdp.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...base, timestamp: stamp(at + 1) });
      last = Math.max(last, at + 1);
    },
  };
  return k;
}

// The centre of the element `selector` shows.
async function centreOf(page, selector) {
  const box = await page.locator(selector).boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

// A person's typing over the text of field `selector`: all of it selected, then `text` key by key
// at a person's pace (the page tells a scanner's code from typing by its keys' pace).
const PERSON_DELAY = 60;
async function typeOver(page, selector, text) {
  await page.focus(selector);
  await page.keyboard.press('Control+A');
  if (text === '') await page.keyboard.press('Backspace');
  else await page.keyboard.type(text, { delay: PERSON_DELAY });
}

module.exports = { inputAt, centreOf, typeOver, PERSON_DELAY, SCANNER_GAP };
