#include "song/song_events.h"

#include <new>

namespace snowtone {

int SongEventList::insert(const uint8_t message[4], int32_t time, int32_t melody) {
    SongEvent* node = new (std::nothrow)
        SongEvent{{message[0], message[1], message[2], message[3]}, time, melody, nullptr};
    if (node == nullptr) {
        return 0;
    }
    if (head == nullptr) {
        head = node;
        tail = node;
        cursor = node;
        return 1;
    }
    // The cursor can only be null here if the list was played through and not cleared since.
    SongEvent* at = cursor == nullptr || time < cursor->time ? head : cursor;
    while (at->next != nullptr && at->next->time < time) {
        at = at->next;
    }
    if (at->next == nullptr) {
        tail->next = node;
        tail = node;
    } else {
        node->next = at->next;
        at->next = node;
    }
    cursor = node;
    return 1;
}

void SongEventList::clear() {
    SongEvent* node = head;
    while (node != nullptr) {
        SongEvent* next = node->next;
        delete node;
        node = next;
    }
    tail = nullptr;
    head = nullptr;
    cursor = nullptr;
}

}  // namespace snowtone
