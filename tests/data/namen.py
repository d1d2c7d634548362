#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes namen.mdb: belegschaft.mdb (Jet 4, from an independent Access writer) with names that
Windows-1252 cannot hold, as German workforces have them: Polish, Turkish, Serbo-Croatian,
Cyrillic and Vietnamese. Jet 4 keeps text as UTF-16; each name is replaced in place by one of
the same number of UTF-16 units, so nothing else in the file moves.

On 11 December: Đoković (no first name), Łucja Wiśniewski, Gülşen Yılmaz, Игорь Зуев (and
Brandt, inactive). On 12 March: Hương Nguyễn among the others.

    python3 namen.py [INPUT belegschaft.mdb] [OUTPUT namen.mdb]
"""

import sys

NAMES = {
    "Klaus": "Łucja",
    "Zimmermann": "Wiśniewski",
    "Jürgen": "Gülşen",
    "Müller": "Yılmaz",
    "Neumann": "Đoković",
    "Petra": "Игорь",
    "Abel": "Зуев",
    "Jonas": "Hương",
    "Becker": "Nguyễn",
}

source = sys.argv[1] if len(sys.argv) > 1 else "belegschaft.mdb"
target = sys.argv[2] if len(sys.argv) > 2 else "namen.mdb"
data = bytearray(open(source, "rb").read())
for old, new in NAMES.items():
    before, after = old.encode("utf-16-le"), new.encode("utf-16-le")
    assert len(before) == len(after), (old, new)
    assert data.count(before) == 1, old
    at = data.find(before)
    data[at : at + len(before)] = after
open(target, "wb").write(data)
