#!/usr/bin/env python3
"""Time from start to a visible dialog, and peak memory, of VantoConfig beside the bare program,
in Xvfb under openbox: medians of alternated runs.
  python3 bench/startup/run_startup_bench.py BUILD_DIR [RUNS]"""
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from desktop import Desktop  # noqa: E402

SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<Property><DX9GraphicBase><DeviceMode><Format>22</Format></DeviceMode>
<DeviceName>llvmpipe</DeviceName></DX9GraphicBase>
<DX9DirectShow><DX9DSMovieTexture><UseYUV>-1</UseYUV></DX9DSMovieTexture></DX9DirectShow>
</Property>
"""


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "linux")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    watch = build / "bench" / "startup" / "vanto_startup_watch"
    programs = {
        "VantoConfig": build / "src" / "app" / "VantoConfig",
        "bare": build / "bench" / "startup" / "vanto_bare_startup",
    }
    folder = Path(tempfile.mkdtemp(prefix="vanto-bench-"))
    (folder / "VantoConfig.xml").write_text(SETTINGS, encoding="utf-8")
    samples = {name: ([], []) for name in programs}
    with Desktop() as desktop:
        for i in range(runs + 1):
            for name, program in programs.items():
                out = subprocess.run([str(watch), "TALVERIN Config", str(program)], cwd=folder,
                                     env=desktop.env, capture_output=True, text=True, timeout=60)
                if out.returncode != 0:
                    raise SystemExit(f"{name}: {out.stderr}")
                ms, kb = out.stdout.split()
                if i > 0:  # the first round warms the caches
                    samples[name][0].append(float(ms))
                    samples[name][1].append(int(kb))
    med = {n: (statistics.median(t), statistics.median(m)) for n, (t, m) in samples.items()}
    for name, (t, m) in med.items():
        print(f"{name:12s} median {t:7.1f} ms  peak {m / 1024:6.1f} MiB  ({runs} runs)")
    t_ratio = med["VantoConfig"][0] / med["bare"][0]
    m_ratio = med["VantoConfig"][1] / med["bare"][1]
    print(f"ratio: time {t_ratio:.2f} (goal <= 1.10), memory {m_ratio:.2f} (goal <= 1.20)")


if __name__ == "__main__":
    main()
