"""What every end-to-end test shares: a private X display, a private sound server with a speaker
and a microphone, the game started as a user starts it, keys, screenshots and sound measured
from outside.

Every process started here is recorded and ended by its own process id, and every file lives in
the session's own temporary folder, so runs in parallel cannot meet.
"""

import array
import collections
import fcntl
import math
import os
import shutil
import signal
import subprocess
import tempfile
import termios
import threading
import time

# Generous: CI machines may have two busy cores.
TIMEOUT = 30.0
# The keys that open a menu of the game's menu bar.
MENU_KEYS = ("alt+f", "alt+h")


class Failure(Exception):
    pass


def wait_for(what, check, timeout=TIMEOUT, interval=0.05):
    """Polls check() until it gives something true, and returns that; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        got = check()
        if got:
            return got
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


class Session:
    """One test's private world. Use as a context manager; leaving it ends everything started."""

    def __init__(self, with_pulse=True):
        self.dir = tempfile.mkdtemp(prefix="snowtone-e2e-")
        self.procs = []
        self.display = None
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        home = os.path.join(self.dir, "home")
        runtime = os.path.join(self.dir, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home + "/.config",
                        XDG_CACHE_HOME=home + "/.cache", NO_AT_BRIDGE="1", GDK_BACKEND="x11",
                        GTK_A11Y="none", LC_ALL="C.UTF-8")
        # With no server named, clients would look for (and might start) a desktop's own.
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.dir, "no-server")
        self.with_pulse = with_pulse

    def __enter__(self):
        try:
            self.start_display()
            if self.with_pulse:
                self.start_pulse()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- processes

    def spawn(self, argv, env=None, **kw):
        log = open(os.path.join(self.dir, os.path.basename(argv[0]) + f"-{len(self.procs)}.log"), "wb")
        proc = subprocess.Popen(argv, env=env or self.env, stdin=kw.pop("stdin", subprocess.DEVNULL),
                                stdout=kw.pop("stdout", log), stderr=kw.pop("stderr", log), **kw)
        proc.log_path = log.name
        log.close()
        self.procs.append(proc)
        return proc

    def run(self, argv, timeout=TIMEOUT, check=True, input=None):
        done = subprocess.run(argv, env=self.env, capture_output=True, timeout=timeout,
                              input=input)
        if check and done.returncode != 0:
            raise Failure(f"{argv[0]} failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
        return done

    def stop(self, proc, timeout=10.0):
        """Ends one process of ours: politely, then by force. Returns its exit code."""
        if proc.poll() is None:
            proc.send_signal(signal.SIGCONT)  # one that a test froze hears the SIGTERM at once
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        return proc.returncode

    def close(self):
        for loop in getattr(self, "loops", []):
            loop.close()
        self.loops = []
        if getattr(self, "microphone", None) is not None:
            self.microphone.close()
            self.microphone = None
        for proc in reversed(self.procs):
            self.stop(proc)
        self.procs = []
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- the display

    def start_display(self):
        read, write = os.pipe()
        proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset", "-auth", "/dev/null"],
                                env=self.env, pass_fds=[write], stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        os.close(write)
        number = b""
        end = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            if time.monotonic() > end or proc.poll() is not None:
                raise Failure("Xvfb did not start")
            chunk = os.read(read, 16)
            if not chunk:
                raise Failure("Xvfb did not say its display")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    # ---- the sound server: a speaker, and a microphone at 8000 Hz mono

    def start_pulse(self):
        socket = os.path.join(self.dir, "pulse-native")
        # Without rewinds a null sink hands what is played to its monitor at once; with them,
        # the monitor would hear a new stream a second late.
        self.pulse = self.spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                    "--disable-shm=yes", "--use-pid-file=no", "--system=no",
                    "-L", f"module-native-protocol-unix socket={socket} auth-anonymous=1",
                    "-L", "module-null-sink sink_name=speaker rate=44100 channels=2 norewinds=1",
                    "-L", "module-null-sink sink_name=mic rate=8000 channels=1 format=s16le norewinds=1",
                    "-L", "module-always-sink"])
        self.env["PULSE_SERVER"] = "unix:" + socket
        wait_for("the sound server", lambda: self.run(["pactl", "info"], check=False).returncode == 0)
        self.run(["pactl", "set-default-source", "mic.monitor"])
        self.run(["pactl", "set-default-sink", "speaker"])
        self.microphone = Microphone(self)
        # The speaker too is kept running from the start, as a sound card is, so that the first
        # client does not wait for the blocks an idle null sink rendered ahead.
        with open("/dev/zero", "rb") as zero:
            self.spawn(["pacat", "--playback", "--device=speaker", "--rate=44100",
                        "--channels=2", "--format=s16le", "--latency-msec=20",
                        "--client-name=room"], stdin=zero)

    def sing(self, samples, at=None):
        """Plays 16-bit samples at 8000 Hz into the microphone, in real time: from now on, or so
        that the first would be heard at monotonic time `at` (what is late is left out)."""
        return self.microphone.say(samples, at)

    def loop_speaker_into_microphone(self, delay_ms, gain_db):
        """Plays what the speaker plays into the microphone as well, `delay_ms` later and
        `gain_db` louder (None: not at all), mixed with the singer: the game's speakers heard
        across a room. The delay is measured and set right once; it then stays, as a room's
        does (the server's own loopback module, which follows its latency target by changing
        its rate, moves by tens of milliseconds within a song). Returns the loop."""
        loop = Loop(self, gain_db)
        loop.delay(delay_ms / 1000.0 - Loop.INHERENT_S)
        heard = self.measure_room_delay_with(loop)
        if heard is None:
            raise Failure("the microphone does not hear the speaker")
        loop.delay(delay_ms / 1000.0 - heard)
        loop.gain = None if gain_db is None else 10 ** (gain_db / 20)
        wait_for("the room's delay to creep steadily", loop.settled)
        return loop

    def set_loop_gain(self, loop, gain_db):
        """Sets how loud the speaker is heard in the microphone; None for not at all."""
        loop.gain = None if gain_db is None else 10 ** (gain_db / 20)

    def measure_room_delay_with(self, loop):
        """measure_room_delay() with the loop heard at its full level meanwhile."""
        kept, loop.gain = loop.gain, 1.0
        try:
            return self.measure_room_delay()
        finally:
            loop.gain = kept

    def measure_room_delay(self, tries=3):
        """The delay, in seconds, from the speaker to the microphone: a burst played into the
        speaker and found in both monitors, recorded side by side (their own latencies differ by
        a few milliseconds). Wants a silent speaker and microphone; the median of `tries`, or None
        when the microphone does not hear the speaker."""
        burst = array.array("h", tone(1000, 0.05, 12000) + [0] * 4000).tobytes()
        delays = []
        for _ in range(tries):
            mic, speaker = self.record("mic.monitor"), self.record("speaker.monitor")
            wait_for("the recordings", lambda: os.path.getsize(mic.raw_path) > 1600
                     and os.path.getsize(speaker.raw_path) > 1600)
            self.run(["pacat", "--playback", "--device=speaker", "--rate=8000", "--channels=1",
                      "--format=s16le", "--client-name=burst"], input=burst)
            time.sleep(0.5)  # a wait for the burst to cross, which the recordings then measure
            for proc in (mic, speaker):
                proc.send_signal(signal.SIGTERM)  # both at once: they end together
            heard = [self.stop_recording(mic), self.stop_recording(speaker)]
            # Each recording's length, counted back from the end, says when it heard the burst.
            onsets = [next((i for i, v in enumerate(h) if abs(v) > 3000), None) for h in heard]
            if None in onsets:
                return None  # the microphone does not hear the speaker
            delays.append(((len(heard[1]) - onsets[1]) - (len(heard[0]) - onsets[0])) / 8000.0)
        return sorted(delays)[len(delays) // 2]

    def record(self, device):
        """Starts recording a source at 8000 Hz mono; stop_recording() gives the samples."""
        path = os.path.join(self.dir, f"recording-{len(self.procs)}.raw")
        out = open(path, "wb")
        proc = self.spawn(["parec", f"--device={device}", "--rate=8000", "--channels=1",
                           "--format=s16le", "--latency-msec=10"], stdout=out)
        out.close()
        proc.raw_path = path
        return proc

    def record_speaker(self):
        """Starts recording what the speaker plays; stop_recording() gives the samples."""
        return self.record("speaker.monitor")

    def stop_recording(self, proc):
        self.stop(proc)
        with open(proc.raw_path, "rb") as f:
            data = f.read()
        return array.array("h", data[: len(data) // 2 * 2])

    def wait_for_band(self):
        """Waits until the game's band has its stream in the sound server: the synth has read its
        SoundFont, which on a busy machine can take a second or more after the window shows. A
        song started before then plays once it is read, and a singer who started at Start would
        sing ahead of the band."""
        wait_for("the band's stream", lambda: b'media.name = "Band"' in self.run(
            ["pactl", "list", "sink-inputs"]).stdout)

    # ---- windows, keys, pictures

    def find_window(self, name, timeout=TIMEOUT):
        """The id of a visible window whose title is exactly `name`."""
        def look():
            done = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                            check=False)
            ids = done.stdout.split()
            return int(ids[-1]) if ids else None
        return wait_for(f"window '{name}'", look, timeout)

    def window_gone(self, name):
        done = self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], check=False)
        return not done.stdout.split()

    def visible_windows(self):
        done = self.run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False)
        return set(done.stdout.split())

    def keys(self, window, *keys):
        self.run(["xdotool", "windowfocus", "--sync", str(window)])
        for key in keys:
            # A menu of the menu bar opens as a window of its own, later on a busy machine: the
            # keys of its items wait until it shows.
            before = self.visible_windows() if key in MENU_KEYS else None
            self.run(["xdotool", "key", "--clearmodifiers", key])
            if before is not None:
                wait_for("the menu to open", lambda: self.visible_windows() - before)

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        out = self.run(["xdotool", "getwindowgeometry", "--shell", str(window)]).stdout.decode()
        values = dict(line.split("=", 1) for line in out.split())
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def screenshot(self, window=None):
        """The window (or the whole screen) as an Image."""
        target = str(window) if window is not None else "root"
        out = self.run(["import", "-display", self.display, "-window", target, "-depth", "8", "ppm:-"]).stdout
        return Image.from_ppm(out)

    def ocr(self, window, timeout=TIMEOUT):
        """The text on a window, read from a screenshot once the window shows some."""
        def read():
            path = os.path.join(self.dir, f"ocr-{time.monotonic_ns()}.png")
            self.run(["import", "-display", self.display, "-window", str(window), "-resize",
                      "300%", path])
            text = self.run(["tesseract", path, "-", "--psm", "6"]).stdout.decode(errors="replace")
            return text if text.strip() else None
        return wait_for("text on the window", read, timeout)


class Loop:
    """The speaker's monitor relayed into the microphone through a delay line of our own: parec
    and pacat, both paced by the server's clock. What waits between them, in the two pipes and
    the line, is counted after every block and held where it was set: a pipe that backs up
    behind a late thread (on a busy machine) would otherwise lengthen the delay for good."""

    INHERENT_S = 0.03  # the recording's and the playback's own latency, about
    BLOCK = 80
    # What waits is averaged over this many blocks (the pipes fill and empty as the two
    # programs take their turns). The line is set at once when the test sets or moves it, or when
    # it is this many samples off; nearer, the clocks' drift is taken out a sample at a time, at a
    # rate that would set the line right over HOLD_S seconds: steady, as two clocks part, and
    # hardly swayed by how full the pipes happen to be.
    AVERAGE_BLOCKS = 50
    SLACK = 128
    HOLD_S = 4.0

    def __init__(self, session, gain_db):
        self.gain = None if gain_db is None else 10 ** (gain_db / 20)
        self.recorder = session.spawn(["parec", "--device=speaker.monitor", "--rate=8000",
                                       "--channels=1", "--format=s16le", "--latency-msec=10",
                                       "--client-name=room-ear"], stdout=subprocess.PIPE)
        self.player = session.spawn(["pacat", "--playback", "--device=mic", "--rate=8000",
                                     "--channels=1", "--format=s16le", "--latency-msec=20",
                                     "--client-name=room-mouth"], stdin=subprocess.PIPE)
        self.lock = threading.Lock()
        self.line = 0  # samples on their way: in the pipes, and the line's own silence
        self.corrections = 0  # samples added (or, less than 0, dropped) to hold the line
        self.moved = False  # set or moved by the test since the relay last set it
        self.averages = 0  # times the relay has worked out how full the line is
        session.loops = getattr(session, "loops", []) + [self]
        self.thread = threading.Thread(target=self.relay, daemon=True)
        self.thread.start()

    def settled(self):
        """Whether the line has followed the clocks long enough to part from the speaker's at
        their own rate: until then the delay the microphone hears creeps ever faster."""
        return self.averages * self.AVERAGE_BLOCKS * self.BLOCK >= 3 * self.HOLD_S * 8000

    def delay(self, seconds):
        """Makes the line `seconds` longer (shorter when negative) than it was set."""
        with self.lock:
            self.line += int(round(seconds * 8000))
            self.moved = True

    @staticmethod
    def unread(fd):
        waiting = array.array("i", [0])
        fcntl.ioctl(fd, termios.FIONREAD, waiting)
        return waiting[0] // 2

    def relay(self):
        heard, mouth = self.recorder.stdout.fileno(), self.player.stdin.fileno()
        pending = b""
        waited = []
        rate = 0.0  # samples to add (less than 0: drop) per sample relayed
        hold = self.HOLD_S * 8000
        owed = 0.0  # what that rate has added up to and not yet been added or dropped
        try:
            while True:
                data = os.read(heard, 2 * self.BLOCK)
                if not data:
                    return
                data, pending = (pending + data), b""
                if len(data) % 2:
                    data, pending = data[:-1], data[-1:]
                block = array.array("h", data)
                gain = self.gain
                if gain is None:
                    block = array.array("h", bytes(len(block) * 2))
                elif gain != 1.0:
                    block = array.array("h", (max(-32767, min(32767, int(v * gain)))
                                              for v in block))
                waited.append(self.unread(heard) + self.unread(mouth) + len(block))
                full = len(waited) >= self.AVERAGE_BLOCKS
                with self.lock:
                    line, moved = self.line, self.moved
                    self.moved = moved and not full
                off = line - sum(waited) / len(waited)
                if abs(off) > self.SLACK or (full and moved):
                    change = int(round(off))
                    if change > 0:
                        block = array.array("h", bytes(2 * change)) + block
                    else:
                        block = block[min(-change, len(block)):]
                    self.corrections += change
                    waited, owed = [], 0.0
                elif full:
                    rate = off / hold
                    waited = []
                    self.averages += 1
                # The two clocks part smoothly, and so does a room's delay: a sample now and
                # then, evenly spread, where a line cut a block at a time would jump.
                owed += rate * len(block)
                while owed >= 1 and block:
                    block.insert(len(block) // 2, block[len(block) // 2])
                    owed -= 1
                    self.corrections += 1
                while owed <= -1 and block:
                    del block[len(block) // 2]
                    owed += 1
                    self.corrections -= 1
                os.write(mouth, block.tobytes())
        except (BrokenPipeError, ValueError, OSError):
            return

    def close(self):
        try:
            self.player.stdin.close()
        except OSError:
            pass


class Voice:
    """Samples on their way into the microphone."""

    def __init__(self, samples, at=None):
        self.samples = samples
        self.at = at          # when its first sample is meant to be heard, if that is given
        self.started = None   # when its first sample (or the one heard then) reached the microphone
        self.skipped_s = 0.0  # what was left out after the server fell behind, in seconds
        self.finished = threading.Event()
        self.stopped = False

    def wait(self, timeout=None):
        return self.finished.wait(timeout)

    def stop(self):
        self.stopped = True


class Microphone:
    """One stream into the microphone sink for the whole session: silence, and whatever is sung.
    A stream that joins the server takes most of a second to start; one steady stream, kept a
    few chunks ahead of what the server has played, hears a voice at a known moment. A singer
    keeps to the wall clock, as the band does: when a busy machine holds the server up and it
    plays silence where the voice ran dry, what should have been heard meanwhile is left out,
    rather than the rest of the song sung that much late."""

    CHUNK = 160  # 20 ms
    AHEAD = 6    # chunks waiting in the pipe: 120 ms
    LATENCY_S = 0.02
    BEHIND_S = 0.05  # a voice later than this is put back on time

    def __init__(self, session):
        self.proc = session.spawn(["pacat", "--playback", "--device=mic", "--rate=8000",
                                   "--channels=1", "--format=s16le",
                                   f"--latency-msec={int(self.LATENCY_S * 1000)}",
                                   "--client-name=microphone"], stdin=subprocess.PIPE)
        self.voices = collections.deque()
        self.lock = threading.Lock()
        self.ending = False
        self.thread = threading.Thread(target=self.feed, daemon=True)
        self.thread.start()

    def say(self, samples, at=None):
        voice = Voice(samples, at)
        with self.lock:
            self.voices.append(voice)
        return voice

    def unread(self):
        waiting = array.array("i", [0])
        fcntl.ioctl(self.proc.stdin.fileno(), termios.FIONREAD, waiting)
        return waiting[0]

    def next_chunk(self, heard_at):
        """The next 20 ms to send, which will be heard at `heard_at`."""
        with self.lock:
            while self.voices:
                voice = self.voices[0]
                if voice.started is None:
                    voice.started = heard_at
                    voice.position = 0
                    if voice.at is not None and heard_at > voice.at:
                        # Late: what should have been heard by now is left out.
                        voice.position = int((heard_at - voice.at) * 8000)
                        voice.started = voice.at
                else:
                    behind = heard_at - (voice.started + voice.position / 8000)
                    if behind > self.BEHIND_S:
                        voice.position += int(behind * 8000)
                        voice.skipped_s += behind
                if voice.stopped or voice.position >= len(voice.samples):
                    self.voices.popleft()
                    voice.finished.set()
                    continue
                chunk = array.array("h", voice.samples[voice.position:voice.position + self.CHUNK])
                voice.position += self.CHUNK
                chunk.extend([0] * (self.CHUNK - len(chunk)))
                return chunk.tobytes()
        return bytes(2 * self.CHUNK)

    def feed(self):
        # Paced by the server's own clock: whenever fewer than AHEAD chunks wait, one more goes.
        while not self.ending:
            waiting = self.unread()
            if waiting >= 2 * self.CHUNK * self.AHEAD:
                time.sleep(0.005)
                continue
            heard_at = time.monotonic() + waiting / 16000.0 + self.LATENCY_S
            try:
                self.proc.stdin.write(self.next_chunk(heard_at))
                self.proc.stdin.flush()
            except (BrokenPipeError, ValueError):
                return

    def close(self):
        self.ending = True
        self.thread.join(5)
        for voice in self.voices:
            voice.finished.set()
        try:
            self.proc.stdin.close()
        except OSError:
            pass


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def from_ppm(data):
        fields = []
        pos = 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos)
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        pos += 1
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("not an 8-bit PPM picture")
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, data[pos:pos + 3 * width * height])

    def pixel(self, x, y):
        """0xRRGGBB at (x, y)."""
        i = 3 * (y * self.width + x)
        r, g, b = self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]
        return (r << 16) | (g << 8) | b

    def crop(self, left, top, width, height):
        rows = [self.rgb[3 * ((top + y) * self.width + left): 3 * ((top + y) * self.width + left + width)]
                for y in range(height)]
        return Image(width, height, b"".join(rows))

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height) + self.rgb)


def rms(samples):
    if not samples:
        return 0.0
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def active_rms(samples, frame=160):
    """The loudness of what sounds: the RMS over the 20 ms frames within 30 dB of the loudest."""
    levels = [rms(samples[i:i + frame]) for i in range(0, len(samples) - frame + 1, frame)]
    if not levels:
        return 0.0
    floor = max(levels) / 31.6
    loud = [v for v in levels if v > floor]
    return math.sqrt(sum(v * v for v in loud) / len(loud))


def decibels(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else float("-inf")


def tone(hz, seconds, amplitude=8000, rate=8000):
    n = int(seconds * rate)
    return [int(amplitude * math.sin(2 * math.pi * hz * i / rate)) for i in range(n)]


# ---- what the game is made of, read from the build

def read_bmp(path):
    """A BMP picture (1, 4 or 8 bits with a palette, or 24 bits) as an Image."""
    with open(path, "rb") as f:
        data = f.read()
    le = lambda at, n: int.from_bytes(data[at:at + n], "little", signed=(n == 4 and at == 22))
    offset, info = le(10, 4), le(14, 4)
    width, height, bits = le(18, 4), le(22, 4), le(28, 2)
    colours = le(46, 4) or (1 << bits if bits <= 8 else 0)
    palette = [data[14 + info + 4 * i:14 + info + 4 * i + 3][::-1] for i in range(colours)]
    top_down = height < 0
    height = abs(height)
    row_bytes = (width * bits + 31) // 32 * 4
    rgb = bytearray()
    for y in range(height):
        row = data[offset + row_bytes * (y if top_down else height - 1 - y):][:row_bytes]
        for x in range(width):
            if bits <= 8:
                bit = x * bits
                index = (row[bit // 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1)
                rgb += palette[index]
            else:
                rgb += row[3 * x:3 * x + 3][::-1]
    return Image(width, height, bytes(rgb))


def game_files():
    """The game program and the build folder that holds its pictures."""
    return os.environ["SNOWTONE_GAME"], os.environ["SNOWTONE_BUILD"]


def write_midi(path, notes, tempo=500000, division=480):
    """A format 0 song: notes are (start_tick, channel, note, velocity, length_ticks)."""
    events = []
    for start, channel, note, velocity, length in notes:
        events.append((start, bytes([0x90 | channel, note, velocity])))
        events.append((start + length, bytes([0x80 | channel, note, 0])))
    events.sort(key=lambda e: e[0])
    track = bytearray(b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big"))
    track += b"\x00\xc1\x00"  # channel 2: a piano
    now = 0
    for time_, message in events:
        delta = time_ - now
        now = time_
        var = bytearray([delta & 0x7F])
        delta >>= 7
        while delta:
            var.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += var + message
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
                + division.to_bytes(2, "big"))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + bytes(track))


def cpu_seconds(pid):
    """User and system time a process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def score_cells():
    """The score's characters as the game draws them: {character: 20 rows of 12 "#" and "."}."""
    here = os.path.dirname(os.path.abspath(__file__))
    cells, current = {}, None
    with open(os.path.join(here, "..", "support", "score_digits.txt")) as f:
        for line in f:
            line = line.rstrip("\n")
            if len(line) == 1:
                current = line
                cells[current] = []
            elif current and line and set(line) <= set("#."):
                cells[current].append(line)
    return cells


def score_in(shot, keep=None):
    """The score a screenshot shows: the game's own characters, side by side and centred on
    column 320, their top 48 pixels above the field's bottom; None when none is there."""
    top = shot.height - 48
    if keep:
        shot.crop(0, top, shot.width, 20).save_ppm(keep)
    cells = score_cells()

    def cell_at(left):
        for character, rows in cells.items():
            if all(shot.pixel(left + x, top + y) == (0 if ink == "#" else 0xFFFFFF)
                   for y, row in enumerate(rows) for x, ink in enumerate(row)):
                return character
        return None

    # The middle characters of a longer score read as a shorter one: the longest reading is the
    # score, since one more cell on each side would be the keyboard's bare white.
    text = None
    for count in range(1, 12):
        cells_read = [cell_at(320 - 6 * count + 12 * i) for i in range(count)]
        if all(cells_read):
            text = "".join(cells_read)
    if text is None or not text.lstrip("-").isdigit():
        return None
    return int(text)


def score_area(shot):
    """The score's rows of a screenshot as text, for a failure to show what was there instead:
    '#' black, '.' white, '+' anything else."""
    top = shot.height - 48
    rows = []
    for y in range(top - 2, top + 18):
        rows.append("".join("#" if shot.pixel(x, y) == 0 else "." if shot.pixel(x, y) == 0xFFFFFF
                            else "+" for x in range(290, 350)))
    return "\n".join(rows)


def wait_for_score(session, window, keep=None):
    """The score, once a screenshot shows one (0 as well); a time-out shows what the last
    screenshot had where the score goes."""
    seen = []

    def look():
        seen[:] = [session.screenshot(window)]
        score = score_in(seen[0], keep)
        return None if score is None else (score,)
    try:
        return wait_for("the score", look)[0]
    except Failure:
        raise Failure("timed out waiting for the score; the last screenshot had there (x 290 to "
                      "349):\n" + (score_area(seen[0]) if seen else "nothing")) from None
