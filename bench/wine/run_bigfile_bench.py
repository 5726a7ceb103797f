#!/usr/bin/env python3
"""The Windows program's round trip on a big settings file under the harness's 32-bit Wine,
beside the floor (bigfile_floor.cpp: MSXML 3.0 loads the file and saves it with save(path)).
VantoConfig.exe is timed from outside Wine by the Linux build's vanto_window_watch: exec ->
dialog viewable, Return pressed (OK) -> process ended; the floor from exec to its end. Both run
in one warm Wine session (the harness's wineserver, desktop and services), in alternated rounds
after two warm-up rounds, each on a fresh copy of the generated file (the round trip bench's
generator) in a folder on disk.
  python3 bench/wine/run_bigfile_bench.py [MINGW_BUILD] [--linux-build DIR] [--size 20m]
      [--rounds N] [--program [LABEL=]PATH]...
MINGW_BUILD is configured with -DVANTO_BUILD_BENCH=ON (the floor); --program, given more than
once (before=..., after=...), puts several VantoConfig.exe in the same rounds."""
import argparse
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
sys.path.insert(0, str(ROOT / "tests" / "wine-e2e"))
sys.path.insert(0, str(ROOT / "bench" / "roundtrip"))
from wine_desktop import harness_env  # noqa: E402
from run_roundtrip_bench import parse_size, write_settings_file  # noqa: E402

WARMUPS = 2


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default=str(ROOT / "build" / "mingw"))
    ap.add_argument("--linux-build", default=str(ROOT / "build" / "linux-bench"),
                    help="the Linux build with vanto_window_watch (the linux-bench preset)")
    ap.add_argument("--size", default="20m")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--program", action="append",
                    help="[LABEL=]PATH of a VantoConfig.exe (default: MINGW_BUILD's)")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    watch = Path(args.linux_build).resolve() / "bench" / "watch" / "vanto_window_watch"
    programs = {}
    for given in args.program or [str(build / "src" / "app" / "VantoConfig.exe")]:
        label, _, path = given.rpartition("=")
        programs[label or "VantoConfig"] = Path(path).resolve()
    floor = build / "bench" / "wine" / "vanto_wine_bigfile_floor.exe"
    for tool in (watch, *programs.values(), floor):
        if not tool.exists():
            raise SystemExit(f"missing: {tool}")
    os.environ.setdefault("VANTO_WINE_DIR", str(build / "wine"))
    env = harness_env()
    samples = {name: [] for name in programs}
    samples["floor"] = []
    load_before = os.getloadavg()[0]
    with tempfile.TemporaryDirectory(prefix="vanto-wine-bigfile-", dir="/var/tmp") as folder:
        source = Path(folder) / "source.xml"
        write_settings_file(source, parse_size(args.size))
        run = Path(folder) / "run"
        for i in range(WARMUPS + args.rounds):
            order = list(samples) if i % 2 == 0 else list(reversed(samples))
            for name in order:
                shutil.rmtree(run, ignore_errors=True)
                run.mkdir()
                shutil.copyfile(source, run / "VantoConfig.xml")
                subprocess.run(["sync"], check=True)
                if name != "floor":
                    out = subprocess.run([str(watch), "--then", "ok", "--timeout", "600",
                                          env["WINE"], str(programs[name])], cwd=run, env=env,
                                         capture_output=True, text=True, timeout=900)
                    if out.returncode != 0:
                        raise SystemExit(f"{name}: {out.stderr.strip()[-2000:]}")
                    f = dict(kv.split("=", 1) for kv in out.stdout.split())
                    if f["status"] != "0":
                        raise SystemExit(f"{name} ended with {f['status']}")
                    ms = float(f["map_ms"]) + float(f["exit_ms"]) - float(f["press_ms"])
                else:
                    start = time.monotonic()
                    done = subprocess.run([env["WINE"], str(floor)], cwd=run, env=env,
                                          capture_output=True, timeout=900)
                    ms = (time.monotonic() - start) * 1000
                    if done.returncode != 0:
                        raise SystemExit("the floor failed")
                if i >= WARMUPS:
                    samples[name].append(ms)
                print(f"  round {i + 1}: {name} {ms:.0f} ms", file=sys.stderr)
    print(f"{args.size} round trip under Wine (one warm session), {args.rounds} alternated "
          f"rounds after {WARMUPS} warm-ups; load average {load_before:.1f} before, "
          f"{os.getloadavg()[0]:.1f} after ({os.cpu_count()} CPUs)")
    med = {}
    for name, times in samples.items():
        med[name] = statistics.median(times)
        print(f"  {name:12s} min {min(times):8.0f}  median {med[name]:8.0f}  max "
              f"{max(times):8.0f} ms")
    for name in programs:
        print(f"  {name}: ratio of medians to the floor: {med[name] / med['floor']:.3f} "
              f"(goal <= 1.2)")


if __name__ == "__main__":
    main()
