// Turns a written song into the tracks of a Standard MIDI File.
#pragma once

#include <string>
#include <vector>

#include "rules/game_rules.h"
#include "tools/songmaker/smf.h"
#include "tools/songmaker/song.h"

namespace snowtone::songmaker {

// The MIDI channels (counted from 0) of the parts.
constexpr int MELODY_CHANNEL = 0;
constexpr int BASS_CHANNEL = 1;
constexpr int PAD_CHANNEL = 2;
constexpr int COMP_CHANNEL = 3;
constexpr int COUNTER_CHANNEL = 4;
constexpr int DRUM_CHANNEL = 9;

// The notes that the game's note table puts on a lane.
constexpr int LOWEST_MELODY_NOTE = FIRST_LANE_NOTE;
constexpr int HIGHEST_MELODY_NOTE = LAST_LANE_NOTE;

struct Summary {
    int melodyNotes = 0;
    int lowestNote = 0;  // written, as in the file
    int highestNote = 0;
    int bars = 0;
    int lengthMs = 0;  // when the game plays the last event
    int lyricLines = 0;
};

// The Set Tempo value that the game's 25 ms clock turns into exactly `bpm` / 5 ticks per period
// at 480 ticks per quarter: the largest one that is not rounded down to one tick fewer.
uint32_t tempoForGame(int bpm);

// The file's bytes. 1 on success; 0 with `error` when the song is written wrong (a bar too long,
// a melody note off the keyboard, overlapping tune notes, an unknown section or chord, words
// that do not fit their tune).
//
// The words go on a track of their own as lyric events (Track::lyric), each at the time its
// note is sung: on the band's time, not the tune's, which is written ahead of it.
int arrange(const Song& song, Bytes& file, Summary& summary, std::string& error);

}  // namespace snowtone::songmaker
