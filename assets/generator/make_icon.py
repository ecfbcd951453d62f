#!/usr/bin/env python3
"""Makes the Windows icon of both programs from the branding emblem: an icon group of 16, 32, 64
and 128 pixel images (32-bit DIBs with their AND masks), each the emblem averaged down by whole
factors, so the small sizes keep its colours without a resampler's ringing. The result is
committed (assets/launcher.ico) as the resource compiler's input: the Windows build is a cross
build and runs nothing of its own. Run again when the emblem changes:
    assets/generator/make_icon.py assets/emblem.png assets/launcher.ico"""
import struct
import sys
import zlib


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG without interlacing, as rows of (r, g, b, a)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"make_icon: {path} is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"make_icon: {path} must be 8-bit RGB or RGBA without interlacing")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return rows


def shrink(rows, size):
    factor = len(rows) // size
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            block = [rows[y * factor + j][x * factor + i] for j in range(factor) for i in range(factor)]
            row.append(tuple((sum(p[c] for p in block) + len(block) // 2) // len(block) for c in range(4)))
        out.append(row)
    return out


def dib(rows):
    """BITMAPINFOHEADER with the double height of an icon, BGRA rows bottom-up, then the AND mask."""
    size = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # the alpha decides; the mask shows everything
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py EMBLEM.png OUT.ico")
    rows = read_png(sys.argv[1])
    if len(rows) != len(rows[0]) or len(rows) % 128 != 0:
        sys.exit("make_icon: the emblem must be square, a multiple of 128 pixels")
    images = [dib(shrink(rows, size)) for size in (16, 32, 64, 128)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip((16, 32, 64, 128), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    open(sys.argv[2], "wb").write(out + b"".join(images))


main()
