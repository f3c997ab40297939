"""Autoplay: a singer sings a whole bundled song into the microphone as a player would, and the
game's own score, read off the screen, counts the catches."""

import os
import unittest

import autoplay

SONGS = sorted(f for f in os.listdir(os.path.join(os.path.dirname(__file__), "..", "..", "songs"))
               if f.endswith(".mid"))
QUICK_SONG = "we_wish_you_a_merry_christmas.mid"
CATCH_RATE = 0.90


class Autoplay(unittest.TestCase):
    def check(self, song, voice):
        score, drops = autoplay.play(song, voice)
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
