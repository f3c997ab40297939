/*
 * Keeps falling sprites in linked lists that own their nodes, and reports which lanes hold one at
 * a given height. New nodes go in at the head, so a walk along the links runs from newest to
 * oldest. Adding and removing take no lock themselves; the lane query does, and so does a
 * destructor that was given one.
 */
#include "playfield/sprite_list.h"

#include <algorithm>
#include <new>

namespace snowtone {

namespace {

bool samePosition(const Sprite* node, float x, float y) {
    // IEEE equality: 0.0 == -0.0, and a NaN matches nothing.
    return node->x == x && node->y == y;
}

}  // namespace

SpriteList::~SpriteList() {
    if (exitLock_ != nullptr) {
        std::lock_guard<std::mutex> hold(*exitLock_);
        clear();
    } else {
        clear();
    }
}

Sprite* SpriteList::add(float x, float y, int32_t width, int32_t height, float vx, float vy) {
    Sprite* node = new (std::nothrow) Sprite{x, y, width, height, vx, vy, head};
    if (node == nullptr) {
        return nullptr;
    }
    // Only the first node into an empty list becomes the tail; later ones go in ahead of it.
    if (tail == nullptr) {
        tail = node;
    }
    head = node;
    cursor = node;
    return node;
}

int32_t SpriteList::removeAt(float x, float y, int32_t, int32_t, float, float) {
    return removeEach([x, y](const Sprite& node) { return samePosition(&node, x, y); });
}

void SpriteList::clear() {
    Sprite* node = head;
    while (node != nullptr) {
        // The link is read before the delete, as the node is gone afterwards.
        Sprite* next = node->next;
        delete node;
        node = next;
    }
    head = nullptr;
    cursor = nullptr;
    tail = nullptr;
}

uint32_t lanesOccupied(float top, float bottom) {
    const HeightRange range{top, bottom};
    uint32_t lanes = 0;
    lanesOccupied(&range, &lanes, 1);
    return lanes;
}

void lanesOccupied(const HeightRange* ranges, uint32_t* lanes, size_t count) {
    std::fill(lanes, lanes + count, 0u);
    std::lock_guard<std::mutex> hold(spriteLock);
    for (const SpriteList* list : {&elves, &presents}) {
        // Walked by the links alone: the cursor belongs to the frame step.
        for (const Sprite* s = list->head; s != nullptr; s = s->next) {
            // The range test must come first: it keeps the cast defined and the shift below 32,
            // and turns away NaN. An x of 96 gives lane 3 and passes; 100 also gives 3, but 32 * 3
            // is not 100.
            const bool onALane =
                s->x >= 0.0f && s->x < 32.0f * 32 &&
                s->x == 32.0f * static_cast<float>(static_cast<int32_t>(s->x) / 32);
            if (!onALane) {
                continue;
            }
            for (size_t i = 0; i < count; ++i) {
                if (ranges[i].top <= s->y && s->y <= ranges[i].bottom) {
                    lanes[i] |= uint32_t{1} << (static_cast<int32_t>(s->x) / 32);
                }
            }
        }
    }
}

}  // namespace snowtone
