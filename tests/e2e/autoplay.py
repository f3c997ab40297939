"""A whole game played by a singer, with no person present: used by the autoplay tests and by
scripts/demo."""

import array
import os
import shutil
import time

import harness
from harness import TIMEOUT, Failure, wait_for


# How loud each bundled song's band is at the speaker, as the RMS of what sounds at 8000 Hz mono,
# measured with the system's General MIDI SoundFont. A room is set up from it, and what the
# speaker then played is measured again and reported.
BAND_RMS = {"jingle_bells.mid": 404.0, "we_wish_you_a_merry_christmas.mid": 514.0}
# In a room the singer stands back from the microphone: 12 dB down, so that the band raised to
# the singer's level still fits into its 16 bits.
ROOM_SINGER_DB = -12.0


class Room:
    """The game's speakers heard by its own microphone: the band `delay_ms` later than it plays,
    `band_db` louder than the singer. play() fills in what was measured: `delay_s` from the
    speaker to the microphone, and `heard_db`, the band's level at the microphone over the
    singer's, and `delay_end_s`, the delay measured again once the song is over."""

    def __init__(self, delay_ms, band_db):
        self.delay_ms, self.band_db = delay_ms, band_db
        self.delay_s = self.heard_db = self.delay_end_s = None


def tool(name):
    _, build = harness.game_files()
    return os.path.join(build, "tools", name, name)


def play(song, voice, watch=None, seconds=None, octave=0, semitones=0, room=None, with_band=False):
    """Plays the bundled `song` with a singer of `voice` (a name that tools/singer knows: "pure",
    "oo", "woman-ah", ...) singing the tune `octave` octaves and `semitones` semitones up, in a
    private display and sound server; `with_band` sings each note when the band plays it, as a
    player does, rather than ahead of its sprite. `watch(session, window, elapsed)` is called
    over and over while the song plays; `seconds` cuts the game short; `room` (a Room) lets the
    microphone hear the band as well. Returns (score, drops)."""
    game, build = harness.game_files()
    with harness.Session() as session:
        folder = os.path.join(session.dir, "game")
        os.makedirs(folder)
        shutil.copy(game, folder)
        # A song of the player's own comes by its full path.
        shutil.copy(song if os.path.isabs(song) else os.path.join(build, song), folder)
        song = os.path.basename(song)
        events = os.path.join(session.dir, "events.txt")
        with open(events, "wb") as f:
            f.write(session.run([tool("songcheck"), "--events", os.path.join(folder, song)]).stdout)
        voice_file = os.path.join(session.dir, "voice.raw")
        said = session.run([tool("singer"), "--voice", voice, "--octave", str(octave),
                            "--semitones", str(semitones), "--with-band", str(int(with_band)),
                            events, voice_file]).stdout.split()
        drops, length = int(said[1]), float(said[5])
        if seconds is not None:
            length = min(length, seconds)

        proc = session.spawn([os.path.join(folder, "snowtone")])
        window = session.find_window("Snowtone")
        session.wait_for_band()
        with open(voice_file, "rb") as f:
            samples = array.array("h", f.read())
        if room is not None:
            quieter = 10 ** (ROOM_SINGER_DB / 20)
            samples = array.array("h", (int(v * quieter) for v in samples))
            singer_rms = harness.active_rms(samples)
            gain_db = room.band_db + harness.decibels(singer_rms / BAND_RMS[song])
            session.loop_speaker_into_microphone(room.delay_ms, gain_db)
            room.delay_s = session.measure_room_delay()
            speaker = session.record_speaker()
        session.keys(window, "alt+f")
        session.run(["xdotool", "key", "s"])
        # The song's clock starts with Start: the voice keeps time with it from there.
        singer = session.sing(samples, at=time.monotonic())
        started = wait_for("the voice", lambda: singer.started)
        while time.monotonic() - started < length:
            if proc.poll() is not None:
                raise Failure("the game ended by itself")
            if watch is not None:
                watch(session, window, time.monotonic() - started)
            else:
                time.sleep(0.2)
        singer.stop()
        if singer.skipped_s > 0:
            print(f"(the server fell behind the singer: {singer.skipped_s:.2f} s of the voice left "
                  "out to keep time)")
        if room is not None:
            band = harness.active_rms(session.stop_recording(speaker))
            room.heard_db = gain_db + harness.decibels(band / singer_rms)
        time.sleep(0.5)
        score = harness.wait_for_score(session, window, keep=os.environ.get("SNOWTONE_KEEP_SCORE"))
        if room is not None:
            # Once the band's last notes have died away; heard at the loop's full level.
            time.sleep(1.5)
            room.delay_end_s = session.measure_room_delay_with(session.loops[-1])
        if not session.window_gone("Snowtone Error!"):
            raise Failure("an error box is open")
        session.keys(window, "alt+f", "x")
        if proc.wait(TIMEOUT) != 0:
            raise Failure("the game did not end well")
        return score, drops
