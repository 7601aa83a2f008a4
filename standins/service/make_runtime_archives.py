#!/usr/bin/env python3
"""Writes the stand-in object store's runtime archives and the test archives.

The bytes are reproducible (fixed dates and modes), so the digests in
cmake/Deployment.cmake stay valid; run this again only when the content changes
and update those digests with `sha256sum`.
"""
import pathlib
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
STORE = ROOT / "standins/service/files/storage/orvanta/binaries"
TEST_DATA = ROOT / "tests/data/runtime"
DATE = (2024, 1, 1, 0, 0, 0)


def write_zip(path, entries):
    path.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, content in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.create_system = 3  # unix, so the mode below is honoured
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                zf.writestr(info, b"")
            else:
                info.external_attr = 0o100755 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                zf.writestr(info, content)


python = [
    ("3.13.12/", b""),
    ("3.13.12/bin/", b""),
    ("3.13.12/bin/python3", b"#!/bin/sh\necho Python 3.13.12\n"),
]
node = [
    ("bin/", b""),
    ("bin/node", b"#!/bin/sh\necho v22.22.2\n"),
]
for key in ("x64-linux", "arm64-linux"):
    write_zip(STORE / "python" / key / "3.13.12.zip", python)
    write_zip(STORE / "node" / key / "22.22.2.zip", node)

# An archive whose second entry climbs out of the install folder.
write_zip(TEST_DATA / "escaping_entry.zip", [
    ("bin/python3", b"#!/bin/sh\necho Python 3.13.12\n"),
    ("../../escape.txt", b"escaped\n"),
])

# One archive per kind of unsafe entry name, each after a harmless entry.
for stem, unsafe in (("unsafe_climbs_out", "tools/../../x"), ("unsafe_absolute", "/etc/x"), ("unsafe_dots", "a..b")):
    write_zip(TEST_DATA / (stem + ".zip"), [("bin/node", b"x"), (unsafe, b"x")])
