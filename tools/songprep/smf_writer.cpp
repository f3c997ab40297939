#include "tools/songprep/smf_writer.h"

#include <algorithm>

namespace snowtone::songprep {
namespace {

// A delta between two events has at most 28 bits in a file.
constexpr int64_t LONGEST_DELTA = 0x0FFFFFFF;

void put(Bytes& out, uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

}  // namespace

SmfWriter::SmfWriter(size_t tracks, int division, size_t sizeHint) {
    out_.reserve(sizeHint);
    out_.insert(out_.end(), {'M', 'T', 'h', 'd'});
    put(out_, 6, 4);
    put(out_, 1, 2);
    put(out_, static_cast<uint32_t>(tracks), 2);
    put(out_, static_cast<uint32_t>(division), 2);
}

void SmfWriter::beginTrack() {
    out_.insert(out_.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
    trackAt_ = out_.size();
    now_ = 0;
}

int SmfWriter::event(int64_t tick, EventBytes bytes, std::string& error) {
    if (tick - now_ > LONGEST_DELTA) {
        error = "too long for the file: " + std::to_string(tick - now_) +
                " ticks between two events of a track, past the " + std::to_string(LONGEST_DELTA) +
                " a file holds";
        return 0;
    }
    songmaker::appendVariableLength(out_, static_cast<uint32_t>(tick - now_));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    now_ = tick;
    return 1;
}

void SmfWriter::endTrack(int64_t endTick) {
    // A short track of a long song ends as late as a delta reaches: where it ends matters to no
    // player, a delta past 28 bits would make the file unreadable.
    songmaker::appendVariableLength(
        out_, static_cast<uint32_t>(std::min(std::max(endTick, now_) - now_, LONGEST_DELTA)));
    out_.insert(out_.end(), {0xFF, 0x2F, 0x00});
    const uint32_t length = static_cast<uint32_t>(out_.size() - trackAt_);
    for (int i = 0; i < 4; ++i) {
        out_[trackAt_ - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
}

}  // namespace snowtone::songprep
