// Writing a format 1 file as its events come, track by track, each track in time order: a
// million events cost the bytes they are written as, with no copy of them to sort.
#pragma once

#include <cstdint>
#include <string>

#include "tools/songprep/tracks.h"

namespace snowtone::songprep {

class SmfWriter {
  public:
    SmfWriter(size_t tracks, int division, size_t sizeHint);

    void beginTrack();
    // 0 with `error` when `tick` comes later after the event before (or the track's start) than
    // a file's delta can hold.
    int event(int64_t tick, EventBytes bytes, std::string& error);
    // End of Track at `endTick` or at the last event, whichever is later, but never further from
    // the last event than a delta holds.
    void endTrack(int64_t endTick);

    Bytes take() { return std::move(out_); }

  private:
    Bytes out_;
    size_t trackAt_ = 0;
    int64_t now_ = 0;
};

}  // namespace snowtone::songprep
