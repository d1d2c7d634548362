#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes ausblenden97.mdb: the employees of belegschaft97.mdb with one more yes/no column,
"Ausblenden", the column a company names in [DB] Ausblenden to keep employees off the list.
On 11 December Müller (active) has it set, Abel (active) has it cleared, Brandt (inactive) has
it set; Fischer, born on 29 February, has it cleared. Check with `mdb-export ausblenden97.mdb
u_fahrer`.

    python3 ausblenden97.py [OUTPUT]
"""

import sys

import belegschaft97 as jet3

columns = jet3.fahrer + [jet3.Column("Ausblenden", jet3.BOOL, 0, 12)]
hidden = {1: True, 2: False, 3: True, 4: False}
employees = [dict(e, Ausblenden=hidden[e["Personalnummer"]]) for e in jet3.employees]

jet3.write(sys.argv[1] if len(sys.argv) > 1 else "ausblenden97.mdb", columns, employees)
