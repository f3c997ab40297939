"""What a player downloads: snowtone-windows.zip holds the program and every bundled song, and the
program needs no DLL beside it."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from wine import HERE, build_dir

# DLLs that every Windows has; the C and C++ runtimes and winpthreads must be inside the program.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll",
               "advapi32.dll"}


def imported_dlls(path):
    out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", path], capture_output=True,
                         check=True).stdout.decode(errors="replace")
    return {line.split(":", 1)[1].strip().lower() for line in out.splitlines()
            if line.strip().startswith("DLL Name:")}


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.build = build_dir()
        self.zip_path = os.path.join(self.build, "snowtone-windows.zip")

    def test_zip_holds_the_program_and_every_bundled_song_in_one_folder(self):
        songs = sorted(os.path.basename(p) for p in glob.glob(os.path.join(HERE, "..", "..", "songs", "*.mid")))
        self.assertGreater(len(songs), 0)
        with zipfile.ZipFile(self.zip_path) as z:
            files = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(files, sorted(["Snowtone/snowtone.exe"] + ["Snowtone/" + s for s in songs]))
            self.assertEqual(z.read("Snowtone/snowtone.exe")[:2], b"MZ")
            for song in songs:
                with open(os.path.join(HERE, "..", "..", "songs", song), "rb") as f:
                    self.assertEqual(z.read("Snowtone/" + song), f.read(), song)

    def test_program_imports_only_system_dlls(self):
        packed = os.path.join(tempfile.mkdtemp(prefix="snowtone-zip-"), "snowtone.exe")
        self.addCleanup(shutil.rmtree, os.path.dirname(packed))
        with zipfile.ZipFile(self.zip_path) as z, open(packed, "wb") as f:
            f.write(z.read("Snowtone/snowtone.exe"))
        for path in (os.path.join(self.build, "snowtone.exe"), packed):
            dlls = imported_dlls(path)
            self.assertTrue({"user32.dll", "gdi32.dll", "winmm.dll"} <= dlls, dlls)
            self.assertTrue(dlls <= SYSTEM_DLLS, f"{path} imports {sorted(dlls - SYSTEM_DLLS)}")

    def test_program_is_a_windows_gui_program(self):
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", os.path.join(self.build, "snowtone.exe")],
                             capture_output=True, check=True).stdout.decode()
        subsystem = [line.split()[1] for line in out.splitlines() if line.startswith("Subsystem")]
        # 2: the Windows GUI; no console window opens beside the game.
        self.assertEqual(subsystem, ["00000002"])


if __name__ == "__main__":
    unittest.main()
