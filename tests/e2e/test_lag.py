"""The lag a player feels: from a change of pitch at the microphone to the sack starting to move,
to standing in the new lane's catch window, and to standing in the lane, measured from outside
the game with screenshots. Printed, not asserted: only that the sack follows every change is."""

import os
import shutil
import statistics
import time
import unittest

import harness
from harness import TIMEOUT, wait_for

FIELD_H = 440
# The keys of the two lanes, E3 and B3, sung in tune. (160 Hz, the very edge of lane 128's band,
# with 250 Hz a fifth of a semitone sharp, had the game's following of a singer's tuning read the
# low note a quarter-tone flat of it, now and then a lane too low.)
LOW_HZ, LOW_LANE = 164.81, 128
HIGH_HZ, HIGH_LANE = 246.94, 384
HOLD_S = 2.0
CHANGES = 10
# A sprite is caught within 16 pixels of the sack's x.
CATCH = 16
# From the left the sack stops up to seven pixels short of its lane.
NEAR = 7


def first_after(seen, change, test):
    """The time from `change` to the first screenshot after it whose sack position passes
    `test`, or None."""
    return next((t - change for t, x in seen if t >= change and x is not None and test(x)), None)


def summary(what, lags):
    lags = sorted(lags)
    p95 = lags[min(len(lags) - 1, int(round(0.95 * (len(lags) - 1))))]
    return (f"pitch change to {what}: median {1000 * statistics.median(lags):.0f} ms, "
            f"95th percentile {1000 * p95:.0f} ms")


class Lag(unittest.TestCase):
    def test_the_sack_follows_every_change_of_pitch(self):
        game, build = harness.game_files()
        sack = harness.read_bmp(os.path.join(build, "resources", "sack.bmp"))
        row = 40  # a row of the sack that is drawn across most of its width
        sack_left = next(x for x in range(64) if sack.pixel(x, row))

        with harness.Session() as session:
            folder = os.path.join(session.dir, "game")
            os.makedirs(folder)
            shutil.copy(game, folder)
            # Only accompaniment: nothing falls across the sack's row.
            length_ticks = int((CHANGES + 3) * HOLD_S * 960)
            harness.write_midi(os.path.join(folder, "band.mid"),
                               [(t, 1, 48, 80, 900) for t in range(0, length_ticks, 960)])
            voice = []
            for k in range(CHANGES + 1):
                voice += harness.tone(LOW_HZ if k % 2 == 0 else HIGH_HZ, HOLD_S, amplitude=8000)

            proc = session.spawn([os.path.join(folder, "snowtone")])
            window = session.find_window("Snowtone")
            session.wait_for_band()
            session.keys(window, "alt+f", "s")
            singer = session.sing(voice)
            wait_for("the voice", lambda: singer.started)
            began = singer.started
            seen = []
            while time.monotonic() - began < (CHANGES + 1) * HOLD_S:
                before = time.monotonic()
                shot = session.screenshot(window)
                # The picture was taken some time during the call.
                at = (before + time.monotonic()) / 2 - began
                y = shot.height - FIELD_H + FIELD_H - 128 + row
                x = next((x for x in range(640) if shot.pixel(x, y)), None)
                seen.append((at, None if x is None else x - sack_left))

            moves, reaches, arrivals = [], [], []
            for k in range(1, CHANGES + 1):
                change = k * HOLD_S
                lane = LOW_LANE if k % 2 == 0 else HIGH_LANE
                resting = next((x for t, x in reversed(seen) if t < change and x is not None),
                               None)
                moved = first_after(seen, change, lambda x: x != resting)
                reached = first_after(seen, change, lambda x: abs(x - lane) < CATCH)
                arrived = first_after(seen, change, lambda x: abs(x - lane) <= NEAR)
                after = [(round(t - change, 2), x) for t, x in seen if t >= change]
                self.assertIsNotNone(arrived, f"the sack never reached lane {lane} after change "
                                              f"{k}; seen after it (s, x): {after[:40]}")
                moves.append(moved)
                reaches.append(reached)
                arrivals.append(arrived)
            print(f"over {CHANGES} changes of {abs(HIGH_LANE - LOW_LANE)} px, screenshots every "
                  f"{1000 * (seen[-1][0] - seen[0][0]) / len(seen):.0f} ms:")
            print("  " + summary("the sack starting to move", moves))
            print("  " + summary(f"the sack in the lane's catch window ({CATCH} px)", reaches))
            print("  " + summary(f"the sack within {NEAR} px of the lane", arrivals))
            singer.stop()
            session.keys(window, "alt+f", "x")
            self.assertEqual(proc.wait(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
