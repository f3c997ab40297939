#include "song/song_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/fresh_game.h"
#include "tests/unit/song/song_fixtures.h"

namespace snowtone {
namespace {

class SongFiles : public testing::FreshGame {
  protected:
    void SetUp() override {
        FreshGame::SetUp();
        fake::setExecutablePath(dir.path() + "/snowtone");
        buildExePath(state.songPattern, "*.mid", "");
    }

    void addFile(const std::string& name) { dir.write(name, ""); }

    // The song names that `count` Starts choose, or "-" for a Start that found none.
    std::vector<std::string> choose(int count) {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            if (selectNextSong()) {
                std::string path = state.songPath;
                EXPECT_EQ(path.rfind(dir.path() + "/", 0), 0u) << path;
                names.push_back(path.substr(dir.path().size() + 1));
            } else {
                names.push_back("-");
            }
        }
        return names;
    }

    testing::TempDir dir;
};

TEST_F(SongFiles, ThePatternIsTheProgramsFolderAndStarMid) {
    EXPECT_EQ(std::string(state.songPattern), dir.path() + "/*.mid");
}

TEST_F(SongFiles, WithoutASongEveryStartSaysSo) {
    addFile("readme.txt");
    addFile("song.midi");
    std::vector<int> pausedDuringBox;
    fake::onErrorBox([&](const char*) { pausedDuringBox.push_back(state.paused.load()); });
    EXPECT_EQ(choose(2), (std::vector<std::string>{"-", "-"}));
    EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Unable to load midi files.",
                                                            "Unable to load midi files."}));
    EXPECT_EQ(pausedDuringBox, (std::vector<int>{1, 1}));
    EXPECT_EQ(state.paused.load(), 0);
    EXPECT_EQ(state.songSearch, nullptr);
}

TEST_F(SongFiles, OneSongIsChosenAtEveryStart) {
    addFile("Only.MID");
    EXPECT_EQ(choose(3), (std::vector<std::string>{"Only.MID", "Only.MID", "Only.MID"}));
    EXPECT_TRUE(fake::errorBoxes().empty());
}

TEST_F(SongFiles, ThreeSongsTakeTurnsWhateverTheCaseOfTheirNames) {
    addFile("a.MID");
    addFile("b.mid");
    addFile("c.Mid");
    addFile("d.mid.txt");
    EXPECT_EQ(choose(7), (std::vector<std::string>{"a.MID", "b.mid", "c.Mid", "a.MID", "b.mid",
                                                   "c.Mid", "a.MID"}));
    EXPECT_TRUE(fake::errorBoxes().empty());
}

TEST_F(SongFiles, ASongAddedDuringASearchComesWhenTheSearchStartsOver) {
    addFile("b.mid");
    addFile("c.mid");
    EXPECT_EQ(choose(1), (std::vector<std::string>{"b.mid"}));
    addFile("a.mid");
    EXPECT_EQ(choose(4), (std::vector<std::string>{"c.mid", "a.mid", "b.mid", "c.mid"}));
}

TEST_F(SongFiles, SongsRemovedSinceTheLastStartAreToldAtTheNextSearch) {
    addFile("a.mid");
    EXPECT_EQ(choose(1), (std::vector<std::string>{"a.mid"}));
    std::filesystem::remove(dir.path() + "/a.mid");
    EXPECT_EQ(choose(1), (std::vector<std::string>{"-"}));
    EXPECT_EQ(fake::errorBoxes().size(), 1u);
}

TEST(BuildExePath, JoinsTheProgramsFolderThePrefixAndTheName) {
    struct Case {
        const char* executable;
        const char* name;
        const char* prefix;
        const char* expected;
    };
    for (const Case& c :
         {Case{"/opt/snowtone/snowtone", "carol.mid", "", "/opt/snowtone/carol.mid"},
          Case{"/opt/snowtone/snowtone", "mid", "*.", "/opt/snowtone/*.mid"},
          Case{"snowtone", "*.mid", "", "snowtone/*.mid"},  // no folder in it
          Case{"/snowtone", "*.mid", "", "/*.mid"}}) {
        SCOPED_TRACE(c.executable);
        testing::freshGame();
        fake::setExecutablePath(c.executable);
        char out[PATH_BUFFER_SIZE];
        EXPECT_EQ(buildExePath(out, c.name, c.prefix), 1);
        EXPECT_STREQ(out, c.expected);
    }
    testing::freshGame();
}

TEST(BuildExePath, CutsALongPathAfter259Characters) {
    testing::freshGame();
    std::string folder = "/" + std::string(240, 'f');
    fake::setExecutablePath(folder + "/snowtone");
    std::string name(40, 'n');
    char out[PATH_BUFFER_SIZE + 8];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(buildExePath(out, name.c_str(), ""), 0);
    EXPECT_EQ(std::string(out), (folder + "/" + name).substr(0, 259));
    EXPECT_EQ(out[260], 'x');  // nothing written past the buffer
    testing::freshGame();
}

}  // namespace
}  // namespace snowtone
