#include "tools/voicecheck/voice_check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fresh_game.h"
#include "tests/support/scratch.h"
#include "tests/unit/voice/tones.h"
#include "voice/pitch_detector.h"
#include "voice/pitch_thread.h"

namespace snowtone {
namespace {

using testing::noise;
using testing::tone;

void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string chunk(const char* id, const std::string& body) {
    std::string out(id, 4);
    put32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 != 0) {
        out += '\0';
    }
    return out;
}

std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string body;
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * channels * bits / 8);
    put16(body, static_cast<uint16_t>(channels * bits / 8));
    put16(body, bits);
    return body;
}

std::string pcm(const std::vector<int16_t>& samples) {
    std::string body;
    for (int16_t s : samples) {
        put16(body, static_cast<uint16_t>(s));
    }
    return body;
}

std::string riff(const std::string& chunks, const char* form = "WAVE") {
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(4 + chunks.size()));
    return out + std::string(form, 4) + chunks;
}

std::string wav(const std::vector<int16_t>& samples) {
    return riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("data", pcm(samples)));
}

std::vector<int16_t> concat(std::initializer_list<std::vector<int16_t>> parts) {
    std::vector<int16_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

class VoiceCheck : public testing::FreshGame {
  protected:
    void SetUp() override {
        FreshGame::SetUp();
        ASSERT_FALSE(dir.path().empty());
    }

    std::string write(const std::string& name, const std::string& bytes) {
        return dir.write(name, bytes);
    }

    // The checker on one file: exit code, standard output, standard error.
    int run(const std::string& path, std::string& out, std::string& err) {
        std::ostringstream o, e;
        const char* argv[] = {"voicecheck", path.c_str()};
        const int code = runVoiceCheck(2, argv, o, e);
        out = o.str();
        err = e.str();
        return code;
    }

    testing::TempDir dir;
};

// The lines of the checker's output, in order.
std::vector<std::string> linesOf(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A reading every 512 samples (64 ms) of the newest 1,024, as the game reads: a tone, silence,
// another tone, and a tail of which only whole buffers count. A reading whose window lies in one
// part reads that part; an odd-sized chunk that the checker does not know stands before the
// samples.
TEST_F(VoiceCheck, PrintsOneLinePerWholeBufferOfTheNewestSamples) {
    const std::vector<int16_t> samples =
        concat({tone(220.0, 0.0, 8000.0, 2048), std::vector<int16_t>(2048, 0),
                tone(329.63, 0.5, 8000.0, 2048), tone(196.0, 0.0, 8000.0, 1500)});
    const std::string file = riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)) + chunk("junk", "abc") +
                                  chunk("data", pcm(samples)));
    std::string out, err;
    ASSERT_EQ(run(write("song.wav", file), out, err), 0) << err;
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 14u) << out;  // 7,644 samples: 14 whole buffers of 512
    EXPECT_EQ(lines[1], "1 64 220 0 320");
    EXPECT_EQ(lines[3], "3 192 220 0 320");
    EXPECT_EQ(lines[5], "5 320 0 0 -1");  // samples 2,048 to 3,071: silence
    EXPECT_EQ(lines[7], "7 448 0 0 -1");
    const int32_t high = detectPitchOf(samples.data() + 4096);
    EXPECT_EQ(lines[9], "9 576 " + std::to_string(high) + " 0 576");
    EXPECT_EQ(lines[13], "13 832 196 0 256");  // the tail's one whole window
    EXPECT_EQ(err, "");
}

// A pause between words holds breath and dither, not zeros; the game hears no note in it, and
// neither does the checker.
TEST_F(VoiceCheck, QuietBufferReadsNoPitchAndNoLane) {
    const std::vector<int16_t> samples =
        concat({noise(60, 11, 2048), tone(220.0, 0.0, 8000.0, 2048)});
    std::string out, err;
    ASSERT_EQ(run(write("pause.wav", wav(samples)), out, err), 0) << err;
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 8u) << out;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i], std::to_string(i) + ' ' + std::to_string(64 * i) + " 0 0 -1");
    }
    EXPECT_EQ(lines[5], "5 320 220 0 320");
    EXPECT_EQ(lines[7], "7 448 220 0 320");
}

// A woman sings G4, A4, B4 and then D4, a quarter second each: within her first half second the
// register is one octave up (her G4 reaches its lane before that all the same), and her D4 goes
// to the D3 lane, where a low voice would sing the tune.
TEST_F(VoiceCheck, PrintsTheRegisterAndTheFoldedLane) {
    const std::vector<int16_t> samples =
        concat({tone(392.0, 0.0, 8000.0, 2048), tone(440.0, 0.0, 8000.0, 2048),
                tone(493.88, 0.0, 8000.0, 2048), tone(293.66, 0.0, 8000.0, 2048)});
    std::string out, err;
    ASSERT_EQ(run(write("woman.wav", wav(samples)), out, err), 0) << err;
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 16u) << out;
    EXPECT_EQ(lines[3], "3 192 392 0 256");
    EXPECT_EQ(lines[7], "7 448 440 1 320");
    EXPECT_EQ(lines[11], "11 704 493 1 384");
    EXPECT_EQ(lines[15], "15 960 293 1 64");
}

TEST_F(VoiceCheck, ShortRecordingPrintsNothing) {
    std::string out, err;
    EXPECT_EQ(run(write("short.wav", wav(std::vector<int16_t>(511, 5))), out, err), 0);
    EXPECT_EQ(out, "");
}

// Anything but 16-bit PCM mono at 8,000 Hz is refused with what the file holds.
TEST_F(VoiceCheck, RefusesOtherFilesNamingWhatItFound) {
    const std::string data = chunk("data", pcm(std::vector<int16_t>(4096, 0)));
    std::string extensibleFloat = fmtBody(0xFFFE, 1, 8000, 32);
    put16(extensibleFloat, 22);
    put16(extensibleFloat, 32);
    put32(extensibleFloat, 4);
    extensibleFloat += std::string("\x03\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16);
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"text", "hello, this is not a recording", "starts with \"hell\""},
        {"tiny", "RIFF", "only 4 bytes"},
        {"avi", riff(data, "AVI "), "form \"AVI \""},
        {"stereo", riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + data), "2 channels"},
        {"cd", riff(chunk("fmt ", fmtBody(1, 1, 44100, 16)) + data), "44100 Hz"},
        {"8bit", riff(chunk("fmt ", fmtBody(1, 1, 8000, 8)) + data), "8 bits per sample"},
        {"float", riff(chunk("fmt ", fmtBody(3, 1, 8000, 32)) + data), "IEEE float"},
        {"extensible", riff(chunk("fmt ", extensibleFloat) + data), "IEEE float"},
        {"nofmt", riff(data), "data chunk comes before any fmt chunk"},
        {"nodata", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16))), "no data chunk"},
        {"shortfmt", riff(chunk("fmt ", std::string("\x01\0\x01\0", 4))),
         "fmt chunk is 4 bytes long"},
        {"cutfmt", riff(chunk("fmt ", fmtBody(1, 1, 8000, 16)).substr(0, 8 + 10)),
         "fmt chunk is 16 bytes long, past the end of the file"},
        {"empty", riff(""), "no fmt chunk"},
    };
    for (const Case& c : cases) {
        const std::string path = write(std::string(c.name) + ".wav", c.bytes);
        std::string out, err;
        EXPECT_EQ(run(path, out, err), 1) << c.name;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(err.rfind("voicecheck: " + path + ": ", 0), 0u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    }
    std::string out, err;
    EXPECT_EQ(run(dir.path() + "/missing.wav", out, err), 1);
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

// A recording that was cut off, its data chunk claiming more than there is, and the extensible
// header with plain PCM inside, are read as far as they go.
TEST_F(VoiceCheck, ReadsCutOffAndExtensibleFiles) {
    std::string extensiblePcm = fmtBody(0xFFFE, 1, 8000, 16);
    put16(extensiblePcm, 22);
    put16(extensiblePcm, 16);
    put32(extensiblePcm, 4);
    extensiblePcm += std::string("\x01\0\0\0\0\0\x10\0\x80\0\0\xAA\0\x38\x9B\x71", 16);
    std::string data = "data";
    put32(data, 0xFFFFFFFFu);
    data += pcm(tone(220.0, 0.0, 8000.0, 1024 + 100));
    std::string out, err;
    ASSERT_EQ(run(write("cut.wav", riff(chunk("fmt ", extensiblePcm) + data)), out, err), 0) << err;
    const std::vector<std::string> lines = linesOf(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[1], "1 64 220 0 320");
}

TEST_F(VoiceCheck, TheProgramRuns) {
    const std::string good = write("good.wav", wav(std::vector<int16_t>(1024, 0)));
    const std::string bad = write("bad.wav", "not a wav");
    testing::ProgramRun run = testing::runProgram(VOICECHECK_PROGRAM, {good}, dir);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "0 0 0 0 -1\n1 64 0 0 -1\n");
    run = testing::runProgram(VOICECHECK_PROGRAM, {bad}, dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err, "");
    EXPECT_EQ(testing::runProgram(VOICECHECK_PROGRAM, {}, dir).code, 1);
}

}  // namespace
}  // namespace snowtone
