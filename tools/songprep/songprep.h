// songprep's work: finds the tune of a MIDI file, puts it on the first channel in the lanes'
// octaves, ahead of the band by the lead the game needs, and leaves the band as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/songmaker/game_clock.h"
#include "tools/songprep/tracks.h"

namespace snowtone::songprep {

struct Note {
    int start = 0;
    int end = 0;
    uint8_t pitch = 0;
    uint8_t velocity = 0;
    uint32_t on = 0;   // the note-on's index in its track
    uint32_t off = 0;  // the note-off's index, or UINT32_MAX when the track ends first
};

// The notes of one channel in one track, and how much they are like a sung tune.
struct Line {
    int track = 0;    // counted from 0
    int channel = 0;  // counted from 0
    std::string name;
    bool named = false;       // named like a tune
    std::vector<Note> notes;  // all of them, by start
    std::vector<Note> tune;   // the top note of each chord, held notes under a higher one left out
    size_t tuneNotes = 0;     // how many (kept when the notes are not)
    int chords = 0;           // onsets of more than one note
    double alone = 0;         // share of onsets with no other note of the line sounding
    double steps = 0;         // share of moves between tune notes of a step or a repeat
    int span = 0;             // semitones between the tenth and ninetieth percentile
    int medianPitch = 0;
    double plays = 0;  // share of the song's stretches of a few seconds in which the tune plays
    double score = 0;
};

struct Options {
    int track = 0;    // 1-based; 0: found by itself
    int channel = 0;  // 1 to 16; 0: found by itself
    bool keepTuneAudible = false;
    // Every tune note drops a sprite, however short; else the notes too short to steer to are
    // merged into the sprite before them.
    bool keepEveryNote = false;
    // Channel 1 already carries a melody written ahead of the band by the game's lead (a song
    // made for the game, or made ready before): if that is the tune, it keeps its place and pitch.
    bool writtenForTheGame = false;
};

// The game's clock of the file as read: its first advance and its tempo events.
struct Timing {
    int firstTicksPerPeriod = 25;
    std::vector<songmaker::ClockChange> tempi;
    int periodMs = 25;
};

struct Prepared {
    songmaker::Bytes file;
    Line tune;
    std::string why;                 // why this line is the tune
    std::vector<Line> runnersUp;     // the next candidates, best first
    int octaves = 0;                 // moved by this many octaves (up +, down -)
    int folded = 0;                  // notes moved by single octaves more to fit the lanes
    int lowest = 0, highest = 0;     // written, after the move
    int movedTo = -1;                // channel 1's own part moved to this channel (from 0); -1
    bool alreadyForTheGame = false;  // the tune kept its place and pitch
    int leadPeriods = 0;             // the lead in timer periods
    int leadInTicks = 0;             // added before the band
    int leadInMs = 0;
    int merged = 0;              // tune notes merged into the sprite before them
    double keptShare = 1;        // of the tune's length, the share of notes with a sprite
    double rateBefore = 1;       // of the sprites, the share a singer with the band catches,
    double rateAfter = 1;        //   with every note a sprite and with the merged ones merged
    int shortNotes = 0;          // tune notes shorter than a reading
    std::vector<int> shortBars;  // where they are (1-based bars of the file)
};

// 1 with `out` made; 0 with `error` (one line) when the file has no tune to take.
// `readingMs` is the time the game needs for one reading of the voice.
int prepare(const SmfFile& in, const Timing& timing, const Options& options, int readingMs,
            Prepared& out, std::string& error);

// "track 3 ("Flute"), channel 4"
std::string lineName(const Line& line);

// "score 98: 100% one note at a time, 93% steps, most within 9 semitones, 42 notes"
std::string traits(const Line& line);

}  // namespace snowtone::songprep
