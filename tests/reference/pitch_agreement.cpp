// pitch_agreement FILE.raw...: how often the game's pitch detector names the same pitch class as
// an outside reference, aubio's yinfft, on recordings of 16-bit mono samples at 8000 Hz.
//
// Each file is read in steps of 512 samples; both detectors look at the newest 1,024. A block is
// voiced when the reference finds a pitch there that the game could hear (80 to 1,100 Hz; it
// gives none for unvoiced and quiet blocks) and holds it steady; it counts as inside the lanes
// when that pitch lies within 130-340 Hz. One line per file:
//   FILE voiced V inside AGREE/N outside AGREE/N
// A test tool only: the game never links aubio.
#include <aubio/aubio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "voice/pitch_detector.h"

namespace {

constexpr uint_t HOP = 512;
// Quieter blocks are pauses to the reference (the game's own gate lies lower still).
constexpr double SILENCE_DB = -50.0;

int pitchClass(double hz) {
    const long semitones = std::lround(12.0 * std::log2(hz / 440.0));
    return static_cast<int>(((semitones % 12) + 12) % 12);
}

struct Tally {
    long voiced = 0;
    long inside = 0, insideAgree = 0;
    long outside = 0, outsideAgree = 0;
};

double semitonesBetween(double a, double b) {
    return std::abs(12.0 * std::log2(a / b));
}

void measure(const std::vector<int16_t>& samples, Tally& t) {
    aubio_pitch_t* reference = new_aubio_pitch("yinfft", snowtone::ANALYSIS_SAMPLES, HOP, 8000);
    aubio_pitch_set_unit(reference, "Hz");
    aubio_pitch_set_silence(reference, SILENCE_DB);
    fvec_t* in = new_fvec(HOP);
    fvec_t* out = new_fvec(1);
    // The reference's reading and the game's for every block that ends at a multiple of HOP.
    std::vector<double> theirs;
    std::vector<int32_t> ours;
    for (size_t end = HOP; end <= samples.size(); end += HOP) {
        for (uint_t i = 0; i < HOP; ++i) {
            fvec_set_sample(in, samples[end - HOP + i] / 32768.0f, i);
        }
        aubio_pitch_do(reference, in, out);
        if (end >= static_cast<size_t>(snowtone::ANALYSIS_SAMPLES)) {
            theirs.push_back(fvec_get_sample(out, 0));
            ours.push_back(
                snowtone::detectPitchOf(samples.data() + end - snowtone::ANALYSIS_SAMPLES));
        }
    }
    for (size_t i = 1; i + 1 < theirs.size(); ++i) {
        const double hz = theirs[i];
        // The reference is trusted where it holds steady: within a semitone of the blocks on
        // either side (on consonants and glides it jumps about).
        if (hz < 80.0 || hz > 1100.0 || theirs[i - 1] <= 0.0 || theirs[i + 1] <= 0.0 ||
            semitonesBetween(hz, theirs[i - 1]) > 1.0 ||
            semitonesBetween(hz, theirs[i + 1]) > 1.0) {
            continue;
        }
        const bool agree = ours[i] > 0 && pitchClass(ours[i]) == pitchClass(hz);
        ++t.voiced;
        if (hz >= 130.0 && hz <= 340.0) {
            ++t.inside;
            t.insideAgree += agree;
        } else {
            ++t.outside;
            t.outsideAgree += agree;
        }
    }
    del_fvec(out);
    del_fvec(in);
    del_aubio_pitch(reference);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: pitch_agreement FILE.raw...\n", stderr);
        return 1;
    }
    for (int a = 1; a < argc; ++a) {
        std::ifstream file(argv[a], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "pitch_agreement: cannot read %s\n", argv[a]);
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file),
                                      std::istreambuf_iterator<char>()};
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        }
        Tally t;
        measure(samples, t);
        std::printf("%s voiced %ld inside %ld/%ld outside %ld/%ld\n", argv[a], t.voiced,
                    t.insideAgree, t.inside, t.outsideAgree, t.outside);
    }
    return 0;
}
