// The falling sprites: two singly linked lists, newest node at the head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace snowtone {

struct Sprite {
    float x;  // left edge, field pixels
    float y;  // top edge, grows downward, negative above the field
    int32_t width;
    int32_t height;
    float vx;  // pixels per second
    float vy;
    Sprite* next;
};

class SpriteList {
  public:
    // `exitLock`, when given, is taken by the destructor's clear at program exit.
    explicit SpriteList(std::mutex* exitLock = nullptr) : exitLock_(exitLock) {}
    ~SpriteList();
    SpriteList(const SpriteList&) = delete;
    SpriteList& operator=(const SpriteList&) = delete;

    // A new node at the head (and at the cursor); null when no memory was left.
    Sprite* add(float x, float y, int32_t width, int32_t height, float vx, float vy);
    // Frees every node whose position equals (x, y) exactly; the other four values take no part.
    // Leaves the cursor at the head. Returns how many went.
    int32_t removeAt(float x, float y, int32_t width, int32_t height, float vx, float vy);
    void clear();
    // Frees, in one walk, every node for which `remove(node)` says true; the others keep their
    // order. Leaves the cursor at the head. Returns how many went.
    template <typename Remove>
    int32_t removeEach(Remove remove);

    Sprite* head = nullptr;    // newest
    Sprite* cursor = nullptr;  // iteration position, moved by the frame step
    Sprite* tail = nullptr;    // oldest

  private:
    std::mutex* exitLock_;
};

template <typename Remove>
int32_t SpriteList::removeEach(Remove remove) {
    int32_t count = 0;
    Sprite* before = nullptr;
    Sprite* node = head;
    while (node != nullptr) {
        Sprite* next = node->next;
        if (remove(static_cast<const Sprite&>(*node))) {
            (before == nullptr ? head : before->next) = next;
            if (node == tail) {
                tail = before;
            }
            delete node;
            ++count;
        } else {
            before = node;
        }
        node = next;
    }
    cursor = head;
    return count;
}

// Defined in this order, so that program exit destroys presents before elves, and the lock last.
extern std::mutex spriteLock;
extern SpriteList elves;
extern SpriteList presents;

// The lanes where a sprite of either list stands with its top edge between `top` and `bottom`
// (field pixels, both included), as bits: bit x / 32 for a sprite at x. Takes spriteLock for the
// walk, so any thread may ask; sprites off the lanes are left out.
uint32_t lanesOccupied(float top, float bottom);

// The same for several ranges in one walk under one hold of spriteLock, so that all of them see
// the field at one moment: `lanes[i]` for `ranges[i]`.
struct HeightRange {
    float top;
    float bottom;
};
void lanesOccupied(const HeightRange* ranges, uint32_t* lanes, size_t count);

}  // namespace snowtone
