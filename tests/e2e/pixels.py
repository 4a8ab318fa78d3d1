"""What the real window drew: its screenshots decoded to pixels, and the focus
ring looked for around an element's box (the ring's cyan just outside it, where
the same place without focus has none)."""
import struct
import zlib

CYAN = (0x25, 0xD9, 0xF5)


class Picture:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def near(self, x, y, colour, tolerance=90):
        x, y = round(x), round(y)
        if not (0 <= x < self.width and 0 <= y < self.height):
            return False
        i = (y * self.width + x) * 3
        return sum(abs(self.rgb[i + k] - colour[k]) for k in range(3)) <= tolerance


def decode_png(data):
    """An 8-bit, non-interlaced RGB or RGBA PNG, as WebKitWebDriver's screenshots are."""
    at, chunks, width, height, channels = 8, [], 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or not channels or interlace:
                raise ValueError(f"unsupported PNG: depth {depth}, colour {colour}, interlace {interlace}")
        elif kind == b"IDAT":
            chunks.append(body)
        elif kind == b"IEND":
            break
        at += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rgb = bytearray(width * height * 3)
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], raw[start + 1:start + 1 + stride]
        out = bytearray(stride)
        for x in range(stride):
            a = out[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            v = line[x]
            if kind == 1:
                v += a
            elif kind == 2:
                v += b
            elif kind == 3:
                v += (a + b) >> 1
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                v += a if pa <= pb and pa <= pc else b if pb <= pc else c
            out[x] = v & 0xFF
        for x in range(width):
            rgb[(y * width + x) * 3:(y * width + x) * 3 + 3] = out[x * channels:x * channels + 3]
        previous = out
    return Picture(width, height, bytes(rgb))


def ring_sides(focused, rest, box, reach=18, samples=24):
    """{side: share of points along it where the ring shows}, for box {x, y, width, height}."""
    x, y, w, h = box["x"], box["y"], box["width"], box["height"]
    walks = {
        "top": lambda t, d: (x + t * w, y - d),
        "bottom": lambda t, d: (x + t * w, y + h - 1 + d),
        "left": lambda t, d: (x - d, y + t * h),
        "right": lambda t, d: (x + w - 1 + d, y + t * h),
    }
    sides = {}
    for name, point in walks.items():
        hits = 0
        for k in range(samples):
            t = 0.15 + 0.7 * k / (samples - 1)
            if any(focused.near(*point(t, d), CYAN) and not rest.near(*point(t, d), CYAN) for d in range(1, reach + 1)):
                hits += 1
        sides[name] = hits / samples
    return sides
