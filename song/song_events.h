// The loaded song: one time-ordered singly linked list of timed MIDI short messages.
#pragma once

#include <cstdint>

namespace snowtone {

// Status 0xFF with data byte 0x51 marks a tempo event; its second data byte is the new
// ticksPerPeriod. The list holds no other message with status 0xFF.
constexpr uint8_t TEMPO_STATUS = 0xFF;
constexpr uint8_t TEMPO_TYPE = 0x51;

struct SongEvent {
    uint8_t message[4];  // status, data1, data2, 0
    int32_t time;        // absolute song ticks
    int32_t melody;      // 1 on the first MIDI channel
    SongEvent* next;
};

class SongEventList {
  public:
    SongEventList() = default;
    ~SongEventList() { clear(); }
    SongEventList(const SongEventList&) = delete;
    SongEventList& operator=(const SongEventList&) = delete;

    // Links a new node in after the last node not later than `time`, searching from the node
    // inserted last (or from the head when `time` is earlier than it). Returns 1, or 0 when no
    // memory was left (the list is then unchanged).
    int insert(const uint8_t message[4], int32_t time, int32_t melody);
    void clear();

    SongEvent* cursor = nullptr;  // last inserted while filling; next to play while playing
    SongEvent* head = nullptr;
    SongEvent* tail = nullptr;
};

extern SongEventList songEvents;

// The value the MIDI output takes for a short message.
inline uint32_t packMessage(const uint8_t message[4]) {
    return uint32_t{message[0]} | uint32_t{message[1]} << 8 | uint32_t{message[2]} << 16;
}

}  // namespace snowtone
