"""The adapter list of the installed Linux program as the game sees it under DXVK, on lavapipe:
the names, dxvk.conf and DXVK_CONFIG, one entry per display (two monitors from Xorg's dummy
driver), and other GPUs made from lavapipe by the tests' Vulkan layer (one ICD file per device).
The list is read from outside: the entry picked with the keyboard is what OK writes."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from desktop import Desktop  # noqa: E402
from settings_fixtures import SETTINGS, TITLE, settings_values  # noqa: E402

PROGRAM = Path(os.environ.get("VANTO_PROGRAM", "VantoConfig"))
LAYER_DIR = os.environ.get("VANTO_FAKE_GPUS_LAYER_DIR", "")
ARTIFACTS = Path(os.environ.get("VANTO_ARTIFACTS", "artifacts"))
LAVAPIPE_ICD = Path("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")

AMD_STAND_IN = "AMD Radeon RX 6700 XT"
INTEL = "integrated,8086,6,02,Intel(R) UHD Graphics 630"
AMD = "discrete,1002,3,03,AMD Radeon RX 7600"
NVIDIA = "discrete,10de,4,04,NVIDIA GeForce RTX 3060"

XORG_CONF = """Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x800" 83.46 1280 1344 1480 1680 800 801 804 828
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x800"
    Virtual 2560 800
  EndSubSection
EndSection
"""


class DummyDesktop(Desktop):
    """Xorg with the dummy driver, whose RandR outputs become monitors (two: DUMMY1 right of
    DUMMY0), and openbox. Xvfb cannot do this: with Xinerama it gives Qt one screen."""

    def __init__(self, monitors):
        super().__init__()
        self.monitors = monitors

    def __enter__(self):
        self.work = tempfile.mkdtemp(prefix="vanto-xorg-")
        conf = Path(self.work) / "xorg.conf"
        conf.write_text(XORG_CONF, encoding="utf-8")
        read_fd, write_fd = os.pipe()
        xorg = subprocess.Popen(
            ["Xorg", "-displayfd", str(write_fd), "-config", str(conf), "-logfile",
             str(Path(self.work) / "xorg.log"), "-noreset", "-nolisten", "tcp", "-ac"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_fd,))
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        self.procs.append(xorg)
        if not number:
            raise RuntimeError("Xorg with the dummy driver did not start")
        self.display = f":{int(number)}"
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("QT_QPA_PLATFORM", None)
        for k in range(1, self.monitors):
            subprocess.run(["xrandr", "--addmode", f"DUMMY{k}", "1280x800"], env=self.env,
                           check=True)
            subprocess.run(["xrandr", "--output", f"DUMMY{k}", "--mode", "1280x800",
                            "--right-of", f"DUMMY{k - 1}"], env=self.env, check=True)
        wm = subprocess.Popen(["openbox", "--config-file", self._openbox_config()],
                              env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(wm)
        self.wait_window_manager()
        return self

    def __exit__(self, *exc):
        super().__exit__(*exc)
        shutil.rmtree(self.work, ignore_errors=True)

    def monitor_count(self):
        out = subprocess.run(["xrandr", "--listmonitors"], env=self.env, capture_output=True,
                             text=True, check=True).stdout
        return int(out.splitlines()[0].split(":")[1])


class AdapterNames(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="vanto-adapters-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.desktop = None

    def use(self, desktop):
        self.desktop = desktop.__enter__()
        self.addCleanup(desktop.__exit__, None, None, None)

    def gpus(self, *devices):
        """The Vulkan environment of a machine with these devices: lavapipe once per device,
        rewritten by the test layer ("" keeps lavapipe as it is)."""
        if not LAYER_DIR or not LAVAPIPE_ICD.exists():
            self.skipTest("no lavapipe ICD file or test layer")
        icds = []
        for i in range(len(devices)):
            icd = self.folder.parent / f"{self.folder.name}-icd{i}.json"
            shutil.copyfile(LAVAPIPE_ICD, icd)
            self.addCleanup(icd.unlink, True)
            icds.append(str(icd))
        return {"VK_DRIVER_FILES": ":".join(icds), "VK_ICD_FILENAMES": ":".join(icds),
                "VK_LAYER_PATH": LAYER_DIR, "VK_INSTANCE_LAYERS": "VK_LAYER_VANTO_fake_gpus",
                "VANTO_FAKE_GPUS": ";".join(devices)}

    def pick(self, downs, env=None):
        """The description that OK writes after Down was pressed downs times in the adapter
        field (the last entry once the list ends)."""
        settings = self.folder / SETTINGS
        settings.unlink(missing_ok=True)
        environment = dict(self.desktop.env, **(env or {}))
        proc = subprocess.Popen([str(PROGRAM)], cwd=self.folder, env=environment,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        window = self.desktop.wait_ready(TITLE)
        # Tab order: OK, Cancel, format, adapter; Enter in the field presses OK.
        self.desktop.keys(window, "Tab", "Tab", "Tab", *["Down"] * downs, "Return")
        self.assertEqual(proc.wait(30), 0, proc.stderr.read().decode(errors="replace"))
        return settings_values(settings)[1]

    def listing(self, count, env=None):
        return [self.pick(k, env) for k in range(count)]

    def record(self, name, env, picks):
        """What the run saw, beside vulkaninfo's summary of the same devices."""
        summary = subprocess.run(["vulkaninfo", "--summary"], env=dict(self.desktop.env, **env),
                                 capture_output=True, text=True).stdout if shutil.which(
                                     "vulkaninfo") else "(no vulkaninfo)\n"
        devices = summary[summary.find("Devices:"):] if "Devices:" in summary else summary
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        text = "".join(f"Down x{k}: {p}\n" for k, p in enumerate(picks))
        (ARTIFACTS / f"adapters-{name}.txt").write_text(
            f"VantoConfig's entries (picked with the keyboard):\n{text}\n"
            f"vulkaninfo --summary:\n{devices}", encoding="utf-8")

    def test_one_display_gives_the_name_dxvk_reports(self):
        self.use(Desktop())
        picks = self.listing(2)
        self.record("one-display", {}, picks)
        self.assertEqual(picks, [AMD_STAND_IN, AMD_STAND_IN])  # one entry

    def test_dxvk_conf_in_the_game_folder_names_the_adapter(self):
        self.use(Desktop())
        (self.folder / "dxvk.conf").write_text(
            '# the game\'s DXVK settings\nd3d9.customDeviceDesc = "Custom Name"  # shown name\n',
            encoding="utf-8")
        picks = self.listing(1)
        self.record("dxvk-conf", {}, picks)
        self.assertEqual(picks, ["Custom Name"])
        # A section for an executable applies when the game folder holds it.
        (self.folder / "dxvk.conf").write_text(
            "[Talverin.exe]\nd3d9.customDeviceDesc = Mine\n", encoding="utf-8")
        self.assertEqual(self.pick(0), AMD_STAND_IN)
        (self.folder / "Talverin.exe").write_bytes(b"")
        self.assertEqual(self.pick(0), "Mine")
        # Only the game's own exe: with another beside it, neither is known to be the game's.
        (self.folder / "dxvk.conf").write_text(
            "[Other.exe]\nd3d9.customDeviceDesc = Other\n", encoding="utf-8")
        (self.folder / "Other.exe").write_bytes(b"")
        self.assertEqual(self.pick(0), AMD_STAND_IN)
        # The file's name as Wine finds it, without regard to case.
        (self.folder / "dxvk.conf").unlink()
        (self.folder / "DXVK.conf").write_text('d3d9.customDeviceDesc = "Upper Case"\n',
                                               encoding="utf-8")
        self.assertEqual(self.pick(0), "Upper Case")

    def test_dxvk_config_overrides_the_file(self):
        self.use(Desktop())
        (self.folder / "dxvk.conf").write_text('d3d9.customDeviceDesc = "Custom Name"\n',
                                               encoding="utf-8")
        env = {"DXVK_CONFIG": 'dxvk.hideIntegratedGraphics = False; d3d9.customDeviceDesc = "From Env"'}
        self.assertEqual(self.pick(0, env), "From Env")
        elsewhere = self.folder.parent / f"{self.folder.name}-named.conf"
        elsewhere.write_text("d3d9.customDeviceDesc = Named\n", encoding="utf-8")
        self.addCleanup(elsewhere.unlink, True)
        self.assertEqual(self.pick(0, {"DXVK_CONFIG_FILE": "Z:" + str(elsewhere).replace("/", "\\")}),
                         "Named")

    def test_two_displays_give_two_entries(self):
        if os.geteuid() != 0:
            self.skipTest("Xorg with a configuration and log of its own needs root here")
        if shutil.which("Xorg") is None or shutil.which("xrandr") is None:
            self.skipTest("no Xorg or xrandr (scripts/install-deps.sh installs them)")
        self.use(DummyDesktop(monitors=2))
        self.assertEqual(self.desktop.monitor_count(), 2)
        lavapipe = self.listing(2)
        self.record("two-displays-lavapipe", {}, lavapipe)
        self.assertEqual(lavapipe, [AMD_STAND_IN, AMD_STAND_IN])
        # Entry k is display k's adapter: distinct names show that there are two.
        env = self.gpus(INTEL, AMD)
        picks = self.listing(3, env)
        self.record("two-displays-intel-amd", env, picks)
        self.assertEqual(picks, ["AMD Radeon RX 7600", AMD_STAND_IN, AMD_STAND_IN])
        shown = dict(env, DXVK_CONFIG="d3d9.hideIntelGpu = False")
        self.assertEqual(self.listing(2, shown), ["AMD Radeon RX 7600", "Intel(R) UHD Graphics 630"])
        hidden = dict(env, DXVK_CONFIG="dxvk.hideIntegratedGraphics = True")
        self.assertEqual(self.listing(2, hidden), ["AMD Radeon RX 7600"] * 2)
        cpu = self.gpus("", NVIDIA)
        self.assertEqual(self.listing(2, cpu), ["NVIDIA GeForce RTX 3060"] * 2)

    def test_other_gpus_as_dxvk_orders_and_names_them(self):
        self.use(Desktop())
        env = self.gpus(INTEL, AMD)
        picks = self.listing(2, env)
        self.record("one-display-intel-amd", env, picks)
        self.assertEqual(picks, ["AMD Radeon RX 7600"] * 2)  # one entry: one display
        by_adapter = dict(env, DXVK_CONFIG="d3d9.enumerateByDisplays = False")
        self.assertEqual(self.listing(2, by_adapter), ["AMD Radeon RX 7600", AMD_STAND_IN])
        self.assertEqual(self.pick(0, self.gpus("", NVIDIA)), "NVIDIA GeForce RTX 3060")
        self.assertEqual(self.pick(0, dict(self.gpus("", NVIDIA),
                                           DXVK_FILTER_DEVICE_NAME="llvmpipe")), AMD_STAND_IN)
        self.assertEqual(self.pick(0, self.gpus(NVIDIA, AMD)), "NVIDIA GeForce RTX 3060")
        self.assertEqual(self.pick(0, self.gpus(INTEL)), AMD_STAND_IN)
        # A filter that names no device leaves the game no adapter: exit 1, no window.
        nothing = dict(self.gpus(INTEL, AMD), DXVK_FILTER_DEVICE_NAME="GeForce")
        (self.folder / SETTINGS).unlink()
        proc = subprocess.run([str(PROGRAM)], cwd=self.folder,
                              env=dict(self.desktop.env, **nothing), capture_output=True,
                              timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertFalse((self.folder / SETTINGS).exists())


    def prefix(self, version):
        """A 64-bit Wine prefix whose 32-bit d3d9.dll is a stand-in carrying DXVK's version
        string as DXVK's d3d9.dll does (never DXVK itself)."""
        prefix = self.folder.parent / f"{self.folder.name}-pfx-{version}"
        self.addCleanup(shutil.rmtree, prefix, True)
        dll = prefix / "drive_c" / "windows" / "syswow64" / "d3d9.dll"
        dll.parent.mkdir(parents=True)
        (prefix / "drive_c" / "windows" / "system32").mkdir()
        dll.write_bytes(b"MZ" + b"\0" * 0x3e + b"PE\0\0" + b"\0DXVK: \0" + version.encode() +
                        b"\0D3D9: Hiding actual GPU\0")
        return {"WINEPREFIX": str(prefix)}

    def test_the_prefixs_dxvk_version_decides_the_rules(self):
        self.use(Desktop())
        lavapipe = "llvmpipe (LLVM 15.0.6, 256 bits)"
        # Before v2.6.2 lavapipe reports its own name; from v2.6.2 on the stand-in.
        self.assertEqual(self.pick(0, self.prefix("v2.5.3")), lavapipe)
        self.assertEqual(self.pick(0, self.prefix("v2.6.2-14-gabc1234")), AMD_STAND_IN)
        # v3.0's compatibility test: this machine's lavapipe fails it, so the game under v3.0.2
        # gets no adapter; the program ends with status 1, naming what the device lacks.
        v302 = self.prefix("v3.0.2")
        (self.folder / SETTINGS).unlink(missing_ok=True)
        proc = subprocess.run([str(PROGRAM)], cwd=self.folder, env=dict(self.desktop.env, **v302),
                              capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1, proc.stderr.decode(errors="replace"))
        reason = proc.stderr.decode(errors="replace")
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / "adapters-lavapipe-under-v3.0.2.txt").write_text(reason, encoding="utf-8")
        self.assertIn(f"VantoConfig: {lavapipe}: DXVK v3.0 needs ", reason)
        self.assertFalse((self.folder / SETTINGS).exists())
        # With the features, extensions and push constants given by the test layer it passes.
        featured = dict(self.gpus(""), VANTO_FAKE_GPUS_FEATURES="all", **v302)
        self.assertEqual(self.pick(0, featured), AMD_STAND_IN)
        # Without compute beside graphics it fails again; the lenient test (no version) keeps it.
        no_compute = dict(featured, VANTO_FAKE_GPUS_FEATURES="all,nocompute")
        proc = subprocess.run([str(PROGRAM)], cwd=self.folder,
                              env=dict(self.desktop.env, **no_compute), capture_output=True,
                              timeout=30)
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"a queue with graphics and compute", proc.stderr)
        no_version = dict(no_compute)
        del no_version["WINEPREFIX"]
        self.assertEqual(self.pick(0, no_version), AMD_STAND_IN)

    def test_rules_that_began_between_v2_0_and_v2_7(self):
        self.use(Desktop())
        lavapipe = "llvmpipe (LLVM 15.0.6, 256 bits)"
        # dxvk.deviceFilter is read from v2.4 on; before, the first GPU stays first.
        two = dict(self.gpus(NVIDIA, AMD), DXVK_CONFIG="dxvk.deviceFilter = AMD")
        self.assertEqual(self.pick(0, dict(two, **self.prefix("v2.3.1"))), "NVIDIA GeForce RTX 3060")
        self.assertEqual(self.pick(0, dict(two, **self.prefix("v2.4.1"))), "AMD Radeon RX 7600")
        # A name filter keeps lavapipe beside a GPU from v2.6 on (its own name before v2.6.2);
        # before, lavapipe is skipped and the filter leaves the game no adapter.
        by_name = dict(self.gpus("", NVIDIA), DXVK_FILTER_DEVICE_NAME="llvmpipe")
        self.assertEqual(self.pick(0, dict(by_name, **self.prefix("v2.6"))), lavapipe)
        (self.folder / SETTINGS).unlink(missing_ok=True)
        proc = subprocess.run([str(PROGRAM)], cwd=self.folder,
                              env=dict(self.desktop.env, **by_name, **self.prefix("v2.5.3")),
                              capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1, proc.stderr.decode(errors="replace"))
        # v2.7's enumeration refuses a device without descriptor indexing, as this machine's
        # lavapipe is: no adapter, and the reason names what it lacks.
        proc = subprocess.run([str(PROGRAM)], cwd=self.folder,
                              env=dict(self.desktop.env, **self.prefix("v2.7.1")),
                              capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1, proc.stderr.decode(errors="replace"))
        self.assertIn(f"VantoConfig: {lavapipe}: DXVK v2.7 needs feature 'descriptorIndexing'",
                      proc.stderr.decode(errors="replace"))
        self.assertFalse((self.folder / SETTINGS).exists())

    def test_the_layer_rewrites_every_structure_that_carries_driver_and_uuid(self):
        # Through the program's own query: a faked NVIDIA on NVIDIA's driver id keeps its name
        # under hideNvkGpu (read from VkPhysicalDeviceVulkan12Properties as DXVK reads it) and
        # is found by the faked UUID's last byte.
        self.use(Desktop())
        nvidia = self.gpus(NVIDIA)
        self.assertEqual(self.pick(0, dict(nvidia, DXVK_CONFIG="d3d9.hideNvkGpu = True")),
                         "NVIDIA GeForce RTX 3060")
        self.assertEqual(self.pick(0, dict(nvidia, DXVK_CONFIG="d3d9.hideNvidiaGpu = True")),
                         AMD_STAND_IN)
        other_driver = self.gpus("discrete,10de,13,04,NVIDIA GeForce RTX 3060")
        self.assertEqual(self.pick(0, dict(other_driver, DXVK_CONFIG="d3d9.hideNvkGpu = True")),
                         AMD_STAND_IN)
        self.assertEqual(self.pick(0, dict(nvidia, DXVK_FILTER_DEVICE_UUID="04")),
                         "NVIDIA GeForce RTX 3060")
        if shutil.which("vulkaninfo"):
            out = subprocess.run(["vulkaninfo"], env=dict(self.desktop.env, **nvidia),
                                 capture_output=True, text=True).stdout
            ARTIFACTS.mkdir(parents=True, exist_ok=True)
            (ARTIFACTS / "adapters-layer-vulkaninfo.txt").write_text(out, encoding="utf-8")
            # VkPhysicalDeviceDriverProperties and VkPhysicalDeviceVulkan12Properties both.
            self.assertGreaterEqual(out.count("DRIVER_ID_NVIDIA_PROPRIETARY"), 2)
            self.assertNotIn("DRIVER_ID_MESA_LLVMPIPE", out)
            self.assertGreaterEqual(out.count("-000000000004"), 2)

    def test_a_driver_that_crashes_gives_exit_1_and_no_window(self):
        # The devices are read in a process of their own: the program outlives the driver. A
        # big settings file is still being read ahead when the query fails: the exit stops
        # that read, and the file is as it was.
        self.use(Desktop())
        env = dict(self.desktop.env, **self.gpus(INTEL), VANTO_FAKE_GPUS_CRASH="1")
        entries = "".join(f'    <Entry n="{i}">text {i}</Entry>\n' for i in range(200000))
        big = (f"<Property>\n  <History>\n{entries}  </History>\n</Property>\n").encode()
        for existing in (None, big):
            with self.subTest(file="none" if existing is None else f"{len(existing)} bytes"):
                (self.folder / SETTINGS).unlink(missing_ok=True)
                if existing is not None:
                    (self.folder / SETTINGS).write_bytes(existing)
                proc = subprocess.run([str(PROGRAM)], cwd=self.folder, env=env,
                                      capture_output=True, timeout=30)
                self.assertEqual(proc.returncode, 1, proc.stderr.decode(errors="replace"))
                self.assertEqual(self.desktop.windows(TITLE), [])
                if existing is None:
                    self.assertFalse((self.folder / SETTINGS).exists())
                else:
                    self.assertEqual((self.folder / SETTINGS).read_bytes(), existing)
                self.assertEqual(sorted(p.name for p in self.folder.iterdir()),
                                 [] if existing is None else [SETTINGS])

if __name__ == "__main__":
    unittest.main()
