#!/usr/bin/python3
"""Writes an ID3v2 tag with mutagen, an independent writer, for the tag reader's tests.

tag_mp3.py IN OUT --version 3|4 [--encoder TEXT] [--cover PICTURE] [--mime TYPE]
           [--description TEXT] [--utf16] [--padding N]

OUT is IN with a tag in front: TENC holds the encoder text, APIC the cover with the
given type text ("image/jpeg" by default), picture type 3 (front cover) and the given
description (empty by default), in Latin-1, or in UTF-16 with --utf16.
"""
import argparse
import shutil

from mutagen.id3 import ID3, APIC, TENC, TIT2

p = argparse.ArgumentParser()
p.add_argument("src")
p.add_argument("dst")
p.add_argument("--version", type=int, default=3)
p.add_argument("--encoder")
p.add_argument("--cover")
p.add_argument("--mime", default="image/jpeg")
p.add_argument("--description", default="")
p.add_argument("--utf16", action="store_true")
p.add_argument("--title")
p.add_argument("--padding", type=int, default=0)
a = p.parse_args()

shutil.copyfile(a.src, a.dst)
tags = ID3()
if a.title:
    tags.add(TIT2(encoding=0, text=a.title))
if a.encoder:
    tags.add(TENC(encoding=0, text=a.encoder))
if a.cover:
    with open(a.cover, "rb") as f:
        tags.add(APIC(encoding=1 if a.utf16 else 0, mime=a.mime, type=3, desc=a.description, data=f.read()))
tags.save(a.dst, v2_version=a.version, padding=lambda info: a.padding)
