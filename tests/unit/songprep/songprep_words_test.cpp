// songprep and a file's words: the tune it writes ahead of the band leaves its words where they
// were, on the band's time, and they are still the song's words when the game reads the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "song/midi_reader.h"
#include "song/song_events.h"
#include "song/song_words.h"
#include "tests/support/fresh_game.h"
#include "tests/support/scratch.h"
#include "tools/songmaker/smf.h"

namespace snowtone {
namespace {

using songmaker::Bytes;
using songmaker::Track;
using testing::ProgramRun;
using testing::runProgram;

constexpr int Q = 480;

class SongprepWords : public testing::FreshGame {
  protected:
    testing::TempDir dir;
};

TEST_F(SongprepWords, KeepsTheWordsOnTheBandsTime) {
    // A stepwise tune on channel 4 with a syllable on each note, as karaoke files carry it, and a
    // band on channel 2 that strikes a chord with each tune note.
    const int tune[] = {50, 52, 54, 55, 57, 55, 54, 52, 50, 54, 57, 59, 57, 55, 54, 52};
    Track conductor;
    conductor.tempo(0, 500000);
    Track melody;
    melody.text(0, 0x03, "Melody");
    Track band;
    for (int i = 0; i < 16; ++i) {
        const int tick = 4 * Q + i * Q;
        melody.note(tick, Q - 10, 3, tune[i], 90);
        melody.lyric(tick, i == 0 ? "\\\\La" : i % 4 == 0 ? "/la" : " la");
        band.note(tick, Q - 10, 1, 43, 80);
    }
    const std::filesystem::path in =
        dir.write("song.mid", songmaker::writeSmf({conductor, melody, band}, Q, 0));
    const std::filesystem::path out = std::filesystem::path(dir.path()) / "ready.mid";
    ProgramRun run = runProgram(SONGPREP_PATH, {in.string(), out.string()}, dir);
    ASSERT_EQ(run.code, 0) << run.out << run.err;

    ASSERT_EQ(loadSong(out.c_str()), 1);
    std::vector<int32_t> bandTimes;
    for (const SongEvent* e = songEvents.head; e != nullptr; e = e->next) {
        if ((e->message[0] & 0xF0) == 0x90 && e->message[2] != 0 && !e->melody) {
            bandTimes.push_back(e->time);
        }
    }
    ASSERT_EQ(bandTimes.size(), 16u);
    ASSERT_EQ(songWords.syllables().size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(songWords.syllables()[i].time, bandTimes[i]) << "syllable " << i;
    }
    EXPECT_EQ(songWords.lines().size(), 4u);
}

}  // namespace
}  // namespace snowtone
