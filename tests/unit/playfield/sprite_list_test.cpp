/*
 * Exercises a singly linked sprite list that grows at its head, and the lane query that reads two
 * such lists. The tests for removal build a list with fill, take nodes out by position or by
 * predicate, then read the survivors back through positions, which also checks that head, tail and
 * the links agree. Since each add goes in front, expected results run in the reverse of the order
 * of insertion. Other tests cover clearing, destruction with a caller's mutex, and the release of
 * the lock after a walk.
 */
#include "playfield/sprite_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tests/support/fresh_game.h"

namespace snowtone {
namespace {

using Position = std::pair<float, float>;

// The positions from head to tail, checking the links on the way.
std::vector<Position> positions(const SpriteList& list) {
    std::vector<Position> out;
    const Sprite* last = nullptr;
    // The walk ends only at a null next, so last holds the final node reached, or stays null for
    // an empty list. That lets the tail check below cover both cases.
    for (const Sprite* s = list.head; s != nullptr; s = s->next) {
        out.emplace_back(s->x, s->y);
        last = s;
    }
    EXPECT_EQ(list.tail, last) << "tail is not the last node";
    EXPECT_EQ(list.head == nullptr, list.tail == nullptr);
    return out;
}

// Adds in this order, so the last one given ends up at the head.
void fill(SpriteList& list, const std::vector<Position>& oldestFirst) {
    // A failed ASSERT returns from fill alone, not from the test that called it; that test goes on
    // with a shorter list. The macro also requires this function to return void.
    for (auto [x, y] : oldestFirst) {
        ASSERT_NE(list.add(x, y, 64, 64, 0, 150), nullptr);
    }
}

TEST(SpriteList, AddPutsTheNewNodeAtHeadAndCursor) {
    SpriteList list;
    Sprite* first = list.add(32, -64, 64, 64, 0, 150);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(list.head, first);
    EXPECT_EQ(list.cursor, first);
    EXPECT_EQ(list.tail, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->x, 32.0f);
    EXPECT_EQ(first->y, -64.0f);
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(first->height, 64);
    EXPECT_EQ(first->vx, 0.0f);
    EXPECT_EQ(first->vy, 150.0f);

    // Size and speed differ from the first node's, and the old node must now hang behind the new
    // one while tail stays where it was.
    Sprite* second = list.add(64, -64, 32, 16, 1, 2);
    EXPECT_EQ(list.head, second);
    EXPECT_EQ(list.cursor, second);
    EXPECT_EQ(list.tail, first);
    EXPECT_EQ(second->next, first);
}

// One removal scenario: build from oldestFirst, remove at the position, then compare the count and
// the survivors. The two vectors run in opposite directions, so adding 1, 2, 3 and removing 1
// leaves {3, 2}.
struct RemoveCase {
    const char* name;
    std::vector<Position> oldestFirst;
    Position at;
    int removed;
    std::vector<Position> left;  // head to tail
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RemoveCase. Failures then show the case name.
void PrintTo(const RemoveCase& c, std::ostream* os) {
    *os << c.name;
}

class SpriteListRemove : public ::testing::TestWithParam<RemoveCase> {};

// HeadAndThird shows why the links need care: adding 4, 9, 2, 9 gives 9, 2, 9, 4 from the head.
// Removing (9, 9) must move head to 2 and then link 2 straight to 4, with tail still on 4.
TEST_P(SpriteListRemove, RemovesEveryMatchAndKeepsTheLinks) {
    const RemoveCase& c = GetParam();
    SpriteList list;
    fill(list, c.oldestFirst);
    EXPECT_EQ(list.removeAt(c.at.first, c.at.second, 64, 64, 0, 150), c.removed);
    EXPECT_EQ(positions(list), c.left);
    // Holds for an emptied list too, where both must be null; a cursor left on a removed node
    // would dangle.
    EXPECT_EQ(list.cursor, list.head);
    if (list.tail != nullptr) {
        EXPECT_EQ(list.tail->next, nullptr);
    }
}

// Nodes are named by x; the list head is the last one added.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteListRemove,
    ::testing::Values(
        RemoveCase{"EmptyList", {}, {0, 0}, 0, {}},
        RemoveCase{"NoMatch", {{1, 0}, {2, 0}}, {3, 0}, 0, {{2, 0}, {1, 0}}},
        RemoveCase{"AllMatch", {{1, 5}, {1, 5}, {1, 5}}, {1, 5}, 3, {}},
        RemoveCase{"OnlyTheTail", {{1, 0}, {2, 0}, {3, 0}}, {1, 0}, 1, {{3, 0}, {2, 0}}},
        RemoveCase{"OnlyTheHead", {{1, 0}, {2, 0}}, {2, 0}, 1, {{1, 0}}},
        // Four nodes: the first (head) and the third match.
        RemoveCase{"HeadAndThird", {{4, 0}, {9, 9}, {2, 0}, {9, 9}}, {9, 9}, 2, {{2, 0}, {4, 0}}},
        RemoveCase{
            "MatchesNeedBothCoordinates", {{1, 2}, {2, 1}, {1, 1}}, {1, 1}, 1, {{2, 1}, {1, 2}}},
        RemoveCase{"NegativeZeroEqualsZero", {{0.0f, 3}, {5, 3}}, {-0.0f, 3}, 1, {{5, 3}}},
        RemoveCase{"TailRunAtTheEnd", {{7, 7}, {7, 7}, {1, 1}}, {7, 7}, 2, {{1, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpriteList, OnlyThePositionTakesPartInTheMatch) {
    SpriteList list;
    list.add(10, 20, 64, 64, 0, 150);
    list.add(10, 20, 8, 4, -3, 7);
    list.add(11, 20, 64, 64, 0, 150);
    // The size and speed passed here belong to no node, yet both sprites at (10, 20) go, including
    // the one that differs from the other in size and speed.
    EXPECT_EQ(list.removeAt(10, 20, 1, 1, 99, 99), 2);
    EXPECT_EQ(positions(list), (std::vector<Position>{{11, 20}}));
}

TEST(SpriteList, NaNMatchesNothing) {
    SpriteList list;
    list.add(NAN, 0, 64, 64, 0, 150);
    // NaN compares unequal even to itself, so the node survives a request made with the very value
    // it holds.
    EXPECT_EQ(list.removeAt(NAN, 0, 64, 64, 0, 150), 0);
    EXPECT_NE(list.head, nullptr);
}

TEST(SpriteList, ClearEmptiesAndTheListStartsOverLikeANewOne) {
    SpriteList list;
    // Clearing a list that never held a node must be harmless.
    list.clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.tail, nullptr);

    fill(list, {{1, 1}, {2, 2}, {3, 3}});
    list.clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.cursor, nullptr);
    EXPECT_EQ(list.tail, nullptr);

    // With tail reset by clear, the first add afterwards has to set head and tail alike, as in a
    // new list.
    Sprite* again = list.add(5, 5, 64, 64, 0, 150);
    EXPECT_EQ(list.head, again);
    EXPECT_EQ(list.tail, again);
    EXPECT_EQ(again->next, nullptr);
}

TEST(SpriteList, DestructionFreesTheNodesAndLeavesItsLockFree) {
    std::mutex lock;
    {
        // The inner scope makes the destructor run before the lock is tried, and declaring the
        // mutex outside keeps it alive for as long as the list uses it.
        SpriteList list(&lock);
        fill(list, {{1, 1}, {2, 2}});
    }  // the sanitizer build reports the nodes if they were not freed
    EXPECT_TRUE(lock.try_lock()) << "the lock was left held";
    lock.unlock();
}

TEST(SpriteList, RemoveEachFreesWhatItIsToldInOneWalk) {
    struct Case {
        const char* name;
        std::vector<float> xsOldestFirst;
        std::vector<float> removed;  // the x values that go
        std::vector<float> headToTailAfter;
    };
    // Columns are the name, the x values in order of adding, those to remove, and the rest from
    // head to tail. For "every other", the list reads 5, 4, 3, 2, 1; dropping 1, 3 and 5 leaves 4,
    // 2.
    const Case cases[] = {
        {"empty", {}, {1}, {}},
        {"none", {1, 2, 3}, {}, {3, 2, 1}},
        {"all", {1, 2, 3}, {1, 2, 3}, {}},
        {"head", {1, 2, 3}, {3}, {2, 1}},
        {"tail", {1, 2, 3}, {1}, {3, 2}},
        {"middle", {1, 2, 3}, {2}, {3, 1}},
        {"head and tail", {1, 2, 3, 4}, {1, 4}, {3, 2}},
        {"every other", {1, 2, 3, 4, 5}, {1, 3, 5}, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpriteList list;
        std::vector<Position> oldestFirst;
        for (float x : c.xsOldestFirst) {
            oldestFirst.emplace_back(x, 0.0f);
        }
        fill(list, oldestFirst);
        int asked = 0;
        // The predicate returns true for a node that is to go. It counts its calls, so a walk that
        // skips a neighbour after a removal, or asks about a node twice, shows up in the total.
        const int32_t gone = list.removeEach([&](const Sprite& s) {
            ++asked;
            return std::find(c.removed.begin(), c.removed.end(), s.x) != c.removed.end();
        });
        EXPECT_EQ(asked, static_cast<int>(c.xsOldestFirst.size()));  // each node once
        std::vector<Position> want;
        for (float x : c.headToTailAfter) {
            want.emplace_back(x, 0.0f);
        }
        EXPECT_EQ(positions(list), want);
        // The return value is the number of nodes removed: for "head and tail", 4 - 2 = 2.
        EXPECT_EQ(gone, static_cast<int32_t>(c.xsOldestFirst.size() - c.headToTailAfter.size()));
        EXPECT_EQ(list.cursor, list.head);
        // The list goes on working after it.
        ASSERT_NE(list.add(9, 9, 64, 64, 0, 150), nullptr);
        EXPECT_EQ(list.head->x, 9);
    }
}

class LanesOccupied : public testing::FreshGame {};

// The lanes of both lists' sprites whose top lies between the two heights, ends included; a
// sprite off every lane counts for none, and the walk leaves the lists as they were.
TEST_F(LanesOccupied, TellsWhereSpritesStandBetweenTwoHeights) {
    // A lane is x / 32 when that is a whole number from 0 to 31, and it sets the bit of that
    // number: 480 gives bit 15, 576 gives bit 18. So 33.5 lies between lanes, while -32 and 1024
    // (lane 32) fall outside the mask.
    elves.add(32, 100, 64, 64, 0, 150);
    elves.add(480, 250, 64, 64, 0, 150);     // the top end
    presents.add(576, 376, 64, 64, 0, 150);  // the bottom end
    presents.add(64, 249, 64, 64, 0, 150);   // above
    elves.add(96, 377, 64, 64, 0, 150);      // below
    presents.add(33.5f, 300, 64, 64, 0, 150);
    elves.add(-32, 300, 64, 64, 0, 150);
    elves.add(1024, 300, 64, 64, 0, 150);
    elves.add(0, 300, 64, 64, 0, 150);
    // Taken after the last add, so the check further down notices a query that walks by moving the
    // list's own cursor.
    Sprite* const cursor = elves.cursor;
    EXPECT_EQ(lanesOccupied(250, 376), (1u << 15) | (1u << 18) | (1u << 0));
    EXPECT_EQ(lanesOccupied(90, 110), 1u << 1);
    EXPECT_EQ(lanesOccupied(500, 600), 0u);
    // Several ranges in one walk, overlapping or not, each as if asked alone.
    const HeightRange ranges[3] = {{250, 376}, {90, 110}, {90, 300}};
    // Starts with bits 0 to 2 set so that leftovers would show: the second range expects bit 1
    // alone, which fails if results are merged into the old contents instead of replacing them.
    uint32_t lanes[3] = {7, 7, 7};
    lanesOccupied(ranges, lanes, 3);
    EXPECT_EQ(lanes[0], (1u << 15) | (1u << 18) | (1u << 0));
    EXPECT_EQ(lanes[1], 1u << 1);
    // From 90 to 300 takes in y = 100, 249, 250 and 300, hence lanes 1, 2, 15 and 0; the sprite in
    // lane 18 stands at 376 and stays out.
    EXPECT_EQ(lanes[2], (1u << 1) | (1u << 15) | (1u << 2) | (1u << 0));
    EXPECT_EQ(elves.cursor, cursor);
    EXPECT_TRUE(spriteLock.try_lock()) << "the lock was left held";
    spriteLock.unlock();
}

}  // namespace
}  // namespace snowtone
