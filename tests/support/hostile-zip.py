#!/usr/bin/env python3
"""Rewrites a ZIP archive so that one entry lies about itself, as a hostile server's archive would.

    hostile-zip.py IN.zip OUT.zip MUTATION NAME

MUTATION: "outside" (the central directory puts the entry past the archive's end), "size" (both
headers declare one byte more), "size-small" (both headers declare 3 bytes, whatever the data
inflates to), "alias" (both headers name it with its last letter in capitals), "method" (both
headers give method 99), "local-name" (the local header names another file), "local-encrypted"
(only the local header sets the encrypted flag), "trailing" (16 bytes after the end of the entry's
deflate stream, inside its declared compressed size: the entry must be the last before the
central directory, which moves), "directory" (the end record declares a central directory larger
than the archive). Other offsets stay as they are.
"""
import struct
import sys

src, out, mutation, name = sys.argv[1:5]
data = bytearray(open(src, "rb").read())
end = data.rfind(b"PK\x05\x06")
count, cd_size, cd_offset = struct.unpack_from("<HII", data, end + 10)


def central_records():
    at = cd_offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        yield at, bytes(data[at + 46:at + 46 + name_len])
        at += 46 + name_len + extra_len + comment_len


target = name.encode()
for at, entry in central_records():
    if entry != target:
        continue
    local = struct.unpack_from("<I", data, at + 42)[0]
    if mutation == "outside":
        struct.pack_into("<I", data, at + 42, len(data) + 1000)
    elif mutation in ("size", "size-small"):
        size = struct.unpack_from("<I", data, at + 24)[0] + 1 if mutation == "size" else 3
        struct.pack_into("<I", data, at + 24, size)
        struct.pack_into("<I", data, local + 22, size)
    elif mutation == "alias":
        alias = entry[:-1] + entry[-1:].upper()
        data[at + 46:at + 46 + len(entry)] = alias
        data[local + 30:local + 30 + len(entry)] = alias
    elif mutation == "method":
        struct.pack_into("<H", data, at + 10, 99)
        struct.pack_into("<H", data, local + 8, 99)
    elif mutation == "local-name":
        other = entry[:-1] + b"~"
        data[local + 30:local + 30 + len(entry)] = other
    elif mutation == "local-encrypted":
        flags = struct.unpack_from("<H", data, local + 6)[0]
        struct.pack_into("<H", data, local + 6, flags | 1)
    elif mutation == "trailing":
        name_len, extra_len = struct.unpack_from("<HH", data, local + 26)
        compressed = struct.unpack_from("<I", data, at + 20)[0]
        if local + 30 + name_len + extra_len + compressed != cd_offset:
            sys.exit("trailing: the entry must be the last before the central directory")
        struct.pack_into("<I", data, at + 20, compressed + 16)
        struct.pack_into("<I", data, local + 18, compressed + 16)
        struct.pack_into("<I", data, end + 16, cd_offset + 16)
        data[cd_offset:cd_offset] = b"junk after deflate"[:16]
    elif mutation == "directory":
        struct.pack_into("<I", data, end + 12, len(data) * 2)
    else:
        sys.exit("unknown mutation " + mutation)
    open(out, "wb").write(data)
    sys.exit(0)
sys.exit("no entry " + name)
