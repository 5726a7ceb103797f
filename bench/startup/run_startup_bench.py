#!/usr/bin/env python3
"""Time from exec to the viewable dialog, and peak memory, of VantoConfig beside the bare program
(bare_startup.cpp: the same unavoidable work, one wait after the other: the sequential floor), in
Xvfb under openbox. Timed from outside by vanto_window_watch (woken by the display's MapNotify),
which then closes the dialog as the close box would. The programs alternate every round (AB, BA,
...) after two warm-up rounds; --program given more than once (before=..., after=...) puts them
all in the same rounds.
  python3 bench/startup/run_startup_bench.py [BUILD_DIR] [--rounds N] [--program [LABEL=]PATH]...
      [--cpu N] [--no-session-bus]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
from desktop import Desktop  # noqa: E402
from session_bus import session_bus  # noqa: E402

WARMUPS = 2
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<Property><DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode>
<DeviceName>llvmpipe</DeviceName></DX9GraphicBase>
<DX9DirectShow><DX9DSMovieTexture><UseYUV>-1</UseYUV></DX9DSMovieTexture></DX9DirectShow>
</Property>
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default=str(ROOT / "build" / "linux-bench"))
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--program", action="append",
                    help="[LABEL=]PATH of a VantoConfig to time (default: BUILD's)")
    ap.add_argument("--cpu", type=int, help="pin both programs to this CPU")
    ap.add_argument("--no-session-bus", action="store_true",
                    help="run the programs without a D-Bus session bus (see session_bus.py)")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    watch = build / "bench" / "watch" / "vanto_window_watch"
    programs = {}
    for given in args.program or [str(build / "src" / "app" / "VantoConfig")]:
        label, _, path = given.rpartition("=")
        programs[label or "VantoConfig"] = Path(path).resolve()
    programs["bare"] = build / "bench" / "startup" / "vanto_bare_startup"
    for tool in (watch, *programs.values()):
        if not os.access(tool, os.X_OK):
            raise SystemExit(f"missing: {tool}")
    pin = ["--cpu", str(args.cpu)] if args.cpu is not None else []
    samples = {name: ([], []) for name in programs}
    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory(prefix="vanto-bench-") as folder, Desktop() as desktop, \
            session_bus(desktop.env, not args.no_session_bus) as bus:
        (Path(folder) / "VantoConfig.xml").write_text(SETTINGS, encoding="utf-8")
        for i in range(WARMUPS + args.rounds):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for name in order:
                out = subprocess.run([str(watch), "--then", "close", *pin, str(programs[name])],
                                     cwd=folder, env=desktop.env, capture_output=True, text=True,
                                     timeout=120)
                if out.returncode != 0:
                    raise SystemExit(f"{name}: {out.stderr.strip()}")
                f = dict(kv.split("=", 1) for kv in out.stdout.split())
                if i >= WARMUPS:
                    samples[name][0].append(float(f["map_ms"]))
                    samples[name][1].append(int(f["maxrss_kb"]))
    load_after = os.getloadavg()[0]
    print(f"exec -> dialog viewable, {args.rounds} alternated rounds after {WARMUPS} warm-ups"
          f"{f', pinned to CPU {args.cpu}' if pin else ''}, {'a' if bus else 'no'} session bus; "
          f"load average {load_before:.1f} "
          f"before, {load_after:.1f} after ({os.cpu_count()} CPUs)")
    med = {}
    for name, (times, kb) in samples.items():
        med[name] = (statistics.median(times), statistics.median(kb))
        print(f"{name:12s} min {min(times):7.1f}  median {med[name][0]:7.1f}  max "
              f"{max(times):7.1f} ms   peak {med[name][1] / 1024:6.1f} MiB")
    for name in programs:
        if name == "bare":
            continue
        t_ratio = med[name][0] / med["bare"][0]
        m_ratio = med[name][1] / med["bare"][1]
        print(f"{name}: ratio of medians to the sequential floor: time {t_ratio:.3f} "
              f"(goal <= 0.85), memory {m_ratio:.2f}")


if __name__ == "__main__":
    main()
