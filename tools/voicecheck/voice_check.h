// The voice checker: reads a recording and prints, for each capture buffer, what the game hears.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace snowtone {

// The samples of a 16-bit PCM mono WAV file at settings.sampleRate. On anything else returns 0
// with `error` saying what the file holds instead.
int readVoiceWav(const std::string& path, std::vector<int16_t>& samples, std::string& error);

// Cuts the samples into buffers as the capture does, analyses the newest 1,024 samples each time
// a whole buffer is in, follows the singer's register as the game does through one song and writes one
// line per buffer: "<index> <start_ms> <pitch_hz> <register> <lane>", the lane folded.
void printVoiceLanes(const std::vector<int16_t>& samples, std::ostream& out);

// The whole program: its exit code (0 when the file was read, 1 otherwise).
int runVoiceCheck(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace snowtone
