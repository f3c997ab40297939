"""Autoplay: a singer sings a whole bundled song into the microphone as a player would, and the
game's own score, read off the screen, counts the catches."""

import os
import shutil
import subprocess
import time
import unittest

import harness
from harness import TIMEOUT, wait_for

SONGS = sorted(f for f in os.listdir(os.path.join(os.path.dirname(__file__), "..", "..", "songs"))
               if f.endswith(".mid"))
QUICK_SONG = "we_wish_you_a_merry_christmas.mid"
CATCH_RATE = 0.90


def tool(name):
    _, build = harness.game_files()
    return os.path.join(build, "tools", name, name)


def play(test, song, voice):
    """Plays `song` with a singer of `voice`; returns (score, drops)."""
    game, build = harness.game_files()
    with harness.Session() as session:
        folder = os.path.join(session.dir, "game")
        os.makedirs(folder)
        shutil.copy(game, folder)
        shutil.copy(os.path.join(build, song), folder)
        events = os.path.join(session.dir, "events.txt")
        with open(events, "wb") as f:
            f.write(session.run([tool("songcheck"), "--events", os.path.join(folder, song)]).stdout)
        voice_file = os.path.join(session.dir, "voice.raw")
        said = session.run([tool("singer"), "--voice", voice, events, voice_file]).stdout.decode()
        fields = said.split()
        drops, length = int(fields[1]), float(fields[5])

        proc = session.spawn([os.path.join(folder, "snowtone")])
        window = session.find_window("Snowtone")
        session.keys(window, "alt+f", "s")
        singer = session.spawn(["pacat", "--playback", "--device=mic", "--rate=8000",
                                "--channels=1", "--format=s16le", "--latency-msec=20", voice_file])
        started = time.monotonic()
        test.assertEqual(singer.wait(length + 60), 0)
        # The last sprites have fallen through the band by the time the voice ends.
        time.sleep(max(0.0, started + length - time.monotonic()) + 0.5)
        score = wait_for("the score", lambda: harness.read_score(session, window))
        test.assertTrue(session.window_gone("Snowtone Error!"))
        session.keys(window, "alt+f", "x")
        test.assertEqual(proc.wait(TIMEOUT), 0)
        return score, drops


class Autoplay(unittest.TestCase):
    def check(self, song, voice):
        score, drops = play(self, song, voice)
        print(f"{song} sung {voice}: {score} of {drops} caught ({100 * score / drops:.1f}%)")
        self.assertGreaterEqual(score, CATCH_RATE * drops)
        self.assertLessEqual(score, drops)


class PureVoice(Autoplay):
    def test_a_pure_voice_catches_nine_in_ten(self):
        self.check(QUICK_SONG, "pure")


class SungVoice(Autoplay):
    def test_a_voice_on_oo_catches_nine_in_ten(self):
        self.check(QUICK_SONG, "oo")


class EverySong(Autoplay):
    """scripts/test --long: every bundled song, with both voices."""

    def test_every_song(self):
        for song in SONGS:
            for voice in ("pure", "oo"):
                with self.subTest(song=song, voice=voice):
                    self.check(song, voice)


if __name__ == "__main__":
    unittest.main()
