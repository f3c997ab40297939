#include "song/song_events.h"

#include <functional>
#include <memory>
#include <new>

namespace snowtone {

namespace {

// One stretch of nodes linked in order, first to last.
struct Stretch {
    SongEvent* first;
    SongEvent* last;
};

// Links the nodes of `earlier` and `later` into one stretch in time order; at equal times the
// nodes of `later` go first, and within each the order holds.
Stretch merge(Stretch earlier, Stretch later) {
    SongEvent* a = earlier.first;
    SongEvent* b = later.first;
    SongEvent start{};
    SongEvent* last = &start;
    // Without a branch: the tracks of a song interleave at random.
    while (a != nullptr && b != nullptr) {
        const bool fromLater = b->time <= a->time;
        SongEvent* taken = fromLater ? b : a;
        SongEvent* after = taken->next;
        last->next = taken;
        last = taken;
        a = fromLater ? a : after;
        b = fromLater ? after : b;
    }
    last->next = a != nullptr ? a : b;
    return {start.next, a != nullptr ? earlier.last : later.last};
}

}  // namespace

int SongEventList::insert(const uint8_t message[4], int32_t time, int32_t melody) {
    SongEvent* node = new (std::nothrow)
        SongEvent{{message[0], message[1], message[2], message[3]}, time, melody, nullptr};
    if (node == nullptr) {
        return 0;
    }
    ++loose_;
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

int SongEventList::insertAll(const TimedMessage* events, size_t count) {
    if (head != nullptr) {
        for (size_t i = 0; i < count; ++i) {
            if (!insert(events[i].message, events[i].time, events[i].melody)) {
                return 0;
            }
        }
        return 1;
    }
    clear();  // an empty list may still hold a block, if its fields were emptied from outside
    if (count == 0) {
        return 1;
    }

    // The nodes in the order of insertion: the first is the head whatever its time, and the
    // last is where insert() leaves the cursor.
    SongEvent* nodes = new (std::nothrow) SongEvent[count];
    if (nodes == nullptr) {
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        const TimedMessage& e = events[i];
        nodes[i] = {
            {e.message[0], e.message[1], e.message[2], e.message[3]}, e.time, e.melody, nullptr};
    }

    // Behind the head, insert() orders by time, and at equal times what a later stretch of
    // non-decreasing times brought goes in front of what an earlier one did, while within one
    // stretch the order of insertion holds: an event that starts a stretch goes in front of the
    // equal ones it meets, and each one after it in its stretch follows the one inserted just
    // before. So the stretches, each in order already, are merged pairwise, the later one first
    // on a tie: log2(stretches) passes.
    size_t stretches = 0;
    for (size_t i = 1; i < count; ++i) {
        stretches += i == 1 || nodes[i].time < nodes[i - 1].time ? 1 : 0;
    }
    std::unique_ptr<Stretch[]> pending(new (std::nothrow) Stretch[stretches]);
    if (stretches > 0 && pending == nullptr) {
        delete[] nodes;
        return 0;
    }
    size_t made = 0;
    for (size_t i = 1; i < count; ++i) {
        if (i == 1 || nodes[i].time < nodes[i - 1].time) {
            pending[made++] = {&nodes[i], &nodes[i]};
        } else {
            nodes[i - 1].next = &nodes[i];
            pending[made - 1].last = &nodes[i];
        }
    }
    while (stretches > 1) {
        size_t merged = 0;
        for (size_t i = 0; i + 1 < stretches; i += 2) {
            pending[merged++] = merge(pending[i], pending[i + 1]);
        }
        if (stretches % 2 != 0) {
            pending[merged++] = pending[stretches - 1];
        }
        stretches = merged;
    }

    block_ = nodes;
    blockSize_ = count;
    head = &nodes[0];
    head->next = count > 1 ? pending[0].first : nullptr;
    tail = count > 1 ? pending[0].last : head;
    cursor = &nodes[count - 1];
    return 1;
}

void SongEventList::clear() {
    // The walk is needed only for the nodes that insert() made one by one.
    const std::less<const SongEvent*> before;
    for (SongEvent* node = head; node != nullptr && loose_ > 0;) {
        SongEvent* next = node->next;
        if (before(node, block_) || !before(node, block_ + blockSize_)) {
            delete node;
            --loose_;
        }
        node = next;
    }
    delete[] block_;
    block_ = nullptr;
    blockSize_ = 0;
    loose_ = 0;
    tail = nullptr;
    head = nullptr;
    cursor = nullptr;
}

}  // namespace snowtone
