"""A MIDI file laid out as files found on the web are, made ready by songprep and then sung
through in the real game by the test singer: the game's own score counts the catches."""

import os
import struct
import subprocess
import tempfile
import unittest

import autoplay

CATCH_RATE = 0.90


def var(n):
    """A variable-length number."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    """A track chunk of (tick, message bytes), ended."""
    data, now = b"", 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += var(tick - now) + bytes(message)
        now = tick
    data += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def found_carol(path):
    """The tune on track 3, channel 4, an octave above the lanes, its note-offs with a velocity;
    a piano's chords on channel 1 and a bass on every beat; nothing written ahead of the band."""
    quarter, bar = 480, 1920
    tune = [50, 52, 54, 55, 57, 55, 54, 52, 50, 54, 57, 59, 57, 55, 54, 52,
            54, 55, 57, 59, 61, 59, 57, 55, 54, 52, 50, 52, 54, 52, 50, 50]
    d, g, a = (38, 42, 45), (43, 47, 50), (45, 49, 52)
    chords = [d, d, d, a, g, a, d, d]  # bar by bar under the tune, which starts in bar 3
    conductor = [(0, [0xFF, 0x51, 3, 0x07, 0xA1, 0x20]), (0, [0xFF, 0x58, 4, 4, 2, 24, 8])]
    piano = [(0, [0xC0, 0]), (0, [0xC1, 32])]
    flute = [(0, [0xFF, 0x03, 5, *b"Flute"]), (0, [0xC3, 73])]
    for i, pitch in enumerate(tune):
        start = 2 * bar + i * quarter
        flute += [(start, [0x93, pitch + 12, 90]), (start + quarter - 20, [0x83, pitch + 12, 64])]
    for b in range(11):
        chord = chords[(b - 2) % 8]
        for pitch in chord:
            piano += [(b * bar, [0x90, pitch + 12, 60]),
                      (b * bar + bar - 10, [0x80, pitch + 12, 64])]
        for beat in range(4):
            start = b * bar + beat * quarter
            piano += [(start, [0x91, chord[0] - 12, 80]), (start + 400, [0x81, chord[0] - 12, 0])]
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 1, 3, quarter))
        f.write(track(conductor) + track(piano) + track(flute))


class PreparedSong(unittest.TestCase):
    def test_a_found_file_made_ready_by_songprep_catches_nine_in_ten(self):
        with tempfile.TemporaryDirectory() as folder:
            found = os.path.join(folder, "found.mid")
            ready = os.path.join(folder, "carol.mid")
            found_carol(found)
            report = subprocess.run([autoplay.tool("songprep"), found, ready], check=True,
                                    capture_output=True, text=True, timeout=60).stdout
            print(report)
            self.assertIn("drop a sprite: 32\n", report.split("after:")[1])
            score, drops = autoplay.play(ready, "pure")
            print(f"{ready} sung pure: {score} of {drops} caught ({100 * score / drops:.1f}%)")
            self.assertEqual(drops, 32)
            self.assertGreaterEqual(score, CATCH_RATE * drops)
            self.assertLessEqual(score, drops)


if __name__ == "__main__":
    unittest.main()
