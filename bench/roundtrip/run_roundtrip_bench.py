#!/usr/bin/env python3
"""Whole-process round trip of the installed Linux program on large settings files, in Xvfb under
openbox, beside xmllint on the same file. What a player waits for, measured from outside:

  program          exec -> window viewable ("load"), then OK pressed (Return through XTEST) ->
                   process ended ("after OK"); the time between the two is the stopwatch's own
                   and left out. Peak RSS from wait4.
  xmllint --format FILE > OUT, then sync OUT      (parse, drop blank text, indent, write, flush)
  xmllint --noblanks FILE > OUT, then sync OUT    (the same without indentation)

They run in alternated rounds (ABC, CBA, ...) after two warm-up rounds, each on a fresh, flushed
copy of the generated file in a folder on disk (not tmpfs, where flushing costs nothing). Then
the program alone is cancelled on the middle size: Escape pressed -> ended, and the dialog
gone -> ended. Prints min / median / max and the ratios of medians of the same run.

  python3 bench/roundtrip/run_roundtrip_bench.py [BUILD_DIR] [--program [LABEL=]PATH]...
      [--watch PATH] [--sizes 1k,20m,200m] [--rounds N] [--cancel-rounds N] [--folder DIR]
      [--json PATH] [--no-session-bus]

BUILD_DIR (default build/linux-bench, the linux-bench preset) gives the watcher and is
installed into BUILD_DIR/bench-install unless --program names installed VantoConfigs; given more
than once (before=..., after=...), the programs take part in the same alternated rounds. Without
--rounds, the rounds per size are 1k: 15, 20m: 7, 200m: 3. The programs run with a D-Bus session
bus of their own, as on a desktop (session_bus.py tells why it matters). Quick look:
  python3 bench/roundtrip/run_roundtrip_bench.py build/linux-bench --sizes 1k,20m --rounds 3"""
import argparse
import filecmp
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from desktop import Desktop  # noqa: E402
from session_bus import session_bus  # noqa: E402

SETTINGS = "VantoConfig.xml"
WARMUPS = 2
DEFAULT_ROUNDS = {"1k": 15, "20m": 7, "200m": 3}
UNITS = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}


def parse_size(text):
    text = text.strip().lower()
    return int(text[:-1]) * UNITS[text[-1]] if text[-1] in UNITS else int(text)


def write_settings_file(path, size):
    """About size bytes: the three settings, and beside them many small elements with attributes
    and text, as a game's own log in the file might leave. Written in pieces, so that a 200 MB
    file needs no 200 MB string."""
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<Property build="1234">\n'
            "  <DX9GraphicBase><DeviceMode><Format>23</Format></DeviceMode>"
            "<DeviceName>No Such Adapter</DeviceName></DX9GraphicBase>\n"
            "  <DX9DirectShow><DX9DSMovieTexture><UseYUV>0</UseYUV></DX9DSMovieTexture>"
            "</DX9DirectShow>\n  <History>\n").encode()
    tail = "  </History>\n</Property>\n".encode()
    with open(path, "wb") as f:
        f.write(head)
        total, i = len(head) + len(tail), 0
        while total < size:
            lines = []
            for _ in range(4096):
                if i % 3 == 2:
                    lines.append(f'    <Stat id="s{i}" min="{i % 97}" max="{i % 1013}"/>\n')
                else:
                    lines.append(f'    <Entry n="{i}" kind="k{i % 7}">記録 {i} of the run</Entry>\n')
                i += 1
            chunk = "".join(lines).encode()
            if total + len(chunk) > size:  # the last piece a line at a time
                for line in lines:
                    if total >= size:
                        break
                    b = line.encode()
                    f.write(b)
                    total += len(b)
                break
            f.write(chunk)
            total += len(chunk)
        f.write(tail)
        f.flush()
        os.fsync(f.fileno())


def file_system_type(folder):
    return subprocess.run(["stat", "-f", "-c", "%T", str(folder)], capture_output=True,
                          text=True, check=True).stdout.strip()


class Bench:
    def __init__(self, args):
        self.idle = args.idle
        self.args = args
        self.watch = args.watch
        self.programs = args.program  # label -> path

    # ---- one fresh copy per measurement ---------------------------------------------------

    def prepare(self, case):
        run = case["run"]
        for p in run.iterdir():
            p.unlink()
        shutil.copyfile(case["original"], run / SETTINGS)
        os.sync()  # nobody's write-back runs into the next measurement

    # ---- the three contenders -------------------------------------------------------------

    def run_program(self, case, label, then="ok"):
        out = subprocess.run([str(self.watch), "--then", then, "--timeout", "600",
                              str(self.programs[label])], cwd=case["run"], env=self.env,
                             capture_output=True, text=True, timeout=900)
        if out.returncode != 0:
            raise SystemExit(f"the program on {case['name']}: {out.stderr.strip()}")
        f = dict(kv.split("=", 1) for kv in out.stdout.split())
        if f["status"] != "0":
            raise SystemExit(f"the program on {case['name']} ended with {f['status']}:\n"
                             f"{out.stderr}")
        if f["presses"] != "1":
            print(f"  note: {then} needed {f['presses']} key presses", file=sys.stderr)
        load, press, exit_ = float(f["map_ms"]), float(f["press_ms"]), float(f["exit_ms"])
        unmap = float(f["unmap_ms"]) if f["unmap_ms"] != "-" else float("nan")
        if then == "ok":
            self.check_saved(case)
        return {"load": load, "after": exit_ - press, "total": load + exit_ - press,
                "after_unmap": exit_ - unmap, "to_unmap": unmap - press, "rss": int(f["maxrss_kb"])}

    def check_saved(self, case):
        saved = case["run"] / SETTINGS
        with open(saved, "rb") as f:
            f.seek(max(0, saved.stat().st_size - 64))
            end = f.read()
        if not end.rstrip().endswith(b"</Property>"):
            raise SystemExit(f"{saved} does not end with </Property> after OK")
        if saved.stat().st_mtime_ns == case["copied_ns"]:
            raise SystemExit(f"{saved} was not written")

    def run_xmllint(self, case, option):
        src = case["run"] / SETTINGS
        out = case["run"] / f"xmllint{option}.xml"
        start = time.perf_counter()
        with open(out, "wb") as f:
            p = subprocess.Popen(["xmllint", option, str(src)], stdout=f)
            _, status, usage = os.wait4(p.pid, 0)
            p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            raise SystemExit(f"xmllint {option} {src} ended with {p.returncode}")
        subprocess.run(["sync", str(out)], check=True)
        total = 1000 * (time.perf_counter() - start)
        return {"total": total, "rss": usage.ru_maxrss}

    # ---- rounds ------------------------------------------------------------------------

    def contenders(self):
        runs = {label: (lambda c, label=label: self.run_program(c, label))
                for label in self.programs}
        runs["xmllint --format"] = lambda c: self.run_xmllint(c, "--format")
        runs["xmllint --noblanks"] = lambda c: self.run_xmllint(c, "--noblanks")
        return runs

    def measure(self, case, rounds):
        runs = self.contenders()
        samples = {name: [] for name in runs}
        for i in range(WARMUPS + rounds):
            order = list(runs) if i % 2 == 0 else list(reversed(runs))
            for name in order:
                self.prepare(case)
                case["copied_ns"] = (case["run"] / SETTINGS).stat().st_mtime_ns
                # As a player starts it: the machine idle for a while first, not just after
                # another big run (the memory freed by the last one may be gone from the host).
                if self.idle:
                    time.sleep(self.idle)
                result = runs[name](case)
                if i >= WARMUPS:
                    samples[name].append(result)
            if i >= WARMUPS:
                print(f"  {case['name']} round {i + 1 - WARMUPS}: " + ", ".join(
                    f"{n} {samples[n][-1]['total']:.0f} ms" for n in runs), file=sys.stderr)
        return samples

    def measure_cancel(self, case, rounds):
        samples = {label: [] for label in self.programs}
        for i in range(WARMUPS + rounds):
            order = list(self.programs) if i % 2 == 0 else list(reversed(self.programs))
            for label in order:
                self.prepare(case)
                result = self.run_program(case, label, then="cancel")
                if not filecmp.cmp(case["run"] / SETTINGS, case["original"], shallow=False):
                    raise SystemExit("Cancel changed the settings file")
                if i >= WARMUPS:
                    samples[label].append(result)
        return samples


def stats(values):
    return min(values), statistics.median(values), max(values)


def fmt_ms(values):
    lo, med, hi = stats(values)
    if med >= 1000:
        return f"{med / 1000:.2f} s ({lo / 1000:.2f}–{hi / 1000:.2f})"
    return f"{med:.0f} ms ({lo:.0f}–{hi:.0f})"


def size_text(n):
    return f"{n / 1e6:.1f} MB" if n >= 1e6 else f"{n} bytes"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?", default=str(ROOT / "build" / "linux-bench"))
    ap.add_argument("--program", action="append",
                    help="[LABEL=]PATH of an installed VantoConfig (default: BUILD installed); "
                    "may be given more than once")
    ap.add_argument("--watch", help="vanto_window_watch (default: BUILD's)")
    ap.add_argument("--sizes", default="1k,20m,200m")
    ap.add_argument("--rounds", type=int, help="measured rounds per size, after 2 warm-ups")
    ap.add_argument("--cancel-rounds", type=int, default=7,
                    help="rounds of Cancel on the middle size (0: none)")
    ap.add_argument("--folder", help="where the files are made (default: a new folder in "
                    "/var/tmp); must not be tmpfs")
    ap.add_argument("--json", help="write every sample here")
    ap.add_argument("--idle", type=float, default=0,
                    help="seconds of idle before each measured run (a player's start: 5)")
    ap.add_argument("--no-session-bus", action="store_true",
                    help="run the programs without a D-Bus session bus (see session_bus.py)")
    args = ap.parse_args()

    build = Path(args.build).resolve()
    args.watch = Path(args.watch or build / "bench" / "watch" / "vanto_window_watch")
    if args.program is None:
        prefix = build / "bench-install"
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)], check=True,
                       capture_output=True)
        args.program = [str(prefix / "bin" / "VantoConfig")]
    programs = {}
    for i, item in enumerate(args.program):
        label, _, path = item.rpartition("=")
        programs[label or ("program" if len(args.program) == 1 else f"program {i + 1}")] = \
            Path(path).resolve()
    args.program = programs
    for tool in (args.watch, *programs.values()):
        if not os.access(tool, os.X_OK):
            raise SystemExit(f"missing: {tool}")
    if shutil.which("xmllint") is None:
        raise SystemExit("xmllint is missing (libxml2-utils; scripts/install-deps.sh)")

    folder = Path(args.folder or tempfile.mkdtemp(prefix="vanto-roundtrip-", dir="/var/tmp"))
    folder.mkdir(parents=True, exist_ok=True)
    fs = file_system_type(folder)
    if fs == "tmpfs":
        raise SystemExit(f"{folder} is on tmpfs, where flushing costs nothing: use --folder")

    names = [s.strip().lower() for s in args.sizes.split(",") if s.strip()]
    cases = []
    for name in names:
        case = {"name": name, "original": folder / f"{name}.xml", "run": folder / name}
        case["run"].mkdir(exist_ok=True)
        write_settings_file(case["original"], parse_size(name))
        case["bytes"] = case["original"].stat().st_size
        cases.append(case)

    load_before = os.getloadavg()
    print("".join(f"{label}: {path}\n" for label, path in programs.items())
          + f"files in {folder} ({fs}); load average "
          f"{load_before[0]:.1f} / {load_before[1]:.1f} / {load_before[2]:.1f}, "
          f"{os.cpu_count()} CPUs", file=sys.stderr)
    bench = Bench(args)
    results, cancel = {}, None
    with Desktop() as desktop, session_bus(desktop.env, not args.no_session_bus) as bus:
        bench.env = desktop.env
        for case in cases:
            rounds = args.rounds or DEFAULT_ROUNDS.get(case["name"], 5)
            results[case["name"]] = bench.measure(case, rounds)
        if args.cancel_rounds > 0:
            middle = cases[len(cases) // 2] if len(cases) > 1 else cases[0]
            cancel = (middle["name"], bench.measure_cancel(middle, args.cancel_rounds))
    load_after = os.getloadavg()

    print(f"\nWhole-process round trip, {fs} ({folder}), "
          f"{'a' if bus else 'no'} session bus; load average before "
          f"{load_before[0]:.1f}, after {load_after[0]:.1f} ({os.cpu_count()} CPUs)\n")
    med = lambda rows, key: statistics.median(r[key] for r in rows)  # noqa: E731
    print("| file | program | rounds | load + OK | load | after OK | xmllint --format + sync "
          "| xmllint --noblanks + sync | ratio to --format | to --noblanks |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for case in cases:
        s = results[case["name"]]
        f, n = s["xmllint --format"], s["xmllint --noblanks"]
        for label in programs:
            p = s[label]
            print(f"| {case['name']} ({size_text(case['bytes'])}) | {label} | {len(p)} "
                  f"| {fmt_ms([r['total'] for r in p])} | {fmt_ms([r['load'] for r in p])} "
                  f"| {fmt_ms([r['after'] for r in p])} | {fmt_ms([r['total'] for r in f])} "
                  f"| {fmt_ms([r['total'] for r in n])} "
                  f"| {med(p, 'total') / med(f, 'total'):.2f}× "
                  f"| {med(p, 'total') / med(n, 'total'):.2f}× |")
    small = names and parse_size(names[0]) <= 64 << 10
    print("\n| file | program | peak RSS | xmllint --format | xmllint --noblanks "
          "| program / xmllint --format | program / (1.1 × xmllint --format + base) |")
    print("|---|---|---|---|---|---|---|")
    for case in cases:
        s = results[case["name"]]
        f = med(s["xmllint --format"], "rss")
        n = med(s["xmllint --noblanks"], "rss")
        for label in programs:
            p = med(s[label], "rss")
            base = med(results[names[0]][label], "rss") if small else None
            goal = f"{p / (1.1 * f + base):.2f}" if base is not None else "-"
            print(f"| {case['name']} | {label} | {p / 1024:.0f} MB | {f / 1024:.0f} MB "
                  f"| {n / 1024:.0f} MB | {p / f:.2f}× | {goal} |")
    if small:
        print(f"\n(base: each program's peak on the {names[0]} file; goal ≤ 1.00)")
    if cancel is not None:
        name, by_label = cancel
        for label, rows in by_label.items():
            print(f"\nCancel on the {name} file, {label} ({len(rows)} rounds): Escape pressed "
                  f"-> dialog gone {fmt_ms([r['to_unmap'] for r in rows])}, "
                  f"-> ended {fmt_ms([r['after'] for r in rows])}; dialog gone -> ended "
                  f"{fmt_ms([r['after_unmap'] for r in rows])}; load "
                  f"{fmt_ms([r['load'] for r in rows])}")
    if args.json:
        Path(args.json).write_text(json.dumps(
            {"programs": {k: str(v) for k, v in programs.items()}, "fs": fs, "load": [load_before, load_after],
             "bytes": {c["name"]: c["bytes"] for c in cases}, "results": results,
             "cancel": cancel}, indent=1), encoding="utf-8")
    if args.folder is None:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
