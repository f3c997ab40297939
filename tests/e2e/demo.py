"""scripts/demo: an autoplayed game on a headless machine, written into a folder as a few
screenshots, an animated GIF of a minute of play and the score."""

import os
import subprocess
import sys
import time

import autoplay

SONG = "jingle_bells.mid"
GIF_SECONDS = 60.0
FRAME_S = 0.2


def main(out):
    os.makedirs(out, exist_ok=True)
    frames = os.path.join(out, "frames")
    os.makedirs(frames, exist_ok=True)
    taken = []
    stills = {10.0: "at-10s.png", 30.0: "at-30s.png", 55.0: "at-55s.png"}

    def watch(session, window, elapsed):
        if elapsed < GIF_SECONDS and elapsed >= len(taken) * FRAME_S:
            path = os.path.join(frames, f"{len(taken):04d}.ppm")
            session.screenshot(window).save_ppm(path)
            taken.append(path)
            for at, name in list(stills.items()):
                if elapsed >= at:
                    session.run(["convert", path, os.path.join(out, name)])
                    del stills[at]
        else:
            time.sleep(0.02)

    score, drops = autoplay.play(SONG, "oo", watch=watch)
    with open(os.path.join(out, "score.txt"), "w") as f:
        f.write(f"{SONG}: {score} of {drops} caught\n")
    gif = os.path.join(out, "demo.gif")
    command = ["convert", "-delay", str(int(FRAME_S * 100)), "-loop", "0"] + taken + [
        "-resize", "50%", "-colors", "24", "+dither", "-layers", "Optimize", gif]
    subprocess.run(command, check=True)
    for path in taken:
        os.remove(path)
    os.rmdir(frames)
    print(f"{SONG}: {score} of {drops} caught; {len(taken)} frames in {gif} "
          f"({os.path.getsize(gif) // 1024} KB)")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "demo")
