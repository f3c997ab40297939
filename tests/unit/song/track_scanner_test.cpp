// The track scanner gives every event of a file as the game reads it, the meta and system
// events the game passes over included, with their bytes.
#include "song/track_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/song/song_fixtures.h"

namespace snowtone {
namespace {

using testing::Bytes;
using testing::concat;
using testing::END_OF_TRACK;
using testing::quarterHeader;
using testing::track;

// Every step of a scan as one line: "event 96 ff 05 'la'", "track end 96", ...
std::vector<std::string> scanLines(const std::string& path) {
    std::vector<std::string> lines;
    TrackScanner scan;
    // A failed open comes back as a line like any other result, so a test compares it the same way
    // as a scan.
    if (!scan.open(path.c_str())) {
        return {"cannot open"};
    }
    // The loop has no condition of its own: the four closing steps return from inside the switch,
    // and the others break out to the push_back below it.
    for (;;) {
        // The event is looked at only after next(), since each step's time and bytes belong to the
        // step just taken.
        const ScanStep step = scan.next();
        const ScannedEvent& e = scan.event();
        // Longer text is cut to 63 characters without an error, so a case with a long payload
        // needs a larger buffer.
        char text[64];
        // There is no default: a new step needs a case that fills the text or returns, or an unset
        // buffer would be pushed.
        switch (step) {
            case ScanStep::Header:
                // The division is printed as its two raw bytes, high byte first: 480 ticks show as
                // 01 e0.
                std::snprintf(text, sizeof text, "header format %d division %02x %02x",
                              scan.header().format, scan.header().division[0],
                              scan.header().division[1]);
                break;
            case ScanStep::TrackStart:
                std::snprintf(text, sizeof text, "track start %u", e.time);
                break;
            case ScanStep::TrackEnd:
                std::snprintf(text, sizeof text, "track end %u", e.time);
                break;
            case ScanStep::Event:
                // A message with one data byte shows 00 as its second, as in "event 48 c1 05 00"
                // for a program change.
                std::snprintf(text, sizeof text, "event %u %02x %02x %02x", e.time, e.status(),
                              e.data1(), e.data2());
                // Meta and system events replace the line just made. A meta event shows its type,
                // a system exclusive 00 in that place. The payload is copied by its length, as it
                // has no closing zero, but %s stops at a zero byte, so payloads here hold none.
                if (e.status() >= 0xF0) {
                    std::snprintf(text, sizeof text, "event %u %02x %02x '%s'", e.time, e.status(),
                                  e.status() == 0xFF ? e.data1() : 0,
                                  std::string(e.data, e.data + e.length).c_str());
                }
                break;
            case ScanStep::End:
                lines.push_back("end");
                return lines;
            case ScanStep::ShortHeader:
                lines.push_back("short header");
                return lines;
            // The format can still be read from the header after the refusal, and no header line
            // comes before this one.
            case ScanStep::NotOneSong:
                lines.push_back("format " + std::to_string(scan.header().format));
                return lines;
            case ScanStep::OutOfMemory:
                lines.push_back("out of memory");
                return lines;
        }
        lines.push_back(text);
    }
}

// Expected times are running sums of the deltas. In the first case 0x10 gives 16, 0x20 more gives
// 48, then 8 and 4 give 56 and 60, where the track ends. In the format 0 case the second chunk
// starts at 48, so its delta of 16 lands on 64; under format 1 the same delta lands on 16.
TEST(TrackScanner, GivesEveryEventWithItsBytesAndEachTracksTimes) {
    const struct {
        const char* name;
        Bytes file;
        std::vector<std::string> lines;
    } cases[] = {
        {"text, lyrics and system exclusive, with running status undone",
         concat(
             {quarterHeader(1, 1, 480), track(concat({{0x00, 0xFF, 0x01, 0x04, 'i', 'n', 't', 'r'},
                                                      {0x10, 0x90, 60, 100},
                                                      {0x00, 0xFF, 0x05, 0x02, 'l', 'a'},
                                                      {0x20, 0xF0, 0x03, 'a', 'b', 'c'},
                                                      {0x00, 0xC1, 5},
                                                      {0x08, 6},
                                                      {0x00, 0x91, 62, 0},
                                                      {0x04, 63, 1},
                                                      END_OF_TRACK}))}),
         {"header format 1 division 01 e0", "track start 0", "event 0 ff 01 'intr'",
          "event 16 90 3c 64", "event 16 ff 05 'la'", "event 48 f0 00 'abc'", "event 48 c1 05 00",
          "event 56 c1 06 00", "event 56 91 3e 00", "event 60 91 3f 01", "track end 60", "end"}},
        {"fixed sizes whatever the length byte says; a meta status runs on",
         concat(
             {quarterHeader(1, 1, 96), track(concat({{0x00, 0xFF, 0x51, 0x07, 1, 2, 3},
                                                     {0x00, 0xFF, 0x58, 0x00, 'a', 'b', 'c', 'd'},
                                                     {0x00, 0x06, 0x01, 'x'},
                                                     END_OF_TRACK}))}),
         {"header format 1 division 00 60", "track start 0", "event 0 ff 51 '\x01\x02\x03'",
          "event 0 ff 58 'abcd'", "event 0 ff 06 'x'", "track end 0", "end"}},
        {"format 0 times run on into the next chunk; format 1 times start again",
         concat({quarterHeader(0, 2, 96), track({0x30, 0x90, 60, 1, 0x00, 0xFF, 0x2F, 0x00}),
                 track({0x10, 0x80, 60, 0}), quarterHeader(1, 1, 96), track({0x10, 0x80, 61, 0})}),
         {"header format 0 division 00 60", "track start 0", "event 48 90 3c 01", "track end 48",
          "track start 48", "event 64 80 3c 00", "track end 64", "header format 1 division 00 60",
          "track start 0", "event 16 80 3d 00", "track end 16", "end"}},
        {"an event cut by the chunk's end is not given",
         concat({quarterHeader(1, 1, 96), track({0x00, 0xFF, 0x05, 0x05, 'a', 'b'}),
                 track({0x00, 0x90, 60})}),
         {"header format 1 division 00 60", "track start 0", "track end 0", "track start 0",
          "track end 0", "end"}},
        {"a short header",
         concat({testing::chunkStart("MThd", 5), {0, 1, 0, 1, 0}}),
         {"short header"}},
        {"format 2", concat({quarterHeader(2, 1, 96), track(END_OF_TRACK)}), {"format 2"}},
    };
    testing::TempDir dir;
    // Every case reuses one file name, so each is written and scanned before the next takes its
    // place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanLines(dir.write("song.mid", c.file)), c.lines);
    }
    // The folder itself stands for a path that exists but cannot be opened as a song; no step is
    // taken on it.
    EXPECT_EQ(scanLines(dir.path()), std::vector<std::string>{"cannot open"});
}

}  // namespace
}  // namespace snowtone
