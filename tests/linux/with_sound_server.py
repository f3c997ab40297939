"""Runs one test program in a private world of its own: an X display and a sound server whose
speaker and microphone are null sinks (tests/e2e/harness.py), or no sound server at all.

  with_sound_server.py [--no-server] [--nothing-named] [--speaker-must-sound] program args...

--no-server        PULSE_SERVER names a socket where no server listens.
--nothing-named    no PULSE_SERVER at all (implies --no-server): clients look in the private
                   runtime folder, find nothing, and must not start a server of their own.
--speaker-must-sound  what the speaker sink played during the run must hold sound.

The exit code is the program's, or 1 when a check here fails.
"""

import argparse
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

PROGRAM_TIMEOUT = 240.0


def sink_latency_usec(session, name):
    out = session.run(["pactl", "list", "sinks"]).stdout.decode()
    current = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Name:"):
            current = line.split(":", 1)[1].strip()
        elif current == name and line.startswith("Latency:"):
            return int(line.split()[1])
    return None


def warm_speaker(session):
    """Starts a listener on the speaker and waits until the sink runs at its small latency.

    An idle null sink has rendered two seconds ahead; when a client asks for a small latency, it
    first plays out what it rendered, and requests nothing from its streams meanwhile. A real
    device's sink takes a new stream at once; so the tests meet the speaker warm, as a player
    would. Returns the listener, which records what the speaker plays.
    """
    recording = session.record_speaker()
    harness.wait_for("the speaker to run at a small latency",
                     lambda: (sink_latency_usec(session, "speaker") or 10**9) < 100000)
    return recording


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-server", action="store_true")
    parser.add_argument("--nothing-named", action="store_true")
    parser.add_argument("--speaker-must-sound", action="store_true")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    with_server = not (args.no_server or args.nothing_named)

    with harness.Session(with_pulse=with_server) as session:
        env = dict(session.env)
        if with_server:
            # The tests of a server that stops answering freeze it (SIGSTOP) and let it go again.
            env["SNOWTONE_SOUND_SERVER_PID"] = str(session.pulse.pid)
        if args.nothing_named:
            env.pop("PULSE_SERVER", None)
        recording = warm_speaker(session) if with_server else None
        code = subprocess.run(args.program, env=env, timeout=PROGRAM_TIMEOUT).returncode
        if with_server:
            os.kill(session.pulse.pid, signal.SIGCONT)  # should the program have left it frozen

        failed = False
        if args.speaker_must_sound:
            samples = session.stop_recording(recording)
            loudest = max((abs(s) for s in samples), default=0)
            print(f"speaker: {len(samples) / 8000:.1f} s recorded, loudest sample {loudest}")
            if loudest < 1000:
                print("FAILED: the speaker sink carried no sound")
                failed = True
        if not with_server:
            # A client that started a server for itself would have left it behind.
            runtime = env["XDG_RUNTIME_DIR"]
            pid_file = os.path.join(runtime, "pulse", "pid")
            if os.path.exists(pid_file):
                with open(pid_file) as f:
                    pid = int(f.read().split()[0])
                os.kill(pid, 15)
                print(f"FAILED: a sound server was started (pid {pid})")
                failed = True
        return 1 if failed and code == 0 else code


if __name__ == "__main__":
    sys.exit(main())
