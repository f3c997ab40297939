#include "song/song_events.h"

#include <algorithm>
#include <functional>
#include <new>

namespace snowtone {

struct SongEventBlock {
    SongEventBlock* next;
    size_t size;
    SongEvent* nodes;
};

// A run of nodes linked in order already, first to last.
struct SongEventStretch {
    SongEvent* first;
    SongEvent* last;
};

namespace {

// A block holds at first this many nodes, each next one twice as many up to the largest size.
constexpr size_t FIRST_BLOCK_NODES = 1024;
constexpr size_t LARGEST_BLOCK_NODES = 1 << 22;

// Links the nodes of `earlier` and `later` into one stretch in time order; at equal times the
// nodes of `later` go first, and within each the order holds.
SongEventStretch merge(SongEventStretch earlier, SongEventStretch later) {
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

void freeBlocks(SongEventBlock* block) {
    while (block != nullptr) {
        SongEventBlock* next = block->next;
        delete[] block->nodes;
        delete block;
        block = next;
    }
}

bool inBlocks(const SongEvent* node, const SongEventBlock* block) {
    const std::less<const SongEvent*> before;
    for (; block != nullptr; block = block->next) {
        if (!before(node, block->nodes) && before(node, block->nodes + block->size)) {
            return true;
        }
    }
    return false;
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

void SongEventList::clear() {
    // Only the nodes that insert() made are freed one by one.
    for (SongEvent* node = head; node != nullptr && loose_ > 0;) {
        SongEvent* next = node->next;
        if (!inBlocks(node, blocks_)) {
            delete node;
            --loose_;
        }
        node = next;
    }
    freeBlocks(blocks_);
    blocks_ = nullptr;
    loose_ = 0;
    tail = nullptr;
    head = nullptr;
    cursor = nullptr;
}

bool SongEventBuilder::newBlock() {
    size_t size = lastBlock_ == nullptr ? FIRST_BLOCK_NODES
                                        : std::min(2 * lastBlock_->size, LARGEST_BLOCK_NODES);
    SongEventBlock* block = new (std::nothrow) SongEventBlock{nullptr, size, nullptr};
    if (block == nullptr) {
        return false;
    }
    block->nodes = new (std::nothrow) SongEvent[size];
    if (block->nodes == nullptr) {
        delete block;
        return false;
    }
    (lastBlock_ == nullptr ? blocks_ : lastBlock_->next) = block;
    lastBlock_ = block;
    free_ = block->nodes;
    freeEnd_ = block->nodes + size;
    return true;
}

bool SongEventBuilder::newStretch(SongEvent* first) {
    if (stretchCount_ == stretchCapacity_) {
        size_t capacity = std::max<size_t>(64, 2 * stretchCapacity_);
        SongEventStretch* grown = new (std::nothrow) SongEventStretch[capacity];
        if (grown == nullptr) {
            return false;
        }
        std::copy(stretches_, stretches_ + stretchCount_, grown);
        delete[] stretches_;
        stretches_ = grown;
        stretchCapacity_ = capacity;
    }
    // The stretch before ends with the event added last.
    if (stretchCount_ > 0) {
        stretches_[stretchCount_ - 1].last = last_;
    }
    stretches_[stretchCount_++] = {first, first};
    return true;
}

int SongEventBuilder::finish(SongEventList& list) {
    if (list.head != nullptr) {
        for (SongEventBlock* block = blocks_; block != nullptr; block = block->next) {
            const SongEvent* end = block == lastBlock_ ? free_ : block->nodes + block->size;
            for (const SongEvent* e = block->nodes; e != end; ++e) {
                if (!list.insert(e->message, e->time, e->melody)) {
                    reset();
                    return 0;
                }
            }
        }
        reset();
        return 1;
    }
    list.clear();  // an empty list may still hold blocks, if its fields were emptied from outside
    if (first_ == nullptr) {
        reset();
        return 1;
    }

    // insert() orders the nodes behind the head by time; at equal times, what a later stretch
    // brought goes in front of what an earlier one did, since the event that starts a stretch
    // goes in front of the equal ones it meets and the rest of its stretch follows it. So the
    // stretches are merged pairwise, the later one first on a tie: log2(stretches) passes.
    size_t stretches = stretchCount_;
    if (stretches > 0) {
        stretches_[stretches - 1].last = last_;
    }
    while (stretches > 1) {
        size_t merged = 0;
        for (size_t i = 0; i + 1 < stretches; i += 2) {
            stretches_[merged++] = merge(stretches_[i], stretches_[i + 1]);
        }
        if (stretches % 2 != 0) {
            stretches_[merged++] = stretches_[stretches - 1];
        }
        stretches = merged;
    }
    first_->next = stretches > 0 ? stretches_[0].first : nullptr;
    list.head = first_;
    list.tail = stretches > 0 ? stretches_[0].last : first_;
    list.cursor = last_;
    list.blocks_ = blocks_;
    blocks_ = nullptr;
    reset();
    return 1;
}

void SongEventBuilder::reset() {
    freeBlocks(blocks_);
    blocks_ = nullptr;
    lastBlock_ = nullptr;
    free_ = nullptr;
    freeEnd_ = nullptr;
    first_ = nullptr;
    last_ = nullptr;
    delete[] stretches_;
    stretches_ = nullptr;
    stretchCount_ = 0;
    stretchCapacity_ = 0;
}

}  // namespace snowtone
