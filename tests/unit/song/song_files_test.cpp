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
        buildProgramFolder(state.songFolder);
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

TEST_F(SongFiles, TheSongsAreLookedForInTheProgramsFolder) {
    EXPECT_EQ(std::string(state.songFolder), dir.path());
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

// Whatever order the system lists a folder in (the fake lists it backwards), the songs come in the
// byte order of their names, and only regular files named *.mid in any case count.
TEST_F(SongFiles, SongsComeInTheByteOrderOfTheirNamesAndOnlyRegularFilesCount) {
    for (const char* name : {"b.mid", "a.mid", "A.MID", "Z.mid", "_.mid", "\xC3\xA9.mid", "c.Mid",
                             ".mid", "x.midi", "mid", "notes.txt"}) {
        addFile(name);
    }
    std::filesystem::create_directory(dir.path() + "/d.mid");
    EXPECT_EQ(choose(9), (std::vector<std::string>{".mid", "A.MID", "Z.mid", "_.mid", "a.mid",
                                                   "b.mid", "c.Mid", "\xC3\xA9.mid", ".mid"}));
    EXPECT_TRUE(fake::errorBoxes().empty());
}

// A song whose path would not fit is no song: it is neither cut nor taken for another.
TEST_F(SongFiles, ASongWhosePathDoesNotFitIsLeftOut) {
    const std::string room(PATH_BUFFER_SIZE - 2 - dir.path().size() - 4, 'n');
    addFile(room + ".mid");   // exactly fits: 259 characters
    addFile(room + "n.mid");  // one too many
    EXPECT_EQ(choose(2), (std::vector<std::string>{room + ".mid", room + ".mid"}));
}

// A program deeper than a path buffer: its folder is not known, so no Start finds a song, rather
// than one in an ancestor folder that the cut path would name.
TEST(SongFolder, AProgramWhosePathDoesNotFitFindsNoSong) {
    testing::freshGame();
    testing::TempDir top;
    top.write("ancestor.mid", "");
    std::string deep = top.path();
    while (deep.size() < PATH_BUFFER_SIZE) {
        deep += "/" + std::string(40, 'd');
    }
    fake::setExecutablePath(deep + "/snowtone");
    EXPECT_EQ(buildProgramFolder(state.songFolder), 0);
    EXPECT_STREQ(state.songFolder, "");
    EXPECT_EQ(selectNextSong(), 0);
    EXPECT_EQ(fake::errorBoxes(), (std::vector<std::string>{"Unable to load midi files."}));
    testing::freshGame();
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
