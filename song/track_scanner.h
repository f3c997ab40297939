// Reads a Standard MIDI File chunk by chunk and event by event, by the rules the game reads its
// songs with: the game's loader builds the song from it, and the tools read files with it, so
// that a tool sees exactly what the game plays. Everything it knows lives in the scanner object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace snowtone {

// One event of a track chunk, whole: running status undone, its time summed from the deltas.
struct ScannedEvent {
    // Absolute ticks, summed in 32 bits without overflow traps; the game reads them as signed.
    uint32_t time = 0;
    // The status byte | the first data byte << 8 | the second << 16, as the MIDI output takes a
    // short message. Status 0x80 to 0xEF: a channel message (the second data byte 0 for one-byte
    // messages); 0xFF: a meta event, its type the first data byte; 0xF0 to 0xFE: a system event.
    uint32_t message = 0;
    // A meta or system event's own bytes (after its type and length); valid until the next track
    // chunk begins. Set Tempo, SMPTE Offset and Time Signature are taken at their fixed sizes of
    // 3, 5 and 4 bytes whatever their length byte says, as the game takes them.
    const uint8_t* data = nullptr;
    uint32_t length = 0;

    uint8_t status() const { return static_cast<uint8_t>(message); }
    uint8_t data1() const { return static_cast<uint8_t>(message >> 8); }
    uint8_t data2() const { return static_cast<uint8_t>(message >> 16); }
};

// What the header chunk says.
struct ScannedHeader {
    uint8_t format = 0;     // the low byte of the format field
    bool timecode = false;  // the division counts frames, not quarter notes
    uint8_t division[2] = {0, 0};
};

// What a step of the scan found.
enum class ScanStep {
    Header,      // a header chunk: header() holds it
    TrackStart,  // a track chunk begins: event().time is the track's time at its start
    Event,       // an event of the track chunk: event()
    TrackEnd,    // the track chunk is over: event().time is the track's time at its end
    End,         // the file is over; a file cut short ends where it is cut
    // The file is not a song the game plays; the scan is over.
    ShortHeader,  // a header chunk shorter than 6 bytes
    NotOneSong,   // format 2 or above (header().format says which)
    OutOfMemory,  // a track chunk's buffer could not be had
};

// The rules, in brief. Only the third byte of a chunk id tells the chunks apart ('h' a header,
// 'r' a track); anything else is crossed four bytes at a time. Chunk lengths have 24 significant
// bits. No byte at or past the end of a track chunk, or of the file, is looked at: an event cut
// short ends the chunk and is not given. Format 0 times run on from chunk to chunk; format 1
// times start again with each track. A meta or system status is kept as the running status too.
class TrackScanner {
  public:
    TrackScanner();
    ~TrackScanner();
    TrackScanner(const TrackScanner&) = delete;
    TrackScanner& operator=(const TrackScanner&) = delete;

    // Starts a scan of the file: 1 when it is open and can be read; 0 when it cannot (a folder,
    // say) or when the scanner's buffer cannot be had.
    int open(const char* path);

    // The next step; after End or a refusal, End for good.
    ScanStep next() { return inTrack_ && nextEvent() ? ScanStep::Event : nextStep(); }

    const ScannedHeader& header() const { return header_; }
    const ScannedEvent& event() const { return event_; }

  private:
    ScanStep nextStep();
    ScanStep nextChunk();
    ScanStep readHeader();
    ScanStep readTrack();
    bool nextEvent();  // false when the chunk has no more

    // The file, read through a buffer of the scanner's own.
    bool read(uint8_t* out, size_t count);
    bool skipInFile(size_t count);
    const uint8_t* nextInFile(size_t count, size_t& got, uint8_t* room);

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferPos_ = 0;
    size_t bufferEnd_ = 0;
    std::unique_ptr<uint8_t[]> chunk_;  // a track chunk longer than the buffer
    size_t chunkCapacity_ = 0;

    bool done_ = false;
    ScannedHeader header_;
    ScannedEvent event_;
    uint32_t time_ = 0;

    bool inTrack_ = false;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    uint8_t running_ = 0;
    bool ended_ = false;
};

}  // namespace snowtone
