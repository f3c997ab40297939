"""The pitch detector against aubio's yinfft on espeak-ng's voices: men, women and children (a
woman's voice at the top of its pitch), speaking and holding vowels, resampled to 8000 Hz with
sox. Prints the share of voiced blocks whose pitch class agrees, inside and outside 130-340 Hz,
and fails when it falls below what the game has shown.

    python3 agreement.py BUILD/tests/reference/pitch_agreement"""

import os
import subprocess
import sys
import tempfile

SPEECH = "Jingle bells, jingle bells, jingle all the way. Oh what fun it is to ride."
VOWELS = "Ooooooh. Aaaaaah. Eeeeeeh. Ooooooh."

# (who, espeak-ng voice, pitch 0-99, cents by which sox raises it): a child is a woman's voice
# made smaller, formants and all.
VOICES = [
    ("man", "en+m1", 20, 0), ("man", "en+m3", 50, 0), ("man", "en+m7", 35, 0),
    ("man", "en+m2", 0, 0), ("woman", "en+f1", 50, 0), ("woman", "en+f2", 60, 0),
    ("woman", "en+f3", 99, 0), ("woman", "en+f4", 40, 700), ("child", "en+f5", 99, 0),
    ("child", "en+f2", 80, 1200), ("child", "en+f4", 60, 1900),
]
# The least agreement the detector must keep, inside and outside the lanes' range.
LEAST = {"inside": 0.80, "outside": 0.70}


def main():
    tool = sys.argv[1]
    totals = {}
    with tempfile.TemporaryDirectory() as work:
        files = []
        for who, voice, pitch, cents in VOICES:
            for kind, text, speed in (("speech", SPEECH, 150), ("vowels", VOWELS, 60)):
                name = os.path.join(work, f"{who}-{voice.replace('+', '_')}-{pitch}-{cents}-{kind}")
                subprocess.run(["espeak-ng", "-v", voice, "-p", str(pitch), "-s", str(speed),
                                "-w", name + ".wav", text], check=True)
                subprocess.run(["sox", "-R", name + ".wav", "-r", "8000", "-c", "1", "-b", "16",
                                "-e", "signed-integer", "-t", "raw", name + ".raw", "pitch", str(cents)],
                               check=True)
                files.append((who, kind, name + ".raw"))
        out = subprocess.run([tool] + [f for _, _, f in files], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    print("who    kind     voiced  inside agree  outside agree")
    for (who, kind, _), line in zip(files, out):
        f = line.split()
        voiced = int(f[2])
        inside = tuple(map(int, f[4].split("/")))
        outside = tuple(map(int, f[6].split("/")))
        for key in ((who, kind), ("all", "")):
            t = totals.setdefault(key, [0, 0, 0, 0, 0])
            t[0] += voiced
            t[1] += inside[0]
            t[2] += inside[1]
            t[3] += outside[0]
            t[4] += outside[1]
        print(f"{os.path.basename(f[0]):<36} {voiced:5d}  {inside[0]:4d}/{inside[1]:<4d}"
              f"   {outside[0]:4d}/{outside[1]:<4d}")

    def share(a, b):
        return f"{100 * a / b:5.1f}% of {b:4d}" if b else "      none  "

    print()
    for (who, kind), t in sorted(totals.items()):
        print(f"{who:<6} {kind:<7} inside {share(t[1], t[2])}   outside {share(t[3], t[4])}")
    t = totals[("all", "")]
    ok = t[1] >= LEAST["inside"] * t[2] and t[3] >= LEAST["outside"] * t[4]
    if not ok:
        print("the detector agrees with the reference less often than it did")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
