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

struct SongEventBlock;
struct SongEventStretch;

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

    // Frees every node and leaves the list empty.
    void clear();

    SongEvent* cursor = nullptr;  // last inserted while filling; next to play while playing
    SongEvent* head = nullptr;
    SongEvent* tail = nullptr;

  private:
    friend class SongEventBuilder;
    SongEventBlock* blocks_ = nullptr;  // nodes that a SongEventBuilder made, a block at a time
    size_t loose_ = 0;                  // nodes that insert() made, each on its own
};

// Builds a whole list at once, in time near-linear in its events however their times
// interleave; insert() walks from the head for every event earlier than the one before it,
// which makes a song of many tracks cost about events x tracks. The nodes are made a block at a
// time, and the list takes the blocks over.
class SongEventBuilder {
  public:
    SongEventBuilder() = default;
    ~SongEventBuilder() { reset(); }
    SongEventBuilder(const SongEventBuilder&) = delete;
    SongEventBuilder& operator=(const SongEventBuilder&) = delete;

    // One more event, in the order insert() would take it. False when no memory was left.
    bool add(const uint8_t message[4], int32_t time, int32_t melody) {
        if (free_ == freeEnd_ && !newBlock()) {
            return false;
        }
        SongEvent* node = free_;
        *node = {{message[0], message[1], message[2], message[3]}, time, melody, nullptr};
        // Behind the head, which is the first event whatever its time, a stretch of
        // non-decreasing times is linked as it comes: each event follows the one before.
        if (last_ == nullptr) {
            first_ = node;
        } else if (last_ == first_ || time < last_->time) {
            if (!newStretch(node)) {
                return false;
            }
        } else {
            last_->next = node;
        }
        ++free_;
        last_ = node;
        return true;
    }

    // Puts the events added into `list`. Into an empty list: exactly the nodes, order, cursor
    // and tail that insert() would leave, event by event, with nothing more to allocate; into a
    // list that holds nodes already: through insert(), one by one. The builder is empty
    // afterwards. Returns 1, or 0 when insert() found no memory left.
    int finish(SongEventList& list);

  private:
    void reset();
    bool newBlock();
    bool newStretch(SongEvent* first);

    SongEventBlock* blocks_ = nullptr;  // oldest first
    SongEventBlock* lastBlock_ = nullptr;
    SongEvent* free_ = nullptr;  // the unused nodes of the last block
    SongEvent* freeEnd_ = nullptr;
    SongEvent* first_ = nullptr;             // the head to be
    SongEvent* last_ = nullptr;              // the event added last
    SongEventStretch* stretches_ = nullptr;  // the runs of non-decreasing times after the head
    size_t stretchCount_ = 0;
    size_t stretchCapacity_ = 0;
};

extern SongEventList songEvents;

// The value the MIDI output takes for a short message.
inline uint32_t packMessage(const uint8_t message[4]) {
    return uint32_t{message[0]} | uint32_t{message[1]} << 8 | uint32_t{message[2]} << 16;
}

}  // namespace snowtone
