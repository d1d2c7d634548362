#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes jubilaeen97.mdb: a Jet 3 u_fahrer with the hiding column "Ausblenden" and the date of
entry "Eintritt", for service anniversaries. On Friday 11 December 2026 Müller has been 25 years
in the company; Abel will have been 10 years on Sunday 13 December; Zimmermann 25 years on
Saturday 12 December, his 60th birthday; Meyer 10 years on Thursday 10 December. Brandt (inactive)
and Fischer (hidden) entered on 11 December 2001 too but are never listed. Check with
`mdb-export jubilaeen97.mdb u_fahrer`.

With --eintritt-kaputt it writes eintritt_kaputt97.mdb instead: the same rows, but Abel's date of
entry lies after the year 9999 (beyond what Access can hold), and so does Brandt's, who is
inactive.

    python3 jubilaeen97.py [--eintritt-kaputt] [OUTPUT]
"""

import sys

import belegschaft97 as jet3

columns = jet3.fahrer + [jet3.Column("Ausblenden", jet3.BOOL, 0, 12),
                         jet3.Column("Eintritt", jet3.DATETIME, 8, 12)]


def person(number, first, last, phone, born, active, hidden, entered):
    return {"Personalnummer": number, "Vorname": first, "Nachname": last, "Telefon": phone,
            "Geburtstag": jet3.access_date(*born), "aktiv": active, "Ausblenden": hidden,
            "Eintritt": jet3.access_date(*entered)}


employees = [
    person(1, "Jürgen", "Müller", "089 123456", (1980, 12, 11), True, False, (2001, 12, 11)),
    person(2, "Petra", "Abel", "030 998877", (1991, 12, 11), True, False, (2016, 12, 13)),
    person(3, "Uwe", "Brandt", "040 1111", (1970, 12, 11), False, False, (2001, 12, 11)),
    person(4, "Maria", "Fischer", "0391 1234", (1988, 12, 12), True, True, (2001, 12, 11)),
    person(5, "Klaus", "Zimmermann", "0171 2345678", (1966, 12, 12), True, False, (2001, 12, 12)),
    person(6, "Eva", "Meyer", "0719 10743", (1976, 5, 5), True, False, (2016, 12, 10)),
]

arguments = sys.argv[1:]
name = "jubilaeen97.mdb"
if arguments[:1] == ["--eintritt-kaputt"]:
    arguments = arguments[1:]
    name = "eintritt_kaputt97.mdb"
    beyond = 4_000_000.0  # days after 30 December 1899: the year 12851
    for number in (2, 3):
        employees[number - 1]["Eintritt"] = beyond
jet3.write(arguments[0] if arguments else name, columns, employees)
