"""Wine beside the end-to-end harness: a private Wine prefix for one test run, a test session whose
Windows programs run in it on the session's own display and sound server, and what the tests look
at from outside (the windows through our helper program, screenshots, the game's BMP pictures).

A prefix serves every test of a run, one test after the other; each session starts its own
persistent wineserver on it and ends it with `wineserver -k`.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import harness  # noqa: E402
from harness import Failure, TIMEOUT, wait_for  # noqa: E402,F401


class SaidNothing(Failure):
    """A Windows program that failed without a word from it or from Wine."""


# No .NET or browser engine to install, no desktop menu entries, no debug chatter.
WINE_SETTINGS = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
    "WINEARCH": "win64",
}

# Window styles that the tests look for.
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000


def build_dir():
    """The cross build under test: SNOWTONE_WIN32_BUILD, or build-win32 beside the sources."""
    default = os.path.join(HERE, "..", "..", "build-win32")
    return os.path.abspath(os.environ.get("SNOWTONE_WIN32_BUILD", default))


class WinePrefix:
    """A Wine prefix of our own, made once with `wineboot -i` and removed at the end of the run."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="snowtone-wine-")
        self.path = os.path.join(self.dir, "prefix")
        home = os.path.join(self.dir, "home")
        os.makedirs(home)
        # No display and no sound server: setting up the prefix needs neither.
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
                    "LC_ALL": "C.UTF-8", "PULSE_SERVER": "unix:" + os.path.join(self.dir, "none"),
                    "WINEPREFIX": self.path, **WINE_SETTINGS}

    def _run(self, argv, timeout=300):
        done = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
        if done.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed ({done.returncode}): "
                          f"{done.stderr.decode(errors='replace')[-2000:]}")

    def create(self):
        start = time.monotonic()
        self._run(["wineboot", "-i"])
        self._run(["wineserver", "-w"])
        # Without Managed=N windows have no frame, keys need the pointer over the window and
        # closing a dialog stalls. A crash shows no dialog, so a failing test ends.
        self._run(["wine", "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                   "/d", "N", "/f"])
        self._run(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                   "/t", "REG_DWORD", "/d", "0", "/f"])
        self.end_server()
        return time.monotonic() - start

    def end_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=60)

    def remove(self):
        self.end_server()
        shutil.rmtree(self.dir, ignore_errors=True)


class WineSession(harness.Session):
    """A harness session (private display and sound server) whose Wine programs use `prefix`."""

    def __init__(self, prefix, with_pulse=True):
        super().__init__(with_pulse)
        self.prefix = prefix
        self.env.update(WINEPREFIX=prefix.path, **WINE_SETTINGS)
        self.wineserver = None
        self.build = build_dir()
        self.wintool_exe = os.path.join(self.build, "tests", "win32", "snowtone_wintool.exe")

    def __enter__(self):
        super().__enter__()
        try:
            # Persistent, so that each later Wine program starts in a fraction of a second.
            self.wineserver = self.spawn(["wineserver", "-f", "-p"])
            # The first program of a server also starts Wine's own services and desktop; a second
            # one started meanwhile can wait for ever. Start one alone first.
            self.wine_output(self.wintool_exe, "windows", timeout=120)
        except BaseException:
            self.close()
            raise
        return self

    def close(self):
        if self.wineserver is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
            try:
                self.wineserver.wait(30)
            except subprocess.TimeoutExpired:
                pass
            self.wineserver = None
        super().close()

    # ---- Windows programs

    def wine(self, exe, *args, cwd=None):
        """Starts a Windows program; its output goes to proc.log_path."""
        return self.spawn(["wine", exe, *args], cwd=cwd or os.path.dirname(exe))

    def wine_output(self, exe, *args, timeout=TIMEOUT):
        """Runs a Windows program to its end and gives what it printed."""
        # Into a file, not a pipe: Wine's services, started by the first program of a server,
        # inherit its output and would hold a pipe open for ever.
        with tempfile.TemporaryFile(dir=self.dir) as out, \
                tempfile.TemporaryFile(dir=self.dir) as err:
            proc = subprocess.Popen(["wine", exe, *args], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, cwd=os.path.dirname(exe))
            try:
                code = proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                raise Failure(f"{os.path.basename(exe)} {' '.join(args)} did not end")
            out.seek(0)
            text = out.read().decode(errors="replace").replace("\r\n", "\n")
            err.seek(0)
            said = err.read().decode(errors="replace").replace("\r\n", "\n")
        if code != 0:
            # What Wine itself said, as well: a program that never started prints nothing.
            failed = SaidNothing if not text and not said.strip() else Failure
            raise failed(f"{os.path.basename(exe)} {' '.join(args)} failed ({code}): {text}"
                         f"\nits errors: {said[-2000:]}")
        return text

    def window_tool(self, *args):
        """What the window tool prints for `windows` or `children HWND`, which it ends with code
        0 whatever it finds. Under Wine on a busy machine a run of it now and then ends with code
        1 having printed nothing at all, its own code never reached: such a run is asked again,
        once, and the log says so."""
        try:
            return self.wine_output(self.wintool_exe, *args)
        except SaidNothing as silent:
            print(f"[the window tool said nothing for '{' '.join(args)}' ({silent}); asked again]",
                  flush=True)
            return self.wine_output(self.wintool_exe, *args)

    def windows(self):
        """Every visible top-level window, as the window system describes it."""
        return [json.loads(line) for line in self.window_tool("windows").splitlines()
                if line.startswith("{")]

    def children(self, window):
        return [json.loads(line) for line in
                self.window_tool("children", str(window["hwnd"])).splitlines()
                if line.startswith("{")]

    def wait_window(self, what, match, timeout=TIMEOUT):
        """The first visible top-level window for which match(window) holds."""
        def look():
            for window in self.windows():
                if match(window):
                    return window
            return None
        return wait_for(what, look, timeout, interval=0.1)

    def wait_no_window(self, what, match, timeout=TIMEOUT):
        wait_for(what, lambda: not any(match(w) for w in self.windows()), timeout, interval=0.1)

    def read_log(self, proc):
        """What a program has printed so far, with Windows line ends made plain."""
        with open(proc.log_path, "rb") as f:
            return f.read().decode(errors="replace").replace("\r\n", "\n")

    def wait_output(self, proc, text, timeout=TIMEOUT):
        """Waits until the program has printed `text`; fails early if it ends without."""
        def look():
            if text in self.read_log(proc):
                return True
            if proc.poll() is not None:
                raise Failure(f"the program ended ({proc.returncode}) without printing {text!r}:\n"
                              + self.read_log(proc)[-3000:])
            return False
        wait_for(f"{text!r} from the program", look, timeout)

    # ---- pictures

    def read_text(self, image, left, top, width, height):
        """The one line of text in a rectangle of a screenshot, dark or light on any ground."""
        crop = image.crop(left, top, width, height)
        dark = sum(crop.rgb) / max(1, len(crop.rgb)) < 128
        path = os.path.join(self.dir, f"text-{time.monotonic_ns()}.ppm")
        crop.save_ppm(path)
        png = path[:-4] + ".png"
        self.run(["convert", path] + (["-negate"] if dark else []) + ["-resize", "300%", png])
        done = self.run(["tesseract", png, "-", "--psm", "7"])
        return done.stdout.decode(errors="replace").strip()


class Game:
    """snowtone.exe copied into a folder of its own, with the songs asked for beside it."""

    def __init__(self, session, songs=()):
        self.session = session
        self.dir = tempfile.mkdtemp(prefix="game-", dir=session.dir)
        self.exe = os.path.join(self.dir, "snowtone.exe")
        shutil.copy(os.path.join(session.build, "snowtone.exe"), self.exe)
        for song in songs:
            shutil.copy(song, self.dir)
        self.proc = None
        self.xwindow = None

    def start(self):
        self.proc = self.session.wine(self.exe)
        self.main = self.session.wait_window("the game's window", self.is_main)
        self.xwindow = self.session.find_window("Snowtone")
        return self

    @staticmethod
    def is_main(window):
        return window["class"] == "SNOWTONE"

    def keys(self, *keys):
        self.session.keys(self.xwindow, *keys)

    def menu(self, popup_key, item_key):
        """A menu command by its mnemonics, as a player gives it from the keyboard."""
        self.keys("alt+" + popup_key)
        self.session.wait_window("the menu", lambda w: w["class"] == "#32768", timeout=10)
        self.session.run(["xdotool", "key", item_key])

    def box(self, title):
        """The dialog or message box owned by the game's window with this title, once shown."""
        return self.session.wait_window(
            f"the window '{title}'",
            lambda w: w["class"] == "#32770" and w["text"] == title and w["owner"] == self.main["hwnd"])

    def wait_box_gone(self, title):
        self.session.wait_no_window(f"'{title}' to close",
                                    lambda w: w["class"] == "#32770" and w["text"] == title)

    def wait_exit(self, timeout=TIMEOUT):
        return self.proc.wait(timeout)

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def click(session, x, y):
    session.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])


class Bitmap:
    """An uncompressed palette BMP, as the art tool writes the game's pictures."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"BM":
            raise Failure(path + " is not a BMP file")
        offset = struct.unpack_from("<I", data, 10)[0]
        header = struct.unpack_from("<I", data, 14)[0]
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
        used = struct.unpack_from("<I", data, 46)[0] or (1 << bits)
        if compression != 0 or bits > 8:
            raise Failure(path + ": only uncompressed palette pictures are read here")
        palette = []
        for i in range(used):
            b, g, r, _ = data[14 + header + 4 * i: 18 + header + 4 * i]
            palette.append((r << 16) | (g << 8) | b)
        stride = (width * bits + 31) // 32 * 4
        self.width, self.height = width, abs(height)
        self.pixels = []
        for y in range(self.height):
            row_index = self.height - 1 - y if height > 0 else y
            row = data[offset + row_index * stride: offset + (row_index + 1) * stride]
            line = []
            for x in range(width):
                bit = x * bits
                value = (row[bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                line.append(palette[value])
            self.pixels.append(line)

    def pixel(self, x, y):
        return self.pixels[y][x]
