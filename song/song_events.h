// The loaded song: one time-ordered singly linked list of timed MIDI short messages.
#pragma once

#include <cstddef>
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

// One event on its way into the list: what insert() takes.
struct TimedMessage {
    uint8_t message[4];
    int32_t time;
    int32_t melody;
};

class SongEventList {
  public:
    SongEventList() = default;
    ~SongEventList() { clear(); }
    SongEventList(const SongEventList&) = delete;
    SongEventList& operator=(const SongEventList&) = delete;

    // Links a new node in after the node where the search starts and in front of the first node
    // after that one whose time is equal or later (at the end when there is none). The search
    // starts at the node inserted last, or at the head when `time` is earlier than that node's.
    // So a new event goes in front of the equal ones it meets, the events of one track keep
    // their order at equal times (each starts from the one before), and an event earlier than
    // the head goes right after it: the head never moves. Returns 1, or 0 when no memory was
    // left (the list is then unchanged).
    int insert(const uint8_t message[4], int32_t time, int32_t melody);

    // Into an empty list: the list that insert() would build from `events` one by one in this
    // order, with the cursor on the last of them, but in time near-linear in `count` however
    // the times interleave (insert() walks from the head for every event earlier than the one
    // before, which makes a song of many tracks quadratic), and with the nodes in one block.
    // Into a list that holds nodes already it inserts them one by one. Returns 1, or 0 when no
    // memory was left (an empty list is then left empty).
    int insertAll(const TimedMessage* events, size_t count);

    // Frees every node and leaves the list empty.
    void clear();

    SongEvent* cursor = nullptr;  // last inserted while filling; next to play while playing
    SongEvent* head = nullptr;
    SongEvent* tail = nullptr;

  private:
    SongEvent* block_ = nullptr;  // the nodes of insertAll(), allocated together
    size_t blockSize_ = 0;
    size_t loose_ = 0;  // nodes of insert(), each allocated on its own
};

extern SongEventList songEvents;

// The value the MIDI output takes for a short message.
inline uint32_t packMessage(const uint8_t message[4]) {
    return uint32_t{message[0]} | uint32_t{message[1]} << 8 | uint32_t{message[2]} << 16;
}

}  // namespace snowtone
