// Reading what the browser drew: screenshots decoded to pixels, the page
// waited for until it stands still, and the focus ring looked for around the
// focused element.
import { inflateSync } from 'node:zlib';
import { frames } from './harness.mjs';

/** Decodes an 8-bit, non-interlaced RGB or RGBA PNG (what the browser's screenshots are). */
export function decodePng(png) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour] ?? 0;
      if (depth !== 8 || channels === 0 || interlace !== 0) throw new Error(`unsupported PNG (depth ${depth}, colour ${colour}, interlace ${interlace})`);
    } else if (type === 'IDAT') data.push(body);
    else if (type === 'IEND') break;
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rgb = new Uint8Array(width * height * 3);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = new Uint8Array(stride);
    for (let x = 0; x < stride; x += 1) {
      const a = x >= channels ? out[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = v & 0xff;
    }
    for (let x = 0; x < width; x += 1) rgb.set(out.subarray(x * channels, x * channels + 3), (y * width + x) * 3);
    previous = out;
  }
  return { width, height, rgb };
}

const CYAN = [0x25, 0xd9, 0xf5];

function near(image, x, y, colour, tolerance) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
  const i = (Math.round(y) * image.width + Math.round(x)) * 3;
  return Math.abs(image.rgb[i] - colour[0]) + Math.abs(image.rgb[i + 1] - colour[1]) + Math.abs(image.rgb[i + 2] - colour[2]) <= tolerance;
}

/**
 * How much of the ring is drawn on each side of `box` (CSS pixels, device
 * scale 1): along each side, the share of sample points where, within `reach`
 * pixels outward, the focused picture shows the ring's cyan and the picture
 * without focus does not. A side cut off (clipped, or outside the window) scores 0.
 */
export function ringSides(focused, rest, box, reach = 18) {
  const sides = {};
  const samples = 24;
  const walk = (name, point) => {
    let hits = 0;
    for (let k = 0; k < samples; k += 1) {
      const t = 0.15 + (0.7 * k) / (samples - 1);
      for (let d = 1; d <= reach; d += 1) {
        const [x, y] = point(t, d);
        if (near(focused, x, y, CYAN, 90) && !near(rest, x, y, CYAN, 90)) {
          hits += 1;
          break;
        }
      }
    }
    sides[name] = hits / samples;
  };
  const { x, y, width, height } = box;
  walk('top', (t, d) => [x + t * width, y - d]);
  walk('bottom', (t, d) => [x + t * width, y + height - 1 + d]);
  walk('left', (t, d) => [x - d, y + t * height]);
  walk('right', (t, d) => [x + width - 1 + d, y + t * height]);
  return sides;
}

/** Waits until nothing scrolls any more (smooth scrolls included) and the transitions have ended. */
export async function still(page) {
  let last = '';
  for (let same = 0, n = 0; same < 3; n += 1) {
    if (n > 600) throw new Error('the page kept scrolling');
    await frames(page, 1);
    const now = await page.evaluate(() => [scrollX, scrollY, ...[...document.querySelectorAll('.row__viewport')].map((v) => v.scrollLeft)].join());
    same = now === last ? same + 1 : 0;
    last = now;
  }
  await animationsEnded(page);
}

/**
 * Waits until the finite animations and transitions have ended. Those of
 * elements skipped off screen (automatic content visibility) are left out:
 * they do not run until their element is drawn again.
 */
export const animationsEnded = (page) =>
  page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.effect?.getComputedTiming().iterations !== Infinity)
        .filter((a) => a.effect?.target?.checkVisibility?.({ contentVisibilityAuto: true }) !== false)
        .map((a) => a.finished.catch(() => null)),
    ),
  );

/**
 * The ring drawn around the focused element, side by side (0..1), against the
 * same place once it has lost the focus; the focused picture is kept at `path` when given.
 */
export async function focusRing(page, path = undefined) {
  await still(page);
  const box = await page.evaluate(() => {
    const r = document.activeElement.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  const focused = decodePng(await page.screenshot({ path }));
  await page.evaluate(() => document.activeElement.blur());
  await still(page);
  const rest = decodePng(await page.screenshot());
  return ringSides(focused, rest, box);
}

export const wholeRing = (sides) => Object.values(sides).every((share) => share >= 0.8);
