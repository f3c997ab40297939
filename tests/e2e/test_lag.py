"""The lag a player feels: from a change of pitch at the microphone to the sack standing in the
new lane, measured from outside the game with screenshots. Printed, not asserted: only that the
sack follows every change is."""

import os
import shutil
import statistics
import time
import unittest

import harness
from harness import TIMEOUT, wait_for

FIELD_H = 440
LOW_HZ, LOW_LANE = 160.0, 128
HIGH_HZ, HIGH_LANE = 250.0, 384
HOLD_S = 2.0
CHANGES = 10
# From the left the sack stops up to seven pixels short of its lane.
NEAR = 8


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
            session.keys(window, "alt+f", "s")
            singer = session.sing(voice)
            wait_for("the voice", lambda: singer.started)
            began = singer.started
            seen = []
            while time.monotonic() - began < (CHANGES + 1) * HOLD_S:
                shot = session.screenshot(window)
                at = time.monotonic() - began
                y = shot.height - FIELD_H + FIELD_H - 128 + row
                x = next((x for x in range(640) if shot.pixel(x, y)), None)
                seen.append((at, None if x is None else x - sack_left))

            lags = []
            for k in range(1, CHANGES + 1):
                change = k * HOLD_S
                lane = LOW_LANE if k % 2 == 0 else HIGH_LANE
                arrived = next((t for t, x in seen if t >= change and x is not None
                                and lane - NEAR <= x <= lane), None)
                self.assertIsNotNone(arrived, f"the sack never reached lane {lane} after change {k}")
                lags.append(arrived - change)
            lags.sort()
            p95 = lags[min(len(lags) - 1, int(round(0.95 * (len(lags) - 1))))]
            print(f"pitch change to sack in lane: median {1000 * statistics.median(lags):.0f} ms, "
                  f"95th percentile {1000 * p95:.0f} ms over {len(lags)} changes "
                  f"(screenshots every {1000 * (seen[-1][0] - seen[0][0]) / len(seen):.0f} ms)")
            singer.stop()
            session.keys(window, "alt+f", "x")
            self.assertEqual(proc.wait(TIMEOUT), 0)


if __name__ == "__main__":
    unittest.main()
