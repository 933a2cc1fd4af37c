#!/usr/bin/env python3
"""The progression window as a screen reader meets it, through the desktop's accessibility bus.

Run on the test command's virtual display and session bus, as the exercise window's screen
reader test (tests/app/screen_reader_test.py, whose bus and program helpers it uses): the
fixture program writes a small history into a home of the test's own (two series ended 10 days
and 1 day ago, one being played today), then `orbelune --progression` opens over it. Listening
as a screen reader does (libatspi through GObject introspection), it reads the period list's
label, each chart's name and description in words, the totals and the table of answers with its
headers' names; it chooses another period through the list's accessible actions, and reads the
descriptions again. The window's accessible tree is dumped at the end (into the file named by
ORBELUNE_A11Y_DUMP, if set).

    progression_screen_reader_test.py PROGRAM FIXTURE

Exit status 0 when every check holds, 1 otherwise, 77 when it cannot run here (skipped).
"""

import os
import re
import subprocess
import sys
import tempfile

# The exercise window's test lends its helpers; nothing is written into the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import screen_reader_test as reader  # noqa: E402  (skips the test when libatspi is missing)
from screen_reader_test import Atspi, SKIP, find, pump, wait_for  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def same(found, expected, what):
    check(found == expected, f"{what}: {found!r}, expected {expected!r}")


def matches(found, pattern, what):
    check(found is not None and re.fullmatch(pattern, found) is not None,
          f"{what}: {found!r} does not match {pattern!r}")


FIRST_ANSWERS_MAJOR = "Réponses justes du premier coup, tons majeurs"
FIRST_ANSWERS_MINOR = "Réponses justes du premier coup, tons mineurs"
GRADES = "Note de chaque série"
REFLECTION = "Réflexion moyenne par question"
CONFUSION = "Réponses données selon la réponse attendue"
TOTALS = "Totaux"

DATE = r"\d\d/\d\d/\d{4}"
LAST = (rf"Dernière série, le {DATE} à \d\d:\d\d : note 15 sur 20, réflexion moyenne 6 s par "
        r"question\.")

# What each part of the window says of the period, by period: a description, or a pattern of it
# where it holds a date.
PERIODS = {
    "tout": {
        GRADES: ("pattern", rf"2 séries du {DATE} au {DATE}\. {LAST} Tendance sur la période : "
                            r"en hausse, de 10 à 15\."),
        REFLECTION: ("pattern", rf"2 séries du {DATE} au {DATE}\. {LAST} Tendance sur la "
                                r"période : stable, autour de 6\."),
        FIRST_ANSWERS_MAJOR: ("text", "II : 67 % (3 questions) ; III : 100 % (1 question) ; "
                                      "IV : 100 % (1 question) ; V : aucune question ; "
                                      "VI : aucune question."),
        FIRST_ANSWERS_MINOR: ("text", "III : 0 % (1 question) ; IV : aucune question ; "
                                      "V : aucune question ; VI : aucune question ; "
                                      "VII : 0 % (1 question)."),
        CONFUSION: ("text", "II, tons majeurs, attendue : 3 fois juste, 1 fois III ; "
                            "III, tons majeurs, attendue : 1 fois juste ; "
                            "IV, tons majeurs, attendue : 1 fois juste ; "
                            "III, tons mineurs, attendue : 1 abandon ; "
                            "VII, tons mineurs, attendue : 1 fois II (tons majeurs), 1 fois juste."),
        # The series being played counts its answered question, as in the bars.
        TOTALS: ("text", "Séries : 2 ; questions : 7 ; justes : 6 ; fausses : 2 ; "
                         "abandons : 1."),
    },
    "7 jours": {
        GRADES: ("pattern", rf"1 série\. {LAST} Pas de tendance sur une seule série\."),
        FIRST_ANSWERS_MAJOR: ("text", "II : 100 % (1 question) ; III : 100 % (1 question) ; "
                                      "IV : 100 % (1 question) ; V : aucune question ; "
                                      "VI : aucune question."),
        FIRST_ANSWERS_MINOR: ("text", "III : aucune question ; IV : aucune question ; "
                                      "V : aucune question ; VI : aucune question ; "
                                      "VII : 0 % (1 question)."),
        TOTALS: ("text", "Séries : 1 ; questions : 4 ; justes : 4 ; fausses : 1 ; "
                         "abandons : 0."),
    },
}


def read_period(window, period):
    for name, (kind, expected) in PERIODS[period].items():
        # The table's title is a label of the same name.
        node = find(window, role="table" if name == CONFUSION else None, name=name)
        check(node is not None, f"{period}: {name!r} is in the tree")
        if node is None:
            continue
        if kind == "text":
            same(node.get_description(), expected, f"{period}: {name!r}'s description")
        else:
            matches(node.get_description(), expected, f"{period}: {name!r}'s description")


def choose_period(periods, keys):
    """Opens the period list with a click and chooses in it with the keys."""
    box = periods.get_extents(Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(box.x + box.width // 2, box.y + box.height // 2, "b1c")
    popup = wait_for(lambda: find(periods, role="list item", name="tout")
                     if "showing" in reader.states(find(periods, role="list")) else None, 10)
    check(popup is not None, "the period list opens")
    pump(0.3)
    for key in keys:
        Atspi.generate_keyboard_event(key, None, Atspi.KeySynthType.SYM)
        pump(0.2)



def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skipped: needs the test command's virtual display and session bus")
        return SKIP
    program_path, fixture = sys.argv[1:]
    home = tempfile.mkdtemp(prefix="orbelune-a11y-progression.")
    bus = reader.start_accessibility_bus()
    program = None
    try:
        history = os.path.join(home, ".local/share/orbelune/progression.sqlite")
        subprocess.run([fixture, history], check=True, env={**os.environ, "XDG_RUNTIME_DIR": home})
        Atspi.init()
        Atspi.set_timeout(30000, 30000)
        program, _ = reader.start_program(program_path, home, ["--progression"])
        desktop = Atspi.get_desktop(0)

        def window():
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is None or app.get_process_id() != program.pid:
                    continue
                for j in range(app.get_child_count()):
                    child = app.get_child_at_index(j)
                    if child is not None and child.get_name() == "Progression — Orbelune":
                        return child
            return None

        progression = wait_for(window)
        if progression is None:
            print("the progression window did not reach the accessibility bus")
            return 1
        wait_for(lambda: find(progression, name=GRADES))
        pump(1)

        # The period list is read with its label.
        periods = find(progression, role="combo box")
        check(periods is not None, "the period list is in the tree")
        if periods is not None:
            labels = [target.get_name()
                      for relation in periods.get_relation_set()
                      if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY
                      for target in (relation.get_target(i)
                                     for i in range(relation.get_n_targets()))]
            same(labels, ["Période :"], "the period list's labels")
            same(periods.get_name(), "tout", "the period shown first")

        read_period(progression, "tout")

        # The table of answers: its headers name the answer given and the answer expected.
        table = find(progression, role="table", name=CONFUSION)
        check(table is not None, "the table of answers is a table named by its title")
        if table is not None:
            columns = [table.get_column_description(c) for c in range(table.get_n_columns())]
            rows = [table.get_row_description(r) for r in range(table.get_n_rows())]
            print("columns:", columns)
            print("rows:", rows)
            same(columns[2:5], ["donnée : II, tons majeurs", "donnée : III, tons majeurs",
                                "donnée : IV, tons majeurs"], "the first columns' headers")
            same(columns[-1:], ["abandon"], "the last column's header")
            same(rows[-1:], ["attendue : VII, tons mineurs"], "the last row's header")

        if periods is not None:
            # Home, Enter: the first period of the list.
            choose_period(periods, [0xFF50, 0xFF0D])
            wait_for(lambda: periods.get_name() == "7 jours", 10)
            pump(0.5)
            same(periods.get_name(), "7 jours", "the period chosen")
            read_period(progression, "7 jours")

        reader.leave_tree(progression)
    finally:
        reader.stop(program, bus, home)
    print("failures:", len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
