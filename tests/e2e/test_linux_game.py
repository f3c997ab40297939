"""The Linux game as a player meets it: the real program in a private display and sound server."""

import array
import os
import shutil
import signal
import subprocess
import time
import unittest

import harness
from harness import TIMEOUT, Failure, wait_for

FIELD_W, FIELD_H = 640, 440
SCORE_BOX = (295, 392, 345, 440)  # where the score text may stand; left out of exact matches
LANE_OF_250_HZ = 384


def expected_idle_field():
    """The field as the game draws it before any song: black, the keyboard strip along the
    bottom and the sack resting on it at the left."""
    _, build = harness.game_files()
    keyboard = harness.read_bmp(os.path.join(build, "resources", "keyboard.bmp"))
    sack = harness.read_bmp(os.path.join(build, "resources", "sack.bmp"))
    field = bytearray(3 * FIELD_W * FIELD_H)
    for y in range(64):
        row = 3 * ((FIELD_H - 64 + y) * FIELD_W)
        field[row:row + 3 * FIELD_W] = keyboard.rgb[3 * y * 640:3 * (y + 1) * 640]
    for y in range(64):
        for x in range(64):
            at = 3 * ((FIELD_H - 128 + y) * FIELD_W + x)
            for c in range(3):
                field[at + c] |= sack.rgb[3 * (y * 64 + x) + c]
    return harness.Image(FIELD_W, FIELD_H, bytes(field))


def with_score_zero(field):
    """The field with the score 0 drawn on it, as every platform shows it."""
    rows = harness.score_cells()["0"]
    pixels = bytearray(field.rgb)
    for dy, row in enumerate(rows):
        for dx, ink in enumerate(row):
            at = 3 * ((392 + dy) * FIELD_W + 314 + dx)
            pixels[at:at + 3] = b"\0\0\0" if ink == "#" else b"\xff\xff\xff"
    return harness.Image(FIELD_W, FIELD_H, bytes(pixels))


# The colour of the words the band has reached (playfield/words_view.h).
WORDS_SUNG = 0xFFD040


def field_of(session, window):
    shot = session.screenshot(window)
    return shot.crop(0, shot.height - FIELD_H, FIELD_W, FIELD_H)


def differences(got, want, skip=SCORE_BOX):
    out = []
    for y in range(FIELD_H):
        for x in range(FIELD_W):
            if skip[0] <= x < skip[2] and skip[1] <= y < skip[3]:
                continue
            if got.pixel(x, y) != want.pixel(x, y):
                out.append((x, y, hex(got.pixel(x, y)), hex(want.pixel(x, y))))
    return out


def sack_x(field):
    """Where the sack stands: the x at which the sack picture matches the field best, with the
    rows of the sack band."""
    _, build = harness.game_files()
    sack = harness.read_bmp(os.path.join(build, "resources", "sack.bmp"))
    best, best_x = None, None
    for x in range(0, FIELD_W - 64 + 1):
        misses = 0
        for y in range(0, 64, 4):
            for dx in range(0, 64, 4):
                want = sack.pixel(dx, y)
                if want and field.pixel(x + dx, FIELD_H - 128 + y) != want:
                    misses += 1
        if best is None or misses < best:
            best, best_x = misses, x
    return best_x


class GameTest(unittest.TestCase):
    with_pulse = True

    def setUp(self):
        self.session = harness.Session(with_pulse=self.with_pulse).__enter__()
        self.addCleanup(self.session.close)

    def start_game(self, songs=None):
        """Starts the game: the build's own (with the bundled songs) or a copy of it in a folder
        of its own with just these songs (name -> notes). Returns (process, window)."""
        game, _ = harness.game_files()
        if songs is not None:
            folder = os.path.join(self.session.dir, "game")
            os.makedirs(folder)
            shutil.copy(game, folder)
            game = os.path.join(folder, "snowtone")
            for name, notes in songs.items():
                harness.write_midi(os.path.join(folder, name), notes)
        self.started = time.monotonic()
        proc = self.session.spawn([game])
        window = self.session.find_window("Snowtone")
        self.window = window
        return proc, window

    def menu(self, *keys):
        self.session.keys(self.window, *keys)

    def error_box(self):
        box = self.session.find_window("Snowtone Error!")
        return box, self.session.ocr(box)

    def dismiss(self, box, key="Return"):
        self.session.keys(box, key)
        wait_for("the box to close", lambda: self.session.window_gone("Snowtone Error!"))

    def exit_game(self, proc):
        self.menu("alt+f", "x")
        self.assertEqual(proc.wait(TIMEOUT), 0)


class Window(GameTest):
    def test_window_shows_the_field_as_the_game_draws_it(self):
        proc, window = self.start_game(songs={})
        x, y, width, height = self.session.geometry(window)
        self.assertEqual(width, FIELD_W)
        self.assertGreater(height, FIELD_H)  # the menu bar above the whole field
        # Every pixel, the score's too: the digits are the game's own, the same on every platform.
        want = with_score_zero(expected_idle_field())
        wait_for("the first frame", lambda: (lambda f: f if not differences(
            f, want, skip=(0, 0, 0, 0)) else None)(field_of(self.session, window)))
        print(f"start to first full frame: {time.monotonic() - self.started:.2f} s")

        before = harness.cpu_seconds(proc.pid)
        time.sleep(3)
        print(f"idle CPU: {100 * (harness.cpu_seconds(proc.pid) - before) / 3:.1f}% of a core")
        self.exit_game(proc)


class Menus(GameTest):
    def test_about_opens_by_menu_and_both_accelerators_and_closes_every_way(self):
        proc, window = self.start_game(songs={})
        ways = [(("alt+h", "a"), "Return"), (("alt+question",), "Escape"),
                (("alt+slash",), "click"), (("alt+h", "a"), "close box")]
        for opening, closing in ways:
            with self.subTest(opening=opening, closing=closing):
                self.menu(*opening)
                about = self.session.find_window("About")
                self.assertIn("Snowtone Version 1.0", self.session.ocr(about))
                if closing == "click":
                    ax, ay, aw, ah = self.session.geometry(about)
                    self.session.run(["xdotool", "mousemove", str(ax + aw - 45), str(ay + ah - 20),
                                      "click", "1"])
                elif closing == "close box":
                    self.session.run([os.environ["SNOWTONE_CLOSE_WINDOW"], str(about)])
                else:
                    self.session.keys(about, closing)
                wait_for("About to close", lambda: self.session.window_gone("About"))
        self.assertIsNone(proc.poll())
        self.exit_game(proc)

    def test_the_close_button_ends_the_game_as_exit_does(self):
        proc, window = self.start_game(songs={})
        self.session.run([os.environ["SNOWTONE_CLOSE_WINDOW"], str(window)])
        self.assertEqual(proc.wait(TIMEOUT), 0)


class NoSong(GameTest):
    def test_start_without_songs_says_so_and_the_game_goes_on(self):
        proc, window = self.start_game(songs={})
        for _ in range(2):
            self.menu("alt+f", "s")
            box, text = self.error_box()
            self.assertIn("Unable to load midi files.", text)
            self.dismiss(box)
        self.assertIsNone(proc.poll())
        self.exit_game(proc)


SHORT_SONG = {
    # Two melody notes on the leftmost keys and three seconds of piano under them.
    "short.mid": [(0, 0, 51, 100, 480), (960, 0, 53, 100, 480)]
    + [(480 * i, 1, 48 + 4 * (i % 3), 100, 470) for i in range(6)],
}


class NoSoundServer(GameTest):
    with_pulse = False

    def test_without_a_sound_server_start_says_so_at_once_and_can_be_tried_again(self):
        proc, window = self.start_game(songs=SHORT_SONG)
        for _ in range(2):
            self.menu("alt+f", "s")
            box, text = self.error_box()
            self.assertIn("Unable to start midi timer.", text)
            self.dismiss(box)
        self.exit_game(proc)


class Playing(GameTest):
    def sounding(self, recording, since, level=300):
        """Whether the speaker carried sound after sample `since` of the recording."""
        with open(recording.raw_path, "rb") as f:
            f.seek(2 * since)
            data = f.read()
        samples = array.array("h", data[: len(data) // 2 * 2])
        return harness.rms(samples) > level if len(samples) > 400 else False

    def recorded(self, recording):
        return os.path.getsize(recording.raw_path) // 2

    def test_a_song_plays_the_voice_steers_the_sack_and_start_comes_back(self):
        speaker = self.session.record_speaker()
        proc, window = self.start_game(songs=SHORT_SONG)
        wait_for("the speaker recording", lambda: self.recorded(speaker) > 800)
        voice = self.session.sing(harness.tone(250, 8.0))
        self.menu("alt+f")
        mark = self.recorded(speaker)
        pressed = time.monotonic()
        self.session.run(["xdotool", "key", "s"])
        wait_for("the song's sound", lambda: self.sounding(speaker, mark), interval=0.01)
        print(f"Start chosen in the menu to sound at the speaker: "
              f"{1000 * (time.monotonic() - pressed):.0f} ms (at most)")

        before = harness.cpu_seconds(proc.pid)
        time.sleep(2)
        print(f"CPU while a song plays: {100 * (harness.cpu_seconds(proc.pid) - before) / 2:.1f}% of a core")
        x = wait_for("the sack on the sung lane",
                     lambda: (lambda x: x if LANE_OF_250_HZ - 8 <= x <= LANE_OF_250_HZ else None)(
                         sack_x(field_of(self.session, window))))
        self.assertLessEqual(x, LANE_OF_250_HZ)

        # The song ends: the speaker falls silent and File > Start plays again.
        def silent_for_a_second():
            n = self.recorded(speaker)
            return n > 8000 and not self.sounding(speaker, n - 8000, level=30)
        wait_for("the song to end", silent_for_a_second)
        mark = self.recorded(speaker)
        self.menu("alt+f", "s")
        wait_for("the song again", lambda: self.sounding(speaker, mark))
        self.assertTrue(self.session.window_gone("Snowtone Error!"))
        voice.stop()
        self.exit_game(proc)

    def test_the_words_of_a_bundled_song_show_at_the_top_of_the_field_in_time(self):
        proc, window = self.start_game()  # the bundled songs, every one with its words
        self.menu("alt+f", "s")

        def gold_in_the_top_rows():
            field = field_of(self.session, window)
            top = sum(field.pixel(x, y) == WORDS_SUNG for y in range(0, 48) for x in range(0, FIELD_W, 2))
            below = sum(field.pixel(x, y) == WORDS_SUNG for y in range(48, FIELD_H - 64, 4)
                        for x in range(0, FIELD_W, 4))
            return top if top > 0 and below == 0 else None
        # The first song's band reaches its first syllable a few seconds in.
        wait_for("the first syllable sung in gold", gold_in_the_top_rows, timeout=4 * TIMEOUT)
        self.exit_game(proc)

    def test_exit_in_the_middle_of_a_song_ends_at_once(self):
        speaker = self.session.record_speaker()
        proc, window = self.start_game()  # the bundled songs, minutes long
        wait_for("the speaker recording", lambda: self.recorded(speaker) > 800)
        mark = self.recorded(speaker)
        self.menu("alt+f", "s")
        wait_for("the song's sound", lambda: self.sounding(speaker, mark))
        asked = time.monotonic()
        self.menu("alt+f", "x")
        self.assertEqual(proc.wait(TIMEOUT), 0)
        print(f"File > Exit mid-song to the end of the process: {time.monotonic() - asked:.2f} s")
        self.assertFalse(os.path.exists(f"/proc/{proc.pid}"))


class FrozenServer(GameTest):
    """The sound server stops answering (SIGSTOP), as a wedged or suspended one does."""

    def freeze(self):
        os.kill(self.session.pulse.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, self.session.pulse.pid, signal.SIGCONT)
        wait_for("the server to stop", lambda: process_state(self.session.pulse.pid) == "T")

    def exit_quickly(self, proc):
        self.menu("alt+f")
        asked = time.monotonic()
        self.session.run(["xdotool", "key", "x"])
        code = proc.wait(TIMEOUT)
        took = time.monotonic() - asked
        print(f"File > Exit with the server frozen to the end of the process: {took:.2f} s, "
              f"exit code {code}")
        self.assertEqual(code, 0)
        self.assertLess(took, 3.0)

    def test_start_with_the_server_frozen_answers_at_once_and_exit_ends_the_game(self):
        proc, window = self.start_game(songs=SHORT_SONG)
        # The synth's stream to the speaker is made at launch.
        self.session.wait_for_band()
        self.freeze()
        self.menu("alt+f")
        asked = time.monotonic()
        self.session.run(["xdotool", "key", "s"])
        # So the song starts; the microphone cannot open.
        box, text = self.error_box()
        print(f"Start with the server frozen to its error box: {time.monotonic() - asked:.2f} s")
        self.assertIn("Could not open wave in device.", text)
        self.dismiss(box)
        self.exit_quickly(proc)

    def test_frozen_mid_song_the_song_still_ends_and_exit_ends_the_game(self):
        speaker = self.session.record_speaker()
        proc, window = self.start_game(songs=SHORT_SONG)
        wait_for("the speaker recording", lambda: os.path.getsize(speaker.raw_path) > 1600)
        self.menu("alt+f", "s")
        time.sleep(0.5)
        self.freeze()
        # The song ends (three seconds) although nothing is heard: File > Start is there again,
        # and finds the microphone gone.
        def started_again():
            self.menu("alt+f", "s")
            try:
                return self.session.find_window("Snowtone Error!", timeout=1.0)
            except Failure:
                self.session.run(["xdotool", "key", "Escape"])
                return None
        box = wait_for("File > Start to come back", started_again, timeout=30)
        self.assertIn("Could not open wave in device.", self.session.ocr(box))
        self.dismiss(box)
        self.exit_quickly(proc)

    def test_frozen_before_launch_start_says_so_and_exit_ends_the_game(self):
        self.freeze()
        proc, window = self.start_game(songs=SHORT_SONG)
        self.menu("alt+f")
        asked = time.monotonic()
        self.session.run(["xdotool", "key", "s"])
        box, text = self.error_box()
        print(f"Start with the server frozen since launch to its error box: "
              f"{time.monotonic() - asked:.2f} s")
        self.assertIn("Unable to start midi timer.", text)
        self.dismiss(box)
        self.exit_quickly(proc)


def process_state(pid):
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


class Package(GameTest):
    with_pulse = False

    def test_the_debian_package_holds_the_game_and_its_copy_finds_its_songs(self):
        _, build = harness.game_files()
        out = os.path.join(self.session.dir, "package")
        self.session.run(["cpack", "-G", "DEB", "-B", out, "--config",
                          os.path.join(build, "CPackConfig.cmake")], timeout=120)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(out, debs[0])
        listing = self.session.run(["dpkg-deb", "-c", deb]).stdout.decode()
        for path in ["./usr/lib/snowtone/snowtone", "./usr/bin/snowtone -> ../lib/snowtone/snowtone",
                     "./usr/share/applications/snowtone.desktop",
                     "./usr/share/icons/hicolor/48x48/apps/snowtone.png",
                     "./usr/share/icons/hicolor/32x32/apps/snowtone.png",
                     "./usr/share/icons/hicolor/16x16/apps/snowtone.png",
                     "./usr/lib/snowtone/jingle_bells.mid"]:
            self.assertIn(path, listing)
        # Every bundled song, and nothing else that the game would take for one.
        here = os.path.dirname(os.path.abspath(__file__))
        bundled = [f for f in os.listdir(os.path.join(here, "..", "..", "songs"))
                   if f.endswith(".mid")]
        self.assertEqual(listing.count(".mid"), len(bundled))
        for song in bundled:
            self.assertIn("./usr/lib/snowtone/" + song, listing)
        depends = self.session.run(["dpkg-deb", "-f", deb, "Depends"]).stdout.decode()
        for needed in ["libgtk-3-0", "libfluidsynth3", "libpulse0", "fluid-soundfont-gm"]:
            self.assertIn(needed, depends)

        root = os.path.join(self.session.dir, "unpacked")
        self.session.run(["dpkg-deb", "-x", deb, root])
        # Started through the command's symlink, the game still finds the songs beside itself:
        # with no sound server it gets as far as playing one.
        self.started = time.monotonic()
        proc = self.session.spawn([os.path.join(root, "usr", "bin", "snowtone")])
        self.window = self.session.find_window("Snowtone")
        self.menu("alt+f", "s")
        box, text = self.error_box()
        self.assertIn("Unable to start midi timer.", text)
        self.dismiss(box)
        self.exit_game(proc)


if __name__ == "__main__":
    unittest.main()
