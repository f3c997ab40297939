"""The game in a room: its speakers heard by its own microphone, later and louder or softer, as
well as the singer (harness.Session.loop_speaker_into_microphone).

Run by hand (python3 -m unittest test_room), not yet by CTest: from one run to the next the
canceller catches anywhere from two thirds to nineteen in twenty with a band half as loud as the
singer, and the sack follows a band heard alone while the room is learnt."""

import array
import os
import shutil
import time
import unittest

import autoplay
import harness
from harness import TIMEOUT, wait_for

FIELD_H = 440
QUICK_SONG = "we_wish_you_a_merry_christmas.mid"
CATCH_RATE = 0.90
ROOM_DELAY_MS = 60
LEARN_S = 8.0
WATCH_S = 10.0
STILL_S = 9.0
# Chords in the lanes' range, half a second each, on the band's channel: nothing falls.
CHORDS = ((48, 52, 55), (50, 53, 57), (52, 55, 59), (53, 57, 60), (55, 59, 62), (57, 60, 64),
          (59, 62, 65), (60, 64, 67))


def singer_rms(song=QUICK_SONG, voice="oo"):
    """How loud a singer standing back in a room is heard: the level the band is set against."""
    _, build = harness.game_files()
    with harness.Session(with_pulse=False) as session:
        events = os.path.join(session.dir, "events.txt")
        with open(events, "wb") as f:
            f.write(session.run([autoplay.tool("songcheck"), "--events",
                                 os.path.join(build, song)]).stdout)
        out = os.path.join(session.dir, "voice.raw")
        session.run([autoplay.tool("singer"), "--voice", voice, events, out])
        with open(out, "rb") as f:
            sung = harness.active_rms(array.array("h", f.read()))
    return sung * 10 ** (autoplay.ROOM_SINGER_DB / 20)


class Room(unittest.TestCase):
    def check(self, voice, octave, band_db):
        room = autoplay.Room(ROOM_DELAY_MS, band_db)
        score, drops = autoplay.play(QUICK_SONG, voice, octave=octave, room=room)
        print(f"{QUICK_SONG} sung {voice} {octave:+d} octaves with the band "
              f"{room.heard_db:+.1f} dB at the microphone, {1000 * room.delay_s:.0f} ms late: "
              f"{score} of {drops} caught ({100 * score / drops:.1f}%)")
        # The room is what it says it is.
        self.assertAlmostEqual(room.heard_db, band_db, delta=1.5)
        self.assertAlmostEqual(room.delay_s, ROOM_DELAY_MS / 1000, delta=0.015)
        self.assertGreaterEqual(score, CATCH_RATE * drops)


# Nine in ten are caught, most times, with the band half as loud as a low voice and a quarter as
# loud as a woman an octave up. With a band as loud as the singer, a low voice catches about
# eight in ten and a woman three in four, where they caught seven and six without the canceller.
class LowVoiceInARoom(Room):
    def test_a_low_voice_catches_nine_in_ten_over_a_band_half_as_loud(self):
        self.check("oo", 0, -6.0)

    @unittest.skip("not yet: about eight in ten")
    def test_a_low_voice_catches_nine_in_ten_over_a_band_as_loud(self):
        self.check("oo", 0, 0.0)


class WomanInARoom(Room):
    def test_a_woman_an_octave_up_catches_nine_in_ten_over_a_band_a_quarter_as_loud(self):
        self.check("woman-ah", 1, -12.0)

    @unittest.skip("not yet: about three in four")
    def test_a_woman_an_octave_up_catches_nine_in_ten_over_a_band_as_loud(self):
        self.check("woman-ah", 1, 0.0)


# The sack still follows the band alone for several seconds while the canceller learns the room,
# and often goes on doing so.
class BandAlone(unittest.TestCase):
    def test_the_band_heard_alone_leaves_the_sack_where_it_is(self):
        game, build = harness.game_files()
        sack = harness.read_bmp(os.path.join(build, "resources", "sack.bmp"))
        row = 40  # a row of the sack that is drawn across most of its width
        sack_left = next(x for x in range(64) if sack.pixel(x, row))
        level = singer_rms()

        with harness.Session() as session:
            folder = os.path.join(session.dir, "game")
            os.makedirs(folder)
            shutil.copy(game, folder)
            ticks = int((LEARN_S + WATCH_S + 8) * 960)
            notes = [(t, 1, note, 100, 440) for t in range(0, ticks, 480)
                     for note in CHORDS[(t // 480) % len(CHORDS)]]
            harness.write_midi(os.path.join(folder, "band.mid"), notes)
            proc = session.spawn([os.path.join(folder, "snowtone")])
            window = session.find_window("Snowtone")
            loop = session.loop_speaker_into_microphone(ROOM_DELAY_MS, None)
            speaker = session.record_speaker()
            session.keys(window, "alt+f", "s")
            # The band's own level, heard before the microphone hears it.
            wait_for("the band", lambda: os.path.getsize(speaker.raw_path) > 2 * 8000 * 2)
            band = harness.active_rms(session.stop_recording(speaker))
            self.assertGreater(band, 50, "the band did not play")
            session.set_loop_gain(loop, harness.decibels(level / band))

            def sack_at():
                shot = session.screenshot(window)
                y = shot.height - FIELD_H + FIELD_H - 128 + row
                x = next((x for x in range(640) if shot.pixel(x, y)), None)
                return None if x is None else x - sack_left

            # While the game learns the room, the band still moves the sack; then it stays.
            began = time.monotonic()
            seen = []
            while time.monotonic() - began < LEARN_S + WATCH_S:
                seen.append((time.monotonic() - began, sack_at()))
            learning = [(t, x) for t, x in seen if t < LEARN_S]
            moved = max((t for (t, x), (_, before) in zip(learning[1:], learning) if x != before),
                        default=0.0)
            watched = [(t, x) for t, x in seen if t >= LEARN_S]
            resting = watched[0][1]
            # Each look counts until the next one.
            ends = [t for t, _ in watched[1:]] + [LEARN_S + WATCH_S]
            still = sum(end - t for (t, x), end in zip(watched, ends) if x == resting)
            print(f"band alone at the singer's level, {ROOM_DELAY_MS} ms late: the sack last "
                  f"moved {moved:.1f} s after the band was first heard; then stood still "
                  f"{still:.1f} of {WATCH_S:.0f} s ({len(watched)} looks)")
            self.assertGreaterEqual(still, STILL_S)
            session.keys(window, "alt+f", "x")
            self.assertEqual(proc.wait(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
