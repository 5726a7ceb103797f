#!/usr/bin/env python3
"""Time from start to the visible dialog of VantoConfig.exe beside the bare Win32 program, under
the harness's Wine (scripts/wine/: one persistent wineserver, Xvfb with openbox): medians of
alternated runs, timed inside Wine by vanto_wine_startup_watch.
  python3 bench/wine/run_startup_bench.py BUILD_DIR [ROUNDS]"""
import json
import os
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.dont_write_bytecode = True
sys.path.insert(0, str(ROOT / "tests" / "wine-e2e"))
from wine_desktop import WineDesktop  # noqa: E402

SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<Property><DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode>
<DeviceName>NVIDIA GeForce GTX 470</DeviceName></DX9GraphicBase>
<DX9DirectShow><DX9DSMovieTexture><UseYUV>-1</UseYUV></DX9DSMovieTexture></DX9DirectShow>
</Property>
"""


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "mingw").resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    os.environ.setdefault("VANTO_WINE_DIR", str(build / "wine"))
    programs = {
        "VantoConfig": build / "src" / "app" / "VantoConfig.exe",
        "bare": build / "bench" / "wine" / "vanto_wine_bare_startup.exe",
    }
    watch = build / "bench" / "wine" / "vanto_wine_startup_watch.exe"
    folder = Path(tempfile.mkdtemp(prefix="vanto-wine-bench-"))
    (folder / "VantoConfig.xml").write_text(SETTINGS, encoding="utf-8")
    desktop = WineDesktop()
    status, out = desktop.run(watch, rounds, folder, *programs.values(), timeout=1800)
    if status != 0:
        raise SystemExit(f"the stopwatch failed ({status})")
    times = json.loads(out)
    by_name = {name: times[next(k for k in times if Path(k.replace("\\", "/")).name == p.name)]
               for name, p in programs.items()}
    med = {name: statistics.median(t) for name, t in by_name.items()}
    for name, t in by_name.items():
        print(f"{name:12s} median {med[name]:7.1f} ms  (min {min(t):.1f}, max {max(t):.1f}, "
              f"{len(t)} runs)")
    print(f"ratio: {med['VantoConfig'] / med['bare']:.3f} (goal <= 1.10)")
    (folder / "VantoConfig.xml").unlink()
    folder.rmdir()


if __name__ == "__main__":
    main()
