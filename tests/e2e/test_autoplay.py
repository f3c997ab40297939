"""Autoplay: a singer sings a whole bundled song into the microphone as a player would, and the
game's own score, read off the screen, counts the catches."""

import os
import struct
import subprocess
import tempfile
import unittest

import autoplay
import harness

SONGS = sorted(f for f in os.listdir(os.path.join(os.path.dirname(__file__), "..", "..", "songs"))
               if f.endswith(".mid"))
QUICK_SONG = "we_wish_you_a_merry_christmas.mid"
# A child two octaves up cannot be heard on the keys above C4 (C#6 and up lie over 1,100 Hz):
# this song has the fewest of them.
CHILDS_SONG = "good_king_wenceslas.mid"
CATCH_RATE = 0.90

# Who sings, in which voice and how many octaves away from the lanes.
LOW_VOICES = (("pure", 0), ("oo", 0))
OTHER_VOICES = (("woman-oo", 1), ("woman-ah", 1), ("child-oo", 2), ("child-ah", 2), ("oo", -1),
                ("ah", -1))


def reachable(song, octave):
    """How many of the song's drops a voice `octave` octaves from the lanes can sing at all,
    between 80 and 1,100 Hz."""
    build = harness.game_files()[1]
    events = subprocess.run([autoplay.tool("songcheck"), "--events", os.path.join(build, song)],
                            check=True, capture_output=True, text=True).stdout
    count = 0
    for fields in (line.split() for line in events.splitlines()):
        if len(fields) >= 6 and fields[0] != "load" and fields[4] == "1" and fields[3] != "00":
            if int(fields[5]) < 0:
                continue
            # The key under a note's lane: note 51 falls in the C#3 lane.
            hz = 440.0 * 2 ** ((int(fields[2], 16) - 2 - 69) / 12 + octave)
            count += 80 <= hz <= 1100
    return count


class Autoplay(unittest.TestCase):
    def check(self, song, voice, octave=0, of_reach=False):
        """Nine in ten of the drops caught; with `of_reach`, of those the voice can sing."""
        score, drops = autoplay.play(song, voice, octave=octave)
        can = reachable(song, octave)
        print(f"{song} sung {voice} {octave:+d} octaves: {score} of {drops} caught "
              f"({100 * score / drops:.1f}%; {can} within reach)")
        self.assertGreaterEqual(score, CATCH_RATE * (can if of_reach else drops))
        self.assertLessEqual(score, drops)


class PureVoice(Autoplay):
    def test_a_pure_voice_catches_nine_in_ten(self):
        self.check(QUICK_SONG, "pure")


class SungVoice(Autoplay):
    def test_a_voice_on_oo_catches_nine_in_ten(self):
        self.check(QUICK_SONG, "oo")


class WomansVoice(Autoplay):
    def test_a_woman_an_octave_up_catches_nine_in_ten(self):
        self.check(QUICK_SONG, "woman-ah", 1)


class ChildsVoice(Autoplay):
    def test_a_child_two_octaves_up_catches_nine_in_ten(self):
        self.check(CHILDS_SONG, "child-oo", 2)


# A low tune of our own, in the lanes C#3 to A3 (melody notes 51 to 59), leaning on the keys C#
# to E that have a lane in each octave: (note, beats) at two beats a second.
LOW_TUNE = ((55, 1), (53, 1), (51, 2), (52, 1), (53, 1), (54, 2), (56, 1), (54, 1), (53, 1),
            (51, 1), (52, 2), (54, 2), (57, 1), (56, 1), (54, 1), (52, 1), (53, 1), (51, 1),
            (54, 2), (59, 1), (57, 1), (56, 1), (54, 1), (53, 2), (51, 1), (52, 1), (54, 1),
            (53, 1), (51, 2), (55, 1), (54, 1), (52, 1), (51, 1), (53, 3))


def write_low_tune(folder):
    """The low tune as a Standard MIDI File in `folder`: its melody on the first channel."""
    def number(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.append(0x80 | (n & 0x7F))
            n >>= 7
        return bytes(reversed(out))

    per_beat = 480
    track = number(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, "big")
    # The band holds a chord under the tune (strings, on the second channel), on past the
    # melody's end until its last sprites have fallen: the song, and with it the microphone,
    # lasts as long as a song whose band plays each note after its sprite appears.
    track += number(0) + bytes([0xC1, 48])
    for key in (40, 47):
        track += number(0) + bytes([0x91, key, 60])
    for note, beats in LOW_TUNE:
        # The note's end has velocity 0, so that it drops no sprite of its own.
        track += number(0) + bytes([0x90, note, 100])
        track += number(beats * per_beat) + bytes([0x80, note, 0])
    track += number(8 * per_beat) + bytes([0x81, 40, 0]) + number(0) + bytes([0x81, 47, 0])
    track += number(per_beat) + bytes([0xFF, 0x2F, 0])
    path = os.path.join(folder, "low_tune.mid")
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, per_beat))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)
    return path


class LowTune(Autoplay):
    """A woman one octave up and a child two up sing the doubled keys of a low tune, each note
    when the band plays it: the falling sprites tell the game which of a key's two lanes they
    mean. A low voice still catches, and a tune a tritone off still misses."""

    RATE = 0.95

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="snowtone-low-tune-")
        self.song = write_low_tune(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def sing(self, voice, octave, semitones=0):
        score, drops = autoplay.play(self.song, voice, octave=octave, semitones=semitones,
                                     with_band=True)
        print(f"the low tune sung {voice} {octave:+d} octaves {semitones:+d} semitones with the "
              f"band: {score} of {drops} caught ({100 * score / drops:.1f}%)")
        return score, drops

    def test_the_doubled_keys_in_every_voice(self):
        for voice, octave in (("woman-ah", 1), ("child-oo", 2), ("oo", 0)):
            with self.subTest(voice=voice, octave=octave):
                score, drops = self.sing(voice, octave)
                self.assertGreaterEqual(score, self.RATE * drops)

    def test_a_tritone_off_still_misses(self):
        score, drops = self.sing("woman-ah", 1, semitones=6)
        self.assertLessEqual(score, 0.15 * drops)


class EverySong(Autoplay):
    """scripts/test --long: every bundled song, with low voices, women's, children's and basses'.
    A voice that cannot reach some of a song's keys is held to the share it can reach."""

    def test_every_song(self):
        for song in SONGS:
            for voice, octave in LOW_VOICES + OTHER_VOICES:
                with self.subTest(song=song, voice=voice, octave=octave):
                    self.check(song, voice, octave, of_reach=True)


if __name__ == "__main__":
    unittest.main()
