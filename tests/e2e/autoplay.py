"""A whole game played by a singer, with no person present: used by the autoplay tests and by
scripts/demo."""

import array
import os
import shutil
import time

import harness
from harness import TIMEOUT, Failure, wait_for


def tool(name):
    _, build = harness.game_files()
    return os.path.join(build, "tools", name, name)


def play(song, voice, watch=None, seconds=None, octave=0, semitones=0, with_band=False):
    """Plays the bundled `song` with a singer of `voice` (a name that tools/singer knows: "pure",
    "oo", "woman-ah", ...) singing the tune `octave` octaves and `semitones` semitones up, in a
    private display and sound server; `with_band` sings each note when the band plays it, as a
    player does, rather than ahead of its sprite. `watch(session, window, elapsed)` is called
    over and over while the song plays; `seconds` cuts the game short. Returns (score, drops)."""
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
        with open(voice_file, "rb") as f:
            samples = array.array("h", f.read())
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
        time.sleep(0.5)
        score = wait_for("the score", lambda: harness.read_score(
            session, window, keep=os.environ.get("SNOWTONE_KEEP_SCORE")))
        if not session.window_gone("Snowtone Error!"):
            raise Failure("an error box is open")
        session.keys(window, "alt+f", "x")
        if proc.wait(TIMEOUT) != 0:
            raise Failure("the game did not end well")
        return score, drops
