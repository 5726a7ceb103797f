#!/usr/bin/env python3
"""Time from exec to the viewable dialog of VantoConfig.exe beside the bare Win32 program
(bare_startup.cpp: Direct3D 9 identifiers, an MSXML 3.0 document loading a small file, the bare
dialog), under the harness's 32-bit Wine (scripts/wine/) on its Xvfb with openbox. Timed from
outside Wine by the Linux build's vanto_window_watch (woken by the display's MapNotify), which
then closes the dialog as the close box would. Every round starts a cold Wine session: no
wineserver, desktop or services are kept between rounds (each is stopped after its program), so
the time is what a player waits for. The two programs alternate every round (AB, BA, ...) after
two warm-up rounds; by default a second series runs with the program, the wineserver and Wine's
services all pinned to one CPU, which cuts the spread.
  python3 bench/wine/run_startup_bench.py [MINGW_BUILD] [--linux-build DIR] [--rounds N]
      [--cpu N] [--no-pinned | --only-pinned] [--warm]
--warm keeps one wineserver with Wine's desktop and services for all rounds, as the test harness
does: only the program's own start, for telling its share apart."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "wine-e2e"))
from wine_desktop import harness_env  # noqa: E402

WARMUPS = 2
SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<Property><DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode>
<DeviceName>NVIDIA GeForce GTX 470</DeviceName></DX9GraphicBase>
<DX9DirectShow><DX9DSMovieTexture><UseYUV>-1</UseYUV></DX9DSMovieTexture></DX9DirectShow>
</Property>
"""


def stop_wine(env):
    """Ends the prefix's wineserver and with it Wine's desktop and services, and waits for it."""
    subprocess.run([env["WINESERVER"], "-k"], env=env, capture_output=True, timeout=60)
    subprocess.run([env["WINESERVER"], "-w"], env=env, capture_output=True, timeout=60)


def series(env, watch, programs, folder, rounds, cpu, warm):
    pin = ["--cpu", str(cpu)] if cpu is not None else []
    samples = {name: [] for name in programs}
    if warm:  # the test harness's persistent wineserver, with its desktop and services
        stop_wine(env)
        taskset = ["taskset", "-c", str(cpu)] if cpu is not None else []
        subprocess.run([*taskset, "bash", str(ROOT / "scripts" / "wine" / "up.sh")], env=env,
                       check=True, capture_output=True, timeout=600)
    for i in range(WARMUPS + rounds):
        order = list(programs) if i % 2 == 0 else list(reversed(programs))
        for name in order:
            if not warm:
                stop_wine(env)
            out = subprocess.run([str(watch), "--then", "close", "--timeout", "60", *pin,
                                  env["WINE"], str(programs[name])], cwd=folder, env=env,
                                 capture_output=True, text=True, timeout=120)
            if out.returncode != 0:
                raise SystemExit(f"{name}: {out.stderr.strip()[-2000:]}")
            f = dict(kv.split("=", 1) for kv in out.stdout.split())
            if i >= WARMUPS:
                samples[name].append(float(f["map_ms"]))
    stop_wine(env)
    return samples


def report(title, samples):
    print(title)
    med = {}
    for name, times in samples.items():
        med[name] = statistics.median(times)
        print(f"  {name:12s} min {min(times):7.1f}  median {med[name]:7.1f}  max "
              f"{max(times):7.1f} ms")
    print(f"  ratio of medians: {med['VantoConfig'] / med['bare']:.3f} (goal <= 1.10), "
          f"difference {med['VantoConfig'] - med['bare']:+.1f} ms")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build", nargs="?", default=str(ROOT / "build" / "mingw"))
    ap.add_argument("--linux-build", default=str(ROOT / "build" / "linux-bench"),
                    help="the Linux build with vanto_window_watch (the linux-bench preset)")
    ap.add_argument("--rounds", type=int, default=20)
    ap.add_argument("--cpu", type=int, default=2, help="the CPU of the pinned series")
    ap.add_argument("--no-pinned", action="store_true", help="only the unpinned series")
    ap.add_argument("--only-pinned", action="store_true", help="only the pinned series")
    ap.add_argument("--warm", action="store_true",
                    help="keep one wineserver, desktop and services for all rounds")
    args = ap.parse_args()
    build = Path(args.build).resolve()
    watch = Path(args.linux_build).resolve() / "bench" / "watch" / "vanto_window_watch"
    programs = {
        "VantoConfig": build / "src" / "app" / "VantoConfig.exe",
        "bare": build / "bench" / "wine" / "vanto_wine_bare_startup.exe",
    }
    for tool in (watch, *programs.values()):
        if not tool.exists():
            raise SystemExit(f"missing: {tool}")
    os.environ.setdefault("VANTO_WINE_DIR", str(build / "wine"))
    env = harness_env()  # the prefix and the X desktop; its persistent wineserver is stopped
    load_before = os.getloadavg()[0]
    results = []
    with tempfile.TemporaryDirectory(prefix="vanto-wine-bench-") as folder:
        (Path(folder) / "VantoConfig.xml").write_text(SETTINGS, encoding="utf-8")
        if not args.only_pinned:
            results.append(("not pinned", series(env, watch, programs, folder, args.rounds,
                                                 None, args.warm)))
        if not args.no_pinned:
            results.append((f"pinned to CPU {args.cpu}",
                            series(env, watch, programs, folder, args.rounds, args.cpu,
                                   args.warm)))
    load_after = os.getloadavg()[0]
    print(f"exec -> dialog viewable under Wine ("
          f"{'one warm session' if args.warm else 'cold session each round'}), {args.rounds} "
          f"alternated rounds after {WARMUPS} warm-ups; load average {load_before:.1f} before, "
          f"{load_after:.1f} after ({os.cpu_count()} CPUs)")
    for title, samples in results:
        report(title, samples)


if __name__ == "__main__":
    main()
