#include "song/song_events.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

namespace snowtone {
namespace {

using Timed = std::pair<int32_t, uint8_t>;  // time, a tag kept in the first data byte

void insertAll(SongEventList& list, const std::vector<Timed>& events) {
    for (const Timed& e : events) {
        const uint8_t message[4] = {0x90, e.second, 0x40, 0};
        ASSERT_EQ(list.insert(message, e.first, 1), 1);
    }
}

std::vector<uint8_t> tags(const SongEventList& list) {
    std::vector<uint8_t> out;
    for (const SongEvent* e = list.head; e != nullptr; e = e->next) {
        out.push_back(e->message[1]);
    }
    return out;
}

// Each case inserts in the order given; the list order follows from the search that starts at the
// node inserted last (or at the head for an earlier time), puts the new node in front of the
// first equal or later one it meets, and never moves the head.
TEST(SongEventList, InsertsInFrontOfTheFirstEqualOrLaterNodeSearchingFromTheLastInsert) {
    struct Case {
        const char* name;
        std::vector<Timed> inserted;
        std::vector<uint8_t> order;
        uint8_t cursorTag;
    };
    for (const Case& c : {
             Case{"one node", {{7, 1}}, {1}, 1},
             Case{"a second track's 0 goes in front of the first track's other 0",
                  {{0, 1}, {0, 2}, {10, 3}, {0, 4}},
                  {1, 4, 2, 3},
                  4},
             Case{"the head stays first although it is the latest",
                  {{480, 1}, {0, 2}, {100, 3}, {50, 4}},
                  {1, 2, 4, 3},
                  4},
             Case{"a time equal to the cursor's goes right after it",
                  {{0, 1}, {10, 2}, {20, 3}, {10, 4}, {10, 5}},
                  {1, 4, 5, 2, 3},
                  5},
         }) {
        SCOPED_TRACE(c.name);
        SongEventList list;
        insertAll(list, c.inserted);
        EXPECT_EQ(tags(list), c.order);
        ASSERT_NE(list.cursor, nullptr);
        EXPECT_EQ(list.cursor->message[1], c.cursorTag);
        ASSERT_NE(list.tail, nullptr);
        EXPECT_EQ(list.tail->message[1], c.order.back());
        EXPECT_EQ(list.tail->next, nullptr);
    }
}

TEST(SongEventList, ClearEmptiesTheListAndTheNextInsertStartsANewOne) {
    SongEventList list;
    list.clear();
    EXPECT_EQ(list.head, nullptr);
    insertAll(list, {{5, 1}, {9, 2}});
    list.clear();
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.cursor, nullptr);
    insertAll(list, {{3, 3}});
    EXPECT_EQ(tags(list), (std::vector<uint8_t>{3}));
    EXPECT_EQ(list.head, list.tail);
    EXPECT_EQ(list.head, list.cursor);
}

// One node's fields, and the whole list as it stands: the nodes in list order, and where the
// cursor and the tail are (as positions in that order).
struct Node {
    int32_t time;
    uint32_t message;
    int32_t melody;
    bool operator==(const Node&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Node& n) {
    return out << "{" << n.time << " " << std::hex << n.message << std::dec << " m" << n.melody
               << "}";
}

struct Snapshot {
    std::vector<Node> nodes;
    long cursorAt = -1;
    long tailAt = -1;
};

Snapshot snapshot(const SongEventList& list) {
    Snapshot out;
    for (const SongEvent* e = list.head; e != nullptr; e = e->next) {
        if (e == list.cursor) {
            out.cursorAt = static_cast<long>(out.nodes.size());
        }
        if (e == list.tail) {
            out.tailAt = static_cast<long>(out.nodes.size());
        }
        out.nodes.push_back(
            {e->time, packMessage(e->message) | uint32_t{e->message[3]} << 24, e->melody});
    }
    return out;
}

struct Event {
    uint8_t message[4];
    int32_t time;
    int32_t melody;
};

// Events as a reader hands them over: tracks of non-decreasing times, many of them equal, each
// track starting anywhere (often at 0, sometimes before the head or near the ends of the signed
// range); a tag in the message tells every event apart.
std::vector<Event> randomTracks(std::mt19937& random, int maxTracks = 40, int maxEvents = 30) {
    std::vector<Event> out;
    const int tracks = 1 + static_cast<int>(random() % maxTracks);
    for (int t = 0; t < tracks; ++t) {
        int32_t time = 0;
        switch (random() % 6) {
            case 0:
                time = static_cast<int32_t>(random() % 2000);
                break;
            case 1:
                time = -static_cast<int32_t>(random() % 50);
                break;
            case 2:
                time = INT32_MAX - static_cast<int32_t>(random() % 30);
                break;
            case 3:
                time = INT32_MIN + static_cast<int32_t>(random() % 30);
                break;
            default:
                break;
        }
        const int events = static_cast<int>(random() % maxEvents);
        for (int e = 0; e < events; ++e) {
            const uint32_t step = random() % 4 == 0 ? random() % 100 : 0;
            // A time that runs past the top of the range goes on from the bottom, as a track's
            // sum of delta times does.
            time = static_cast<int32_t>(static_cast<uint32_t>(time) + step);
            const size_t n = out.size();
            out.push_back({{static_cast<uint8_t>(0x80 | (n & 0x7F)), static_cast<uint8_t>(n >> 7),
                            static_cast<uint8_t>(n >> 14), 0},
                           time,
                           static_cast<int32_t>(n % 3 == 0)});
        }
    }
    return out;
}

void insertOneByOne(SongEventList& list, const std::vector<Event>& events) {
    for (const Event& e : events) {
        ASSERT_EQ(list.insert(e.message, e.time, e.melody), 1);
    }
}

void build(SongEventList& list, const std::vector<Event>& events) {
    SongEventBuilder builder;
    for (const Event& e : events) {
        ASSERT_TRUE(builder.add(e.message, e.time, e.melody));
    }
    ASSERT_EQ(builder.finish(list), 1);
}

void expectSameList(const SongEventList& got, const SongEventList& expected) {
    const Snapshot a = snapshot(got);
    const Snapshot b = snapshot(expected);
    ASSERT_EQ(a.nodes, b.nodes);
    EXPECT_EQ(a.cursorAt, b.cursorAt);
    EXPECT_EQ(a.tailAt, b.tailAt);
    if (got.tail != nullptr) {
        EXPECT_EQ(got.tail->next, nullptr);
    }
}

// The builder must leave exactly the list, cursor and tail that insert() leaves, event by event:
// songs of a few events up to ones of many blocks of nodes.
TEST(SongEventBuilder, BuildsWhatInsertingOneByOneBuilds) {
    std::mt19937 random(2024);
    for (int round = 0; round < 2000; ++round) {
        const bool big = round % 100 == 0;
        const std::vector<Event> events =
            big ? randomTracks(random, 100, 300) : randomTracks(random);
        SongEventList oneByOne;
        insertOneByOne(oneByOne, events);
        SongEventList built;
        build(built, events);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ", " << events.size() << " events");
        expectSameList(built, oneByOne);
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Into a list that holds nodes already, and inserting into a built one: the same as one by one,
// and clear() frees both kinds of node (the address sanitizer build checks that).
TEST(SongEventBuilder, BuiltAndSingleInsertsMixUnderTheSameRule) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const std::vector<Event> first = randomTracks(random);
        const std::vector<Event> second = randomTracks(random);
        const std::vector<Event> third = randomTracks(random);
        SongEventList oneByOne;
        insertOneByOne(oneByOne, first);
        insertOneByOne(oneByOne, second);
        insertOneByOne(oneByOne, third);
        SongEventList mixed;
        build(mixed, first);
        insertOneByOne(mixed, second);
        build(mixed, third);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        expectSameList(mixed, oneByOne);
        mixed.clear();
        EXPECT_EQ(mixed.head, nullptr);
        EXPECT_EQ(mixed.tail, nullptr);
        EXPECT_EQ(mixed.cursor, nullptr);
        // A cleared list is built afresh.
        build(mixed, first);
        SongEventList again;
        insertOneByOne(again, first);
        expectSameList(mixed, again);
        ASSERT_FALSE(HasFatalFailure());
    }
}

}  // namespace
}  // namespace snowtone
