/*
 * Takes a WAV file apart in memory and runs its samples through the game's pitch and lane
 * functions, one capture buffer at a time. runVoiceCheck joins the two halves: printVoiceLanes
 * runs only after readVoiceWav has succeeded, so a refused file gives an error message and no
 * lines. Both halves use the shared settings, for the sample rate a file must have and for the
 * size of a buffer. One SingerRegister is handed from buffer to buffer, so they have to be taken
 * in order.
 */
#include "tools/voicecheck/voice_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "app/game_state.h"
#include "voice/pitch_detector.h"
#include "voice/singer_register.h"

namespace snowtone {

namespace {

constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_FLOAT = 3;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The tail that every format GUID of the extensible header shares; its first two bytes are the
// plain format tag.
constexpr uint8_t GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const uint8_t* p) {
    // Low byte first: 40 1F is 0x1F40, or 8000.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A four-character code as it stands in the file, unprintable bytes in hex.
std::string fourcc(const uint8_t* p) {
    std::string text = "\"";
    for (int i = 0; i < 4; ++i) {
        // Quotes and backslashes go to hex as well, so the quoted text can be read in one way
        // only.
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
            text += static_cast<char>(p[i]);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", p[i]);
            text += hex;
        }
    }
    return text + "\"";
}

std::string formatName(uint16_t tag) {
    switch (tag) {
        case FORMAT_PCM:
            return "PCM";
        case FORMAT_FLOAT:
            return "IEEE float";
        case 6:
            return "A-law";
        case 7:
            return "mu-law";
        case 0x11:
            return "IMA ADPCM";
        case 0x55:
            return "MP3";
        default:
            // An extensible header whose GUID has another tail keeps its own tag and is reported
            // here as format 65534.
            return "format " + std::to_string(tag);
    }
}

}  // namespace

int readVoiceWav(const std::string& path, std::vector<int16_t>& samples, std::string& error) {
    samples.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open the file";
        return 0;
    }
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    // Held in 64 bits so that adding a chunk's 32-bit length to a position can't wrap.
    const uint64_t size = file.size();
    // The RIFF header is 12 bytes: "RIFF", a size and "WAVE". That size is not read; the walk
    // below is bounded by the bytes really there.
    if (size < 12) {
        error = "not a WAV file: only " + std::to_string(size) + " bytes";
        return 0;
    }
    if (std::memcmp(file.data(), "RIFF", 4) != 0) {
        error = "not a WAV file: it starts with " + fourcc(file.data()) + ", not \"RIFF\"";
        return 0;
    }
    if (std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        error = "not a WAV file: a RIFF file of form " + fourcc(file.data() + 8);
        return 0;
    }

    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t pos = 12;
    // Fewer than 8 bytes left can't hold a chunk's code and length, so they end the walk.
    while (pos + 8 <= size) {
        const uint8_t* chunk = file.data() + pos;
        const uint64_t length = le32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below reach to byte 15, so 16 bytes is the least that will do.
            // Unlike the data chunk, this one must be there in full.
            if (length < 16 || body + length > size) {
                error = "its fmt chunk is " + std::to_string(length) + " bytes long" +
                        (body + length > size ? ", past the end of the file" : ", too short");
                return 0;
            }
            const uint8_t* f = file.data() + body;
            tag = le16(f);
            channels = le16(f + 2);
            rate = le32(f + 4);
            blockAlign = le16(f + 12);
            bits = le16(f + 14);
            // The extensible header names the real format in its sub-format GUID.
            if (tag == FORMAT_EXTENSIBLE && length >= 40 &&
                std::memcmp(f + 26, GUID_TAIL, sizeof GUID_TAIL) == 0) {
                tag = le16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The samples can't be judged without the format, so the fmt chunk has to come first.
            if (!haveFormat) {
                error = "its data chunk comes before any fmt chunk";
                return 0;
            }
            const bool wanted = tag == FORMAT_PCM && channels == 1 && rate == settings.sampleRate &&
                                bits == 16 && blockAlign == 2;
            if (!wanted) {
                std::ostringstream found;
                found << "found " << formatName(tag) << ", " << channels
                      << (channels == 1 ? " channel, " : " channels, ") << rate << " Hz, " << bits
                      << " bits per sample";
                // Said only when the header contradicts itself: 16-bit stereo should have 2 * 16 /
                // 8 = 4 bytes per frame, and with 4 nothing is added.
                if (blockAlign != channels * bits / 8) {
                    found << ", " << blockAlign << " bytes per frame";
                }
                found << "; voicecheck needs 16-bit PCM, mono, " << settings.sampleRate << " Hz";
                error = found.str();
                return 0;
            }
            // A recording that was cut off keeps what it has.
            const uint64_t present = std::min(length, size - body);
            // An odd last byte is dropped: 5 bytes give 2 samples.
            samples.resize(present / 2);
            for (size_t i = 0; i < samples.size(); ++i) {
                samples[i] = static_cast<int16_t>(le16(file.data() + body + 2 * i));
            }
            // The first data chunk settles the result; anything after it is not looked at.
            return 1;
        }
        // A chunk of 5 bytes whose body starts at 20 puts the next one at 26. A length running
        // past the end of the file simply ends the loop.
        pos = body + length + (length & 1);  // chunks are padded to even lengths
    }
    error = haveFormat ? "it has no data chunk" : "it has no fmt chunk";
    return 0;
}

void printVoiceLanes(const std::vector<int16_t>& samples, std::ostream& out) {
    const size_t bufferSamples = settings.captureSamples / settings.captureBuffers;
    // The game analyses the newest ANALYSIS_SAMPLES heard each time a buffer comes back; before
    // the first ones there was silence.
    std::vector<int16_t> window(ANALYSIS_SAMPLES, 0);
    SingerRegister singer;  // a recording is one song: one singer from register 0 on
    // Only whole buffers are read, so samples left over at the end print nothing: with buffers of
    // 512, 1300 samples give two lines.
    for (size_t index = 0; (index + 1) * bufferSamples <= samples.size(); ++index) {
        const size_t end = (index + 1) * bufferSamples;
        const size_t kept = std::min<size_t>(end, ANALYSIS_SAMPLES);
        // The window is rewritten in full each time, samples at its end and zeros before them.
        // With 512-sample buffers and a window of 1024, the first pass has 512 zeros and then 512
        // samples; from the second on there are no zeros.
        std::fill(window.begin(), window.end() - static_cast<std::ptrdiff_t>(kept), int16_t{0});
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(end - kept),
                  samples.begin() + static_cast<std::ptrdiff_t>(end),
                  window.end() - static_cast<std::ptrdiff_t>(kept));
        // Multiplying before dividing keeps rounding from adding up over the lines: buffer 3, of
        // 512 samples at 8000 Hz, starts at 1536000 / 8000 = 192 ms.
        const uint64_t startMs = index * bufferSamples * uint64_t{1000} / settings.sampleRate;
        // The register as the earlier buffers left it sets the limit for this reading, so this
        // call has to come before laneHeard is given the new pitch.
        const int32_t pitch = detectPitchOf(window.data(), lowestToRead(singer));
        // A recording has no sprites falling: the register alone places each note's octave.
        const int32_t lane = laneHeard(singer, pitch, 0);
        // The octaves printed are those the singer holds after laneHeard, not those the pitch was
        // read with.
        out << index << ' ' << startMs << ' ' << pitch << ' ' << singer.octaves << ' ' << lane
            << '\n';
    }
}

int runVoiceCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // argv[0] is the program's name, so 2 means exactly one file.
    if (argc != 2) {
        err << "usage: voicecheck FILE.wav\n"
               "Prints one line per 512-sample capture buffer (64 ms), as the game reads them:\n"
               "index, start in ms, the pitch in Hz of the newest 1024 samples, the singer's\n"
               "register (octaves above the lanes) and the lane the game moves to.\n";
        return 1;
    }
    std::vector<int16_t> samples;
    std::string error;
    if (!readVoiceWav(argv[1], samples, error)) {
        err << "voicecheck: " << argv[1] << ": " << error << '\n';
        return 1;
    }
    printVoiceLanes(samples, out);
    return 0;
}

}  // namespace snowtone
