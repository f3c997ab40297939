"""The real Windows program under Wine, on a private display and sound server, driven with keys
and the mouse and observed from outside: its windows through the window system, its picture
through screenshots, its microphone through the sound server.

One Wine prefix serves the whole module; every test has its own session (display, sound server,
wineserver) and its own copy of the program."""

import glob
import os
import shutil
import signal
import sys
import time
import unittest

from wine import (HERE, WS_CAPTION, WS_MAXIMIZEBOX, WS_MINIMIZEBOX, WS_SYSMENU, WS_THICKFRAME,
                  Bitmap, Game, WinePrefix, WineSession, click)

import harness  # noqa: E402  (found through wine, which puts it on the path)

SONGS = sorted(glob.glob(os.path.join(HERE, "..", "..", "songs", "*.mid")))
prefix = None


def setUpModule():
    global prefix
    prefix = WinePrefix()
    seconds = prefix.create()
    print(f"\n[wine prefix made in {seconds:.1f} s]", file=sys.stderr)


def tearDownModule():
    if prefix is not None:
        prefix.remove()


def letters(text):
    return "".join(c for c in text if c.isalnum())


class WineTest(unittest.TestCase):
    with_pulse = True

    def setUp(self):
        self.session = WineSession(prefix, with_pulse=self.with_pulse)
        self.session.__enter__()
        self.addCleanup(self.session.close)

    def start_game(self, songs=()):
        return Game(self.session, songs).start()

    def texts_of(self, window):
        return [c["text"] for c in self.session.children(window)]


class WindowTest(WineTest):
    with_pulse = False

    def test_window_has_its_title_size_style_and_menu(self):
        game = self.start_game()
        main = game.main
        self.assertEqual(main["text"], "Snowtone")
        left, top, right, bottom = main["rect"]
        self.assertEqual((right - left, bottom - top), (640, 480))
        style = main["style"]
        for bit, name in ((WS_CAPTION, "caption"), (WS_SYSMENU, "system menu"),
                          (WS_MINIMIZEBOX, "minimize box")):
            self.assertTrue(style & bit, f"the window has no {name}")
        for bit, name in ((WS_THICKFRAME, "sizing border"), (WS_MAXIMIZEBOX, "maximize box")):
            self.assertFalse(style & bit, f"the window has a {name}")
        self.assertTrue(main["menu"])

        # The menu as the player reads it: the bar, then each pop-up, item by item.
        cl, ct, cr, cb = main["client"]
        shot = self.session.screenshot()
        self.assertEqual(self.session.read_text(shot, cl, ct - 19, 160, 19), "File Help")
        for key, wanted in (("f", ["Start", "Exit"]), ("h", ["About"])):
            game.keys("alt+" + key)
            popup = self.session.wait_window("the pop-up menu", lambda w: w["class"] == "#32768")
            pl, pt, pr, pb = popup["rect"]
            rows = len(wanted)
            height = (pb - pt - 6) // rows
            shot = self.session.screenshot()
            got = [letters(self.session.read_text(shot, pl + 3, pt + 3 + i * height, pr - pl - 6, height))
                   for i in range(rows)]
            self.assertEqual(got, wanted)
            self.session.run(["xdotool", "key", "Escape", "Escape"])
            self.session.wait_no_window("the pop-up to close", lambda w: w["class"] == "#32768")

    def test_about_opens_from_the_menu_and_both_accelerators(self):
        game = self.start_game()

        def ok_button(box):
            for child in self.session.children(box):
                if child["class"] == "Button" and child["text"] == "OK":
                    return child
            self.fail("the About box has no OK button")

        def close_with_ok(box):
            l, t, r, b = ok_button(box)["rect"]
            click(self.session, (l + r) // 2, (t + b) // 2)

        ways = (
            ("Help > About, closed with OK", lambda: game.menu("h", "a"), close_with_ok),
            ("Alt+?, closed with Enter", lambda: game.keys("alt+question"),
             lambda box: game.keys("Return")),
            ("Alt+/, closed with Esc", lambda: game.keys("alt+slash"),
             lambda box: game.keys("Escape")),
        )
        for what, open_it, close_it in ways:
            with self.subTest(what):
                open_it()
                box = game.box("About")
                self.assertIn("Snowtone Version 1.0", self.texts_of(box))
                ok_button(box)
                main = self.session.wait_window("the main window", Game.is_main)
                self.assertFalse(main["enabled"], "the main window takes input under the About box")
                close_it(box)
                game.wait_box_gone("About")
                main = self.session.wait_window("the main window", Game.is_main)
                self.assertTrue(main["enabled"])
        self.assertIsNone(game.proc.poll())

    def test_file_exit_and_the_close_keys_end_the_program_with_code_0(self):
        for what, close in (("File > Exit", lambda g: g.menu("f", "x")),
                            ("Alt+F4", lambda g: g.keys("alt+F4"))):
            with self.subTest(what):
                game = self.start_game()
                close(game)
                self.assertEqual(game.wait_exit(), 0)
                self.session.wait_no_window("the window to go", Game.is_main)

    def test_screenshot_shows_the_keyboard_the_resting_sack_and_the_score(self):
        game = self.start_game()
        art = os.path.join(self.session.build, "resources")
        keyboard = Bitmap(os.path.join(art, "keyboard.bmp"))
        sack = Bitmap(os.path.join(art, "sack.bmp"))
        cl, ct, cr, cb = game.main["client"]
        width, height = cr - cl, cb - ct
        # The field is 640 x 440 from the client area's corner; what lies beyond it is not shown.
        self.assertGreaterEqual(height, 376 + 56, "the client area hides the black keys")
        shot = self.session.screenshot()

        def field(x, y):
            return shot.pixel(cl + x, ct + y)

        score_area = (290, 392, 350, 440)

        def in_score_area(x, y):
            return score_area[0] <= x < score_area[2] and score_area[1] <= y < score_area[3]

        # Above the strip: black, but for the sack at rest in lane 0, drawn with OR on black.
        for y in range(0, 376):
            for x in range(width):
                if x < 64 and 312 <= y < 376:
                    self.assertEqual(field(x, y), sack.pixel(x, y - 312), f"sack pixel {x},{y - 312}")
                else:
                    self.assertEqual(field(x, y), 0, f"field pixel {x},{y}")
        # The keyboard strip from row 376, copied as it is, under the score.
        for y in range(376, min(440, height)):
            for x in range(width):
                if not in_score_area(x, y):
                    self.assertEqual(field(x, y), keyboard.pixel(x, y - 376),
                                     f"keyboard pixel {x},{y - 376}")
        # The score "0": black on opaque white, its top at row 392, centred on x 320.
        changed = [(x, y) for y in range(score_area[1], min(440, height))
                   for x in range(score_area[0], score_area[2])
                   if field(x, y) != keyboard.pixel(x, y - 376)]
        self.assertTrue(changed, "no score drawn")
        inked = [(x, y) for x, y in changed if field(x, y) != 0xFFFFFF]
        whitened = [(x, y) for x, y in changed if field(x, y) == 0xFFFFFF]
        self.assertTrue(inked and whitened, "the score is not dark text on a white ground")
        for x, y in changed:
            r, g, b = field(x, y) >> 16, (field(x, y) >> 8) & 255, field(x, y) & 255
            self.assertTrue(r == g == b, f"score pixel {x},{y} is coloured")
        xs = [x for x, _ in inked]
        self.assertLessEqual(abs((min(xs) + max(xs)) / 2 - 320), 3, "the score is not centred on 320")
        self.assertGreaterEqual(min(y for _, y in changed), 392)
        self.assertLess(max(y for _, y in changed), 392 + 20 + 4)
        # Pixel for pixel the game's own "0", as every platform shows it.
        for dy, row in enumerate(harness.score_cells()["0"]):
            for dx, ink in enumerate(row):
                self.assertEqual(field(314 + dx, 392 + dy), 0 if ink == "#" else 0xFFFFFF,
                                 f"score pixel {dx},{dy}")

    def test_idle_game_rests(self):
        game = self.start_game()
        xvfb = self.session.procs[0]
        time.sleep(2)  # past the start-up

        def busy(pid):
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        pids = {"game": game.proc.pid, "wineserver": self.session.wineserver.pid, "Xvfb": xvfb.pid}
        before = {name: busy(pid) for name, pid in pids.items()}
        start = time.monotonic()
        time.sleep(5)
        elapsed = time.monotonic() - start
        share = {name: (busy(pid) - before[name]) / elapsed for name, pid in pids.items()}
        print("\n[idle CPU under Wine: " + ", ".join(f"{n} {100 * s:.0f}%" for n, s in share.items())
              + " of one core]", file=sys.stderr)
        # Nothing on the field can change, so nothing is drawn: the game waits for its messages.
        self.assertLess(share["game"], 0.02)
        self.assertIsNone(game.proc.poll())


class StartTest(WineTest):
    def test_start_without_a_song_says_so_and_stays_usable(self):
        game = self.start_game()
        for close in (lambda box: game.keys("Return"), None):
            game.menu("f", "s")
            box = game.box("Snowtone Error!")
            self.assertIn("Unable to load midi files.", self.texts_of(box))
            if close is not None:
                close(box)
            else:
                ok = [c for c in self.session.children(box) if c["text"] == "OK"][0]
                l, t, r, b = ok["rect"]
                click(self.session, (l + r) // 2, (t + b) // 2)
            game.wait_box_gone("Snowtone Error!")
        game.menu("f", "x")
        self.assertEqual(game.wait_exit(), 0)

    def test_start_with_a_song_but_no_midi_device_says_so_and_stays_usable(self):
        game = self.start_game(songs=SONGS[:1])
        for attempt in range(2):
            game.menu("f", "s")
            box = game.box("Snowtone Error!")
            self.assertIn("Unable to start midi timer.", self.texts_of(box))
            game.keys("Return")
            game.wait_box_gone("Snowtone Error!")
            # A song that cannot play opens no microphone: no other box, no recording stream.
            time.sleep(1)
            self.assertFalse([w for w in self.session.windows() if w["class"] == "#32770"])
            streams = self.session.run(["pactl", "list", "short", "source-outputs"]).stdout
            self.assertEqual(streams.strip(), b"", "the game records from the microphone")
        game.menu("f", "x")
        self.assertEqual(game.wait_exit(), 0)

    def test_with_the_sound_server_frozen_start_answers_and_exit_ends_the_game(self):
        game = self.start_game(songs=SONGS[:1])
        pulse = next(p for p in self.session.procs if os.path.basename(p.args[0]) == "pulseaudio")
        pulse.send_signal(signal.SIGSTOP)
        self.addCleanup(lambda: pulse.poll() is None and pulse.send_signal(signal.SIGCONT))
        asked = time.monotonic()
        game.menu("f", "s")
        box = game.box("Snowtone Error!")
        answered = time.monotonic() - asked
        self.assertIn("Unable to start midi timer.", self.texts_of(box))
        game.keys("Return")
        game.wait_box_gone("Snowtone Error!")
        asked = time.monotonic()
        game.menu("f", "x")
        code = game.wait_exit()
        ended = time.monotonic() - asked
        print(f"\n[frozen sound server under Wine: Start answered in {answered:.2f} s, "
              f"File > Exit ended the game in {ended:.2f} s with code {code}]", file=sys.stderr)
        self.assertEqual(code, 0)


class BackendTest(WineTest):
    def check_program(self):
        return os.path.join(self.session.build, "tests", "win32", "snowtone_backend_check.exe")

    def test_the_words_of_a_song_show_at_the_top_of_the_field(self):
        # Wine here has no MIDI device, so the game plays no song: the check program runs the
        # song's clock on the game's own window instead.
        song = os.path.join(HERE, "..", "..", "songs", "silent_night.mid")
        shutil.copy(song, self.session.dir)
        proc = self.session.wine(self.check_program(), "words", "silent_night.mid", "10",
                                 cwd=self.session.dir)
        self.session.wait_output(proc, "showing")
        shot = self.session.screenshot(self.session.find_window("Snowtone"))
        gold = [(x, y) for y in range(shot.height) for x in range(0, shot.width, 2)
                if shot.pixel(x, y) == 0xFFD040]
        self.assertTrue(gold, "no syllable sung in gold")
        field_top = shot.height - 440
        self.assertLess(max(y for _, y in gold) - field_top, 48, "the words stand at the top")
        self.assertEqual(proc.wait(harness.TIMEOUT), 0, self.session.read_log(proc))

    def test_periodic_timer_keeps_its_period_and_stops_when_asked(self):
        proc = self.session.wine(self.check_program(), "timer")
        code = proc.wait(harness.TIMEOUT * 4)
        out = self.session.read_log(proc)
        print("\n[" + next((l for l in out.splitlines() if l.startswith("period")), "?") + "]",
              file=sys.stderr)
        self.assertEqual(code, 0, out)
        self.assertIn("\nok", out)
        self.assertNotIn("FAIL", out)

    def test_game_window_rests_idle_and_draws_at_the_display_rate_full_of_sprites(self):
        out = self.session.wine_output(self.check_program(), "frames", timeout=harness.TIMEOUT * 4)
        print("\n[" + "; ".join(l for l in out.splitlines() if "frames a second" in l) + "]",
              file=sys.stderr)
        self.assertIn("\nok", out)
        self.assertNotIn("FAIL", out)

    def test_error_box_of_a_tick_is_shown_by_the_ui_thread_while_the_tick_waits(self):
        proc = self.session.wine(self.check_program(), "box")
        self.session.wait_output(proc, "waiting for the box")
        owner = self.session.wait_window("the owner", lambda w: w["text"] == "backend check")
        box = self.session.wait_window(
            "the error box", lambda w: w["class"] == "#32770" and w["owner"] == owner["hwnd"])
        self.assertEqual(box["text"], "Snowtone Error!")
        self.assertEqual(box["tid"], owner["tid"], "the box is not shown by the window's thread")
        self.assertIn("Could not close Midi out.", self.texts_of(box))
        self.assertIsNone(proc.poll())
        self.session.keys(self.session.find_window("Snowtone Error!"), "Return")
        code = proc.wait(harness.TIMEOUT)
        out = self.session.read_log(proc)
        self.assertEqual(code, 0, out)
        self.assertNotIn("FAIL", out)

    def test_about_and_error_box_show_over_a_window_that_never_stops_painting(self):
        # Left to themselves, such boxes would wait for a queue that never runs dry.
        proc = self.session.wine(self.check_program(), "repaint")
        for title, text, wait_for_it in (("About", "Snowtone Version 1.0", "showing the About box"),
                                         ("Snowtone Error!", "Unable to load midi files.",
                                          "showing the error box")):
            self.session.wait_output(proc, wait_for_it)
            box = self.session.wait_window(f"the box '{title}'",
                                           lambda w: w["class"] == "#32770" and w["text"] == title)
            self.assertIn(text, self.texts_of(box))
            self.session.keys(self.session.find_window(title), "Return")
        code = proc.wait(harness.TIMEOUT)
        out = self.session.read_log(proc)
        self.assertEqual(code, 0, out)
        self.assertNotIn("FAIL", out)

    def test_microphone_stops_under_a_running_callback_and_closes_clean(self):
        # A stop while a callback lingers, then a close that leaves nothing behind.
        out = self.session.wine_output(self.check_program(), "device", timeout=harness.TIMEOUT * 4)
        self.assertIn("\nok", out)
        self.assertNotIn("FAIL", out)

    def test_tone_in_the_microphone_comes_back_as_its_lane(self):
        # 155 Hz lies in the band of lane 96, 262 Hz in that of lane 448.
        tones = ((155, 96), (262, 448))
        voice = self.session.sing(harness.tone(tones[0][0], 60))
        proc = self.session.wine(self.check_program(), "capture", *(str(lane) for _, lane in tones))
        for i, (hz, lane) in enumerate(tones):
            self.session.wait_output(proc, f"got lane {lane}\n", timeout=harness.TIMEOUT * 2)
            voice.stop()
            if i + 1 < len(tones):
                voice = self.session.sing(harness.tone(tones[i + 1][0], 60))
        code = proc.wait(harness.TIMEOUT)
        out = self.session.read_log(proc)
        self.assertEqual(code, 0, out)
        self.assertIn("\nok", out)
        self.assertNotIn("FAIL", out)


class ConformanceTest(WineTest):
    def test_the_seam_keeps_its_promises_on_this_backend(self):
        exe = os.path.join(self.session.build, "tests", "win32", "conformance_win32.exe")
        if not os.path.exists(exe):
            self.skipTest("this build has no conformance cases")
        # The frozen-server cases stop and continue the session's sound server.
        pulse = next(p for p in self.session.procs if os.path.basename(p.args[0]) == "pulseaudio")
        self.session.env["SNOWTONE_SOUND_SERVER_PID"] = str(pulse.pid)
        self.addCleanup(lambda: pulse.poll() is None and pulse.send_signal(signal.SIGCONT))
        out = self.session.wine_output(exe, "--gtest_color=no", timeout=harness.TIMEOUT * 10)
        for line in out.splitlines():
            if line.startswith("with the server frozen") or line.startswith("[  PASSED"):
                print(f"\n[conformance under Wine: {line}]", file=sys.stderr)
        self.assertIn("[  PASSED  ]", out)
        self.assertNotIn("[  FAILED  ]", out)


if __name__ == "__main__":
    unittest.main()
