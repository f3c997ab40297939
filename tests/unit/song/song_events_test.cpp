#include "song/song_events.h"

#include <gtest/gtest.h>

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
// node inserted last (or at the head for an earlier time) and never moves the head.
TEST(SongEventList, InsertsAfterTheLastNodeNotLaterSearchingFromTheLastInsert) {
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

}  // namespace
}  // namespace snowtone
