"""The demo's screenshot, with the standard library only.

  demo_shot.py save SHOT.xwd SHOT.png [--catalogue]
                                         XWD (ZPixmap, 24 or 32 bits per pixel,
                                         true colour) to PNG; exit 0 when the
                                         picture shows something (with
                                         --catalogue: the catalogue), 3 when
                                         not (the PNG is written either way)
  demo_shot.py check SHOT.png [--catalogue]
                                         the same judgement of a saved PNG;
                                         --catalogue also wants the home
                                         screen of the catalogue

Blank: one colour covers nearly the whole picture (a screen the window has not
painted yet, or the window's background alone). The catalogue, in a window of
at least 960 by 600: the top bar, a dark strip across the top with the light
letters of the logo at its left; under it pictures of many colours; and in the
lower part of the window the posters' pictures, not their empty frames.
"""
import struct
import sys
import zlib

BLANK_SHARE = 0.97  # one colour over this share of the pixels: nothing drawn
WINDOW_BACKGROUND = (0x05, 0x07, 0x0D)


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        row = bytearray()
        for x in range(width):
            p = line[x * step:(x + 1) * step]
            b, g, r = (p[0], p[1], p[2]) if byte_order == 0 else (p[-1], p[-2], p[-3])
            row += bytes((r, g, b))
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def read_png(path):
    """Reads the 8-bit RGB PNG that write_png makes (filter 0 rows)."""
    data = open(path, "rb").read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                raise ValueError("not an 8-bit RGB PNG")
        elif kind == b"IDAT":
            idat += body
        at += 12 + size
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    rows = []
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        if row[0] != 0:
            raise ValueError("PNG row filter other than none")
        rows.append(row[1:])
    return width, height, rows


def pixel(rows, x, y):
    row = rows[y]
    return row[x * 3], row[x * 3 + 1], row[x * 3 + 2]


def colour_counts(rows, width, x0, y0, x1, y1, step=1):
    counts = {}
    for y in range(y0, y1, step):
        for x in range(x0, min(x1, width), step):
            p = pixel(rows, x, y)
            counts[p] = counts.get(p, 0) + 1
    return counts


def blank_reason(width, height, rows):
    """Why the picture shows nothing, or None when it shows something."""
    counts = colour_counts(rows, width, 0, 0, width, height, 2)
    colour, most = max(counts.items(), key=lambda item: item[1])
    if most >= BLANK_SHARE * sum(counts.values()):
        name = "#%02x%02x%02x" % colour
        what = "le fond de la fenêtre" if colour == WINDOW_BACKGROUND else "une seule couleur"
        return f"{what} ({name}) sur {100 * most // sum(counts.values())} % de l'image"
    return None


def catalogue_reason(width, height, rows):
    """Why the picture shows no home screen of the catalogue, or None."""
    if width < 960 or height < 600:
        return f"image de {width}×{height}, plus petite que la fenêtre"
    # The bar: dark across its whole width at mid-height, with the logo's light
    # letters in its left part.
    bar_y = 28
    dark = sum(1 for x in range(0, width, 4) if max(pixel(rows, x, bar_y)) < 60)
    if dark < 0.6 * (width // 4):
        return "pas de barre sombre en haut de l'image"
    light = sum(1 for y in range(8, 56) for x in range(0, 400) if min(pixel(rows, x, y)) > 170)
    if light < 150:
        return f"pas de logo clair à gauche de la barre ({light} points clairs)"
    # Below it, the catalogue's pictures: many colours.
    below = colour_counts(rows, width, 0, 80, width, min(height, 560), 3)
    if len(below) < 500:
        return f"pas d'images sous la barre ({len(below)} couleurs)"
    # Empty poster frames leave a few dozen colours there; drawn posters thousands.
    lower = colour_counts(rows, width, 0, height * 13 // 20, width, height, 3)
    if len(lower) < 300:
        return f"pas d'affiches dans le bas de l'image ({len(lower)} couleurs)"
    return None


def main(argv):
    if len(argv) >= 3 and argv[0] == "save":
        width, height, rows = read_xwd(argv[1])
        write_png(argv[2], width, height, rows)
        reason = blank_reason(width, height, rows)
        if reason is None and "--catalogue" in argv[3:]:
            reason = catalogue_reason(width, height, rows)
    elif len(argv) >= 2 and argv[0] == "check":
        width, height, rows = read_png(argv[1])
        reason = blank_reason(width, height, rows)
        if reason is None and "--catalogue" in argv[2:]:
            reason = catalogue_reason(width, height, rows)
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if reason is not None:
        print(reason)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
