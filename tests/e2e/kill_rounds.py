"""SIGKILL at random moments of a save, for the end-to-end suites of both programs: rounds that
each start the program on the old settings file, press OK, stop the program after a random delay
within the measured time from OK to exit, note how far the save had got, kill it, and check the
file. Standard library only."""
import os
import random
import signal
import subprocess
import time
from collections import Counter
from pathlib import Path

from settings_fixtures import SETTINGS

PHASES = ("before the temporary file", "temporary file, before the rename", "after the rename",
          "exited before the kill")
OUTCOMES = ("old", "new", "torn")


def large_settings_file(size=20 << 20):
    """A settings file of about size bytes: the three settings, and many small elements with
    attributes and text beside them, as a game's log of its own might leave."""
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<Property build="1234">\n'
            "  <DX9GraphicBase><DeviceMode><Format>23</Format></DeviceMode>"
            "<DeviceName>No Such Adapter</DeviceName></DX9GraphicBase>\n"
            "  <DX9DirectShow><DX9DSMovieTexture><UseYUV>0</UseYUV></DX9DSMovieTexture>"
            "</DX9DirectShow>\n  <History>\n")
    tail = "  </History>\n</Property>\n"
    parts, total, i = [head], len(head) + len(tail), 0
    while total < size:
        line = f'    <Entry n="{i}" kind="k{i % 7}">記録 {i}</Entry>\n'
        parts.append(line)
        total += len(line.encode())
        i += 1
    parts.append(tail)
    return "".join(parts).encode()


def press_enter(session, window):
    """Enter on window (OK is the dialog's default button), sent without waiting for xdotool, so
    that a kill may fall while the key is on its way too: the moment it was sent, and xdotool's
    process for the caller to wait for."""
    session.focus(window)
    pressed = time.monotonic()
    key = subprocess.Popen(["xdotool", "key", "--clearmodifiers", "Return"], env=session.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return pressed, key


def others(folder):
    """What lies in folder beside the settings file."""
    return sorted(p.name for p in Path(folder).iterdir() if p.name != SETTINGS)


def open_in(pid, folder):
    """Files in folder (not the folder itself) that process pid holds open; an unnamed
    temporary file shows as "folder/#inode (deleted)"."""
    prefix = str(folder) + "/"
    found = []
    try:
        fds = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for fd in fds:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith(prefix):
            found.append(target[len(prefix):])
    return found


class KillRounds:
    """Rounds of one program in one folder.

    start() starts the program on the folder and returns (proc, pid, press_ok) once its dialog
    is shown: proc has wait(timeout) and poll(), pid is the process that does the save, and
    press_ok() presses OK and gives the moment of the press."""

    def __init__(self, test, folder, old, start):
        self.test, self.folder, self.old, self.start = test, Path(folder), old, start
        self.file = self.folder / SETTINGS
        self.phases, self.outcomes = Counter(), Counter()
        self.by_phase = Counter()  # (phase, outcome) -> rounds
        self.left_after_kill = Counter()  # phase -> rounds that left something beside the file
        self.left_after_next_save = []    # (round, names) still there after a clean save
        self.failures = []

    def _put_old(self):
        self.file.write_bytes(self.old)
        return self.file.stat().st_ino

    def clean_run(self):
        """One run pressed OK and left to finish: its time from OK to exit, and the file."""
        proc, _, press_ok = self.start()
        t0 = press_ok()
        status = proc.wait(60)
        span = time.monotonic() - t0
        self.test.assertEqual(status, 0, "a clean save")
        return span, self.file.read_bytes()

    def calibrate(self, runs=3):
        """The new document and the shortest time from OK to exit of clean runs."""
        spans, documents = [], set()
        for _ in range(runs):
            self._put_old()
            span, new = self.clean_run()
            spans.append(span)
            documents.add(new)
        self.test.assertEqual(len(documents), 1, "clean saves of one file differ")
        self.new = documents.pop()
        self.test.assertNotEqual(self.new, self.old, "the save changes nothing to tell apart")
        self.test.assertEqual(others(self.folder), [], "a clean save left something behind")
        self.span = min(spans)
        return spans

    def _phase(self, pid, inode):
        if os.stat(self.file).st_ino != inode:
            return PHASES[2]
        held = open_in(pid, self.folder)
        if any(name != SETTINGS for name in held) or others(self.folder):
            return PHASES[1]
        return PHASES[0]

    def round(self, number, delay):
        inode = self._put_old()
        before = set(others(self.folder))
        proc, pid, press_ok = self.start()
        t0 = press_ok()
        time.sleep(max(0.0, t0 + delay - time.monotonic()))
        # Stopped first, so that the folder and the open files are seen as the kill finds them;
        # a stopped process that is killed runs no further instruction.
        try:
            os.kill(pid, signal.SIGSTOP)
        except ProcessLookupError:
            pass
        if proc.poll() is not None:
            phase = PHASES[3]
        else:
            phase = self._phase(pid, inode)
            os.kill(pid, signal.SIGKILL)
        proc.wait(30)
        self.phases[phase] += 1

        data = self.file.read_bytes() if self.file.exists() else None
        outcome = "old" if data == self.old else "new" if data == self.new else "torn"
        self.outcomes[outcome] += 1
        self.by_phase[phase, outcome] += 1
        if outcome == "torn":
            self.failures.append(f"round {number} ({phase}, {delay:.3f} s): torn file, "
                                 f"{'missing' if data is None else f'{len(data)} bytes'}")
        left = set(others(self.folder)) - before
        if left:
            self.left_after_kill[phase] += 1
        if others(self.folder):
            # The next run that saves must take away what killed runs left.
            self._put_old()
            _, saved = self.clean_run()
            remaining = others(self.folder)
            if saved != self.new:
                self.failures.append(f"round {number}: the next clean save wrote another file")
            if remaining:
                self.left_after_next_save.append((number, remaining))
                self.failures.append(f"round {number} ({phase}): {remaining} still beside the "
                                     "settings file after the next run saved")
                for name in remaining:  # each round starts from a clean folder again
                    os.unlink(self.folder / name)

    def run(self, kills, seed, max_rounds):
        rng = random.Random(seed)
        number = 0
        while self.killed() < kills and number < max_rounds:
            number += 1
            self.round(number, rng.uniform(0.0, self.span))
        return number

    def killed(self):
        return sum(n for phase, n in self.phases.items() if phase != PHASES[3])

    def report(self, name, seed, rounds, seconds):
        lines = [f"{name}: seed {seed}, {rounds} rounds, {self.killed()} kills, "
                 f"{len(self.old)} bytes, delays uniform in [0, {self.span:.3f}] s from OK, "
                 f"{seconds:.0f} s"]
        lines += [f"  phase  {phase}: {self.phases[phase]} ("
                  + ", ".join(f"{o} {self.by_phase[phase, o]}" for o in OUTCOMES)
                  + f"; left something: {self.left_after_kill[phase]})" for phase in PHASES]
        lines += [f"  outcome {outcome}: {self.outcomes[outcome]}" for outcome in OUTCOMES]
        lines.append(f"  left behind after the kill: {sum(self.left_after_kill.values())}, "
                     f"after the next save: {len(self.left_after_next_save)}")
        return "\n".join(lines)
