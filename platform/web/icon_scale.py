#!/usr/bin/env python3
"""icon_scale.py IN.png OUT.png FACTOR: the game's icon, each pixel made FACTOR x FACTOR, for the
page's manifest (an installed page wants an icon far larger than the drawn ones). Reads the
8-bit truecolour PNGs, with or without alpha, that the art tool writes."""

import struct
import sys
import zlib


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def rows_of(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"icon_scale: {path} is not a PNG")
    header = b"".join(c for k, c in chunks(data) if k == b"IHDR")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"icon_scale: {path} is not an 8-bit truecolour PNG")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(c for k, c in chunks(data) if k == b"IDAT"))
    stride = 1 + width * channels
    rows, last = [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for i in range(len(line)):
            left = line[i - channels] if i >= channels else 0
            up = last[i]
            corner = last[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                near = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))
                line[i] = (line[i] + near[2]) & 255
        rows.append(bytes(line))
        last = line
    return width, height, channels, rows


def write(path, width, height, channels, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if channels == 4 else 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                  + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: icon_scale.py IN.png OUT.png FACTOR")
    factor = int(sys.argv[3])
    width, height, channels, rows = rows_of(sys.argv[1])
    big = []
    for r in rows:
        line = b"".join(r[x * channels:(x + 1) * channels] * factor for x in range(width))
        big.extend([line] * factor)
    write(sys.argv[2], width * factor, height * factor, channels, big)


if __name__ == "__main__":
    main()
