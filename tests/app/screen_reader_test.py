#!/usr/bin/env python3
"""The real program as a screen reader meets it, through the desktop's accessibility bus.

Run on the test command's virtual display and session bus: this starts the accessibility bus
(at-spi-bus-launcher), then the program with its toolkit's bridge always on, and listens as a
screen reader does (libatspi through GObject introspection) to every event the program sends
while a question is asked and settles, first abandoned, then answered right. It presses the
buttons through their accessible actions, as a screen reader's user does, and dumps the
accessible tree of the window at the end (into the file named by ORBELUNE_A11Y_DUMP, if set).

    screen_reader_test.py PROGRAM

Exit status 0 when every check holds, 1 otherwise, 77 when it cannot run here (skipped).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as error:
    print(f"skipped: libatspi's introspection is not installed ({error})")
    sys.exit(SKIP)

ANSWER_DESCRIPTION = "La réponse de la dernière question"
# The answer buttons' accessible names, by the answer number the program logs (1 to 10).
ANSWER_BUTTONS = {
    1: "Degré II, tons majeurs",
    2: "Degré III, tons majeurs",
    3: "Degré IV, tons majeurs",
    4: "Degré V, tons majeurs",
    5: "Degré VI, tons majeurs",
    6: "Degré III, tons mineurs",
    7: "Degré IV, tons mineurs",
    8: "Degré V, tons mineurs",
    9: "Degré VI, tons mineurs",
    10: "Degré VII, tons mineurs",
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def answer_text(answer):
    """What the answer label shows for that answer number."""
    if answer <= 5:
        return f"Ton MAJEUR vers le degré N° {answer + 1}"
    return f"Ton MINEUR vers le degré N° {answer - 3}"


def pump(seconds):
    """Lets the listener's events come for that long."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_for(what, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = what()
        if found:
            return found
        pump(0.1)
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def states(node):
    return {Atspi.StateType(s).value_nick for s in node.get_state_set().get_states()}


def find(root, role=None, name=None, description=None):
    for node, _ in walk(root):
        if role is not None and node.get_role_name() != role:
            continue
        if name is not None and node.get_name() != name:
            continue
        if description is not None and node.get_description() != description:
            continue
        return node
    return None


def press(node):
    for i in range(node.get_n_actions()):
        if node.get_action_name(i) == "Press":
            return node.do_action(i)
    return node.do_action(0)


def dump(root):
    lines = []
    for node, depth in walk(root):
        lines.append(
            "  " * depth
            + f"[{node.get_role_name()}] {node.get_name()!r}"
            + (f" — {node.get_description()!r}" if node.get_description() else "")
            + f" {{{', '.join(sorted(states(node) & {'focusable', 'focused', 'showing'}))}}}"
        )
    return "\n".join(lines)


class Heard:
    """Every event of the program, as a screen reader is told of it."""

    def __init__(self):
        self.events = []
        self.listener = Atspi.EventListener.new(self.hear)
        for kind in ("object:", "focus:", "window:"):
            self.listener.register(kind)

    def hear(self, event):
        try:
            source = event.source
            self.events.append(
                {
                    "type": event.type,
                    "role": source.get_role_name(),
                    "name": source.get_name(),
                    "description": source.get_description(),
                    "detail1": event.detail1,
                    "data": event.any_data if isinstance(event.any_data, str) else None,
                }
            )
        except GLib.Error:
            pass

    def of_answer(self):
        return [e for e in self.events if e["description"] == ANSWER_DESCRIPTION]


def start_accessibility_bus():
    launcher = shutil.which("at-spi-bus-launcher") or "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        print("skipped: at-spi2-core is not installed")
        sys.exit(SKIP)
    # A process group of its own, so that its bus and registry end with it; none of them keeps
    # the test's output open.
    bus = subprocess.Popen([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, start_new_session=True)
    for _ in range(100):
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"],
            capture_output=True, text=True)
        if reply.returncode == 0 and "unix:" in reply.stdout:
            return bus
        time.sleep(0.1)
    os.killpg(bus.pid, signal.SIGKILL)
    print("the accessibility bus did not start")
    sys.exit(1)


def start_program(program, home, arguments=()):
    for folder in ("Documents", ".config", ".local/share", ".local/state", "runtime"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    os.chmod(os.path.join(home, "runtime"), 0o700)
    with open(os.path.join(home, ".config/user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
    env = dict(os.environ)
    if "PULSE_RUNTIME_PATH" not in env and "XDG_RUNTIME_DIR" in env:
        env["PULSE_RUNTIME_PATH"] = os.path.join(env["XDG_RUNTIME_DIR"], "pulse")
    env.update(
        HOME=home,
        XDG_CONFIG_HOME=os.path.join(home, ".config"),
        XDG_DATA_HOME=os.path.join(home, ".local/share"),
        XDG_STATE_HOME=os.path.join(home, ".local/state"),
        XDG_RUNTIME_DIR=os.path.join(home, "runtime"),
        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
        QT_LOGGING_RULES="orbelune.exercise.debug=true",
    )
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    errors = open(os.path.join(home, "errors.txt"), "w")
    return (subprocess.Popen([program, *arguments], env=env, stderr=errors),
            os.path.join(home, "errors.txt"))


def leave_tree(window):
    """Prints the window's accessible tree, and writes it where ORBELUNE_A11Y_DUMP says."""
    tree = dump(window)
    print(tree)
    if os.environ.get("ORBELUNE_A11Y_DUMP"):
        with open(os.environ["ORBELUNE_A11Y_DUMP"], "w", encoding="utf-8") as out:
            out.write(tree + "\n")


def stop(program, bus, home):
    """Ends the program, then the accessibility bus, and removes the test's home."""
    if program is not None:
        program.terminate()
        try:
            program.wait(20)
        except subprocess.TimeoutExpired:
            program.kill()
    os.killpg(bus.pid, signal.SIGTERM)
    try:
        bus.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(bus.pid, signal.SIGKILL)
    shutil.rmtree(home, ignore_errors=True)


def asked_answers(errors_path):
    with open(errors_path, encoding="utf-8", errors="replace") as errors:
        return [int(a) for a in re.findall(r"question: mode \d+, tonic \d+, answer (\d+)",
                                           errors.read())]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("skipped: needs the test command's virtual display and session bus")
        return SKIP
    home = tempfile.mkdtemp(prefix="orbelune-a11y.")
    bus = start_accessibility_bus()
    program = None
    try:
        Atspi.init()
        # The program answers an action only once its handler has run: a cadence lasts seconds.
        Atspi.set_timeout(30000, 30000)
        heard = Heard()
        program, errors_path = start_program(sys.argv[1], home)
        desktop = Atspi.get_desktop(0)

        def application():
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == program.pid:
                    return app
            return None

        def main_window():
            app = application()
            if app is None:
                return None
            # Without a sound output, the no-instrument box comes first: OK closes it.
            box = find(app, role="alert") or find(app, role="dialog")
            if box is not None and (ok := find(box, role="push button")) is not None:
                press(ok)
                return None
            # The exercise's window, the application's child named by its title.
            for i in range(app.get_child_count()):
                child = app.get_child_at_index(i)
                if child is not None and child.get_name() == "Orbelune":
                    return child
            return None

        window = wait_for(main_window)
        if window is None:
            app = application()
            print("the program's window did not reach the accessibility bus:",
                  dump(app) if app is not None else "no application")
            return 1
        pump(1)

        def settle(case):
            """Asks a question, then settles it as the case says; the answer it expected."""
            asked_before = len(asked_answers(errors_path))
            press(find(window, role="push button", name="Nouvelle question"))
            answers = wait_for(lambda: asked_answers(errors_path)[asked_before:], 15)
            check(answers, f"{case}: the program said no question asked")
            answer = answers[0] if answers else 1
            pump(0.5)
            heard.events.clear()
            # A press made while the cadence sounds is handled at its end, as a click is.
            if case == "abandon":
                press(find(window, role="push button", name="Abandonner"))
            else:
                press(find(window, role="push button", name=ANSWER_BUTTONS[answer]))
            wait_for(lambda: any(e["type"] == "object:text-changed:insert"
                                 for e in heard.of_answer()), 15)
            pump(1)  # time for a second announcement, which must not come
            return answer

        label = find(window, description=ANSWER_DESCRIPTION)
        check(label is not None, "the answer label is in the tree")
        for case in ("abandon", "right answer"):
            focus_before = [n.get_name() for n, _ in walk(window) if "focused" in states(n)]
            answer = settle(case)
            expected = answer_text(answer)
            events = heard.of_answer()
            for e in events:
                print(f"{case}: {e}")
            inserted = [e for e in events if e["type"] == "object:text-changed:insert"]
            check([e["data"] for e in inserted] == [expected],
                  f"{case}: one text insertion on the answer label, carrying {expected!r}: "
                  f"{inserted}")
            check(any(e["type"] == "object:state-changed:showing" and e["detail1"] == 1
                      for e in events),
                  f"{case}: the answer label says that it shows")
            check(label.get_name() == expected, f"{case}: the label is named {expected!r}")
            focus_after = [n.get_name() for n, _ in walk(window) if "focused" in states(n)]
            check("focused" not in states(label), f"{case}: the focus stays off the label")
            check(not any(e["type"].startswith("focus:") or
                          (e["type"] == "object:state-changed:focused" and e["detail1"] == 1
                           and e["description"] == ANSWER_DESCRIPTION)
                          for e in heard.events if e["description"] == ANSWER_DESCRIPTION),
                  f"{case}: no focus event on the answer label")
            print(f"{case}: focus before {focus_before}, after {focus_after}")

        # The score: each label's name holds its value, and the keyboard reaches it.
        for name in ("Questions: 2", "Justes : 1", "Fausses : 0", "Abandons : 1"):
            score = find(window, name=name)
            check(score is not None, f"a score label is named {name!r}")
            if score is not None:
                check("focusable" in states(score), f"{name!r} is reachable by the keyboard")

        leave_tree(window)
    finally:
        stop(program, bus, home)
    print("failures:", len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
