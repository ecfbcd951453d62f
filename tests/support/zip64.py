#!/usr/bin/env python3
"""Rewrites a ZIP archive in its zip64 form, as packers write archives over 4 GiB: every size and
offset saturated in the classic fields and carried in zip64 extra fields, local and central, and
a zip64 end record with its locator before the classic end record. Entries and data stay as they
are, so tests meet the form at any size.

    zip64.py IN.zip OUT.zip [LIAR]

With LIAR, the local zip64 extra field of the entry named LIAR declares one byte more than its
central record, as a hostile packer's would.
"""
import struct
import sys

src, out = sys.argv[1:3]
liar = sys.argv[3].encode() if len(sys.argv) > 3 else None
data = open(src, "rb").read()
end = data.rfind(b"PK\x05\x06")
count, _, at = struct.unpack_from("<HII", data, end + 10)
SATURATED = 0xFFFFFFFF

body = bytearray()
central = bytearray()
for _ in range(count):
    (_, made, _, flags, method, mtime, mdate, crc, csize, usize, nlen, xlen, clen, _, _, eattr,
     local) = struct.unpack_from("<IHHHHHHIIIHHHHHII", data, at)
    name = data[at + 46:at + 46 + nlen]
    at += 46 + nlen + xlen + clen
    if flags & 0x08:
        sys.exit("entries with data descriptors are not rewritten")
    lnlen, lxlen = struct.unpack_from("<HH", data, local + 26)
    start = local + 30 + lnlen + lxlen
    offset = len(body)
    extra = struct.pack("<HHQQ", 1, 16, usize + (1 if name == liar else 0), csize)
    body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, flags, method, mtime, mdate, crc,
                        SATURATED, SATURATED, nlen, len(extra)) + name + extra
    body += data[start:start + csize]
    extra = struct.pack("<HHQQQ", 1, 24, usize, csize, offset)
    central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made, 45, flags, method, mtime, mdate,
                           crc, SATURATED, SATURATED, nlen, len(extra), 0, 0, 0, eattr,
                           SATURATED) + name + extra

directory = len(body)
body += central
record = len(body)
body += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, count, count, len(central),
                    directory)
body += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
body += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, SATURATED, SATURATED, 0)
open(out, "wb").write(body)
