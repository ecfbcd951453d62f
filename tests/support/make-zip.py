#!/usr/bin/env python3
"""Writes a ZIP archive from a JSON list of entries, including ones no honest packer makes.

    make-zip.py OUT.zip '[{"name": "a.txt", "data": "A"}, {"name": "link", "data": "a.txt",
                          "mode": 41471}, {"name": "d/", "dir": true}, {"dirs": 10001}]'

"mode" is the Unix mode put in the external attributes (41471 = 0o120777, a symbolic link);
"file" takes the content from a file; "stored": true stores it uncompressed; {"dirs": N} adds N
directory entries.
"""
import json
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")  # repeated names are the point of some archives
out, spec = sys.argv[1], sys.argv[2]
entries = json.load(open(spec[1:])) if spec.startswith("@") else json.loads(spec)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
    for entry in entries:
        if "dirs" in entry:
            for i in range(entry["dirs"]):
                archive.writestr(zipfile.ZipInfo(f"d{i}/"), b"")
            continue
        info = zipfile.ZipInfo(entry["name"], date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_STORED if entry.get("stored") else zipfile.ZIP_DEFLATED
        mode = entry.get("mode", 0o40755 if entry.get("dir") else 0o100644)
        info.external_attr = (mode << 16) | (0x10 if entry.get("dir") else 0)
        if "file" in entry:
            data = open(entry["file"], "rb").read()
        else:
            data = entry.get("data", "").encode()
        archive.writestr(info, data)
