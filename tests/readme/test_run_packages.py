"""What the run command installs on a fresh machine, without installing anything: scripts/run.sh
runs with dpkg-query saying that no package is installed and apt-get and dpkg replaced by
recorders; the install it asks for is resolved by the real apt-get -s against an empty package
database (so every dependency shows), and the first cmake call ends the run. The resolved set
must hold no foreign-architecture package, no Wine, no MinGW and no test-only tool, no
architecture may be added, and the build must be the programs-only preset. Standard library and
apt-get only."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
REAL_APT_GET = shutil.which("apt-get")

# Package names that have no place in building or running the Linux program.
FORBIDDEN = re.compile(r"^(wine|libwine|fonts-wine|.*mingw|clang|libclang|lintian|xvfb|"
                       r"xserver-xorg-video-dummy|googletest|libgtest|libbenchmark)")

SHIMS = {
    # Nothing is installed: every package of the list is asked for.
    "dpkg-query": "exit 1\n",
    "dpkg": 'printf "dpkg %s\\n" "$*" >>"$VANTO_LOG"\nexit 1\n',
    "sudo": 'exec "$@"\n',
    "apt-get": f"""printf "apt-get %s\\n" "$*" >>"$VANTO_LOG"
[ "$1" = install ] || exit 0
shift
args=()
for a in "$@"; do [ "$a" = -y ] || args+=("$a"); done
exec {REAL_APT_GET} -s -o Dir::State::status="$VANTO_EMPTY_STATUS" -o Debug::NoLocking=1 install "${{args[@]}}" \\
  >"$VANTO_SIMULATION" 2>&1
""",
    "cmake": 'printf "cmake %s\\n" "$*" >>"$VANTO_LOG"\nexit 3\n',
}


@unittest.skipIf(REAL_APT_GET is None, "needs Debian's apt-get")
class RunCommandPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="vanto-run-packages-"))
        # A copy of the scripts, so that the run's build folder would land here, never in the tree.
        shutil.copytree(ROOT / "scripts", cls.tmp / "scripts")
        shims = cls.tmp / "shims"
        shims.mkdir()
        for name, body in SHIMS.items():
            (shims / name).write_text("#!/bin/bash\n" + body)
            (shims / name).chmod(0o755)
        cls.log = cls.tmp / "log"
        cls.simulation = cls.tmp / "simulation"
        empty_status = cls.tmp / "status"  # a package database without a package
        empty_status.write_text("")
        game = cls.tmp / "game"
        game.mkdir()
        env = dict(os.environ, PATH=f"{shims}:{os.environ['PATH']}", VANTO_LOG=str(cls.log),
                   VANTO_SIMULATION=str(cls.simulation), VANTO_EMPTY_STATUS=str(empty_status))
        cls.run_status = subprocess.run(["bash", str(cls.tmp / "scripts/run.sh"), str(game)],
                                        env=env, capture_output=True, text=True, timeout=300)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def calls(self, program):
        return [line for line in self.log.read_text().splitlines() if line.startswith(program + " ")]

    def test_the_install_resolves_without_foreign_architectures_wine_or_mingw(self):
        simulation = self.simulation.read_text() if self.simulation.exists() else ""
        self.assertEqual(self.run_status.returncode, 3, self.run_status.stderr + simulation)
        installs = [c for c in self.calls("apt-get") if c.startswith("apt-get install ")]
        self.assertEqual(len(installs), 1, self.log.read_text())
        self.assertIn("--no-install-recommends", installs[0])
        asked = installs[0].split()[2:]
        self.assertIn("qt6-base-dev", asked)
        resolved = re.findall(r"^Inst (\S+) .*\[(\S+)\]\)$", simulation, re.M)
        self.assertGreater(len(resolved), len(asked), simulation[-2000:])
        names = {name for name, _ in resolved}
        for wanted in ("qt6-base-dev", "qt6-wayland", "cmake", "mesa-vulkan-drivers"):
            self.assertIn(wanted, names)
        foreign = [(n, a) for n, a in resolved if ":" in n or a not in ("all", self.native())]
        self.assertEqual(foreign, [])
        self.assertEqual(sorted(n for n in names if FORBIDDEN.match(n)), [])

    def test_no_architecture_is_added_and_only_the_programs_are_built(self):
        self.assertEqual([c for c in self.calls("dpkg") if "architecture" in c], [])
        cmake = self.calls("cmake")
        self.assertEqual(len(cmake), 1, cmake)  # the shim's failure ends the run there
        self.assertIn("--preset linux-programs", cmake[0])
        presets = (ROOT / "CMakePresets.json").read_text()
        programs = re.search(r'"name": "linux-programs".*?"cacheVariables": \{(.*?)\}', presets,
                             re.S).group(1)
        self.assertIn('"VANTO_BUILD_TESTS": "OFF"', programs)
        self.assertIn('"VANTO_BUILD_BENCH": "OFF"', programs)

    @staticmethod
    def native():
        return subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()


if __name__ == "__main__":
    unittest.main(verbosity=2)
