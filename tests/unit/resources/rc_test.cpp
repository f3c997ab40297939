// The Windows resources as the MinGW-w64 resource compiler makes them from snowtone.rc: every
// resource with its number and language, and each one's content, read back from the .res file.
// The C++ tables of the other backends must say the same as these.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "app/resource_ids.h"
#include "resources/embedded.h"
#include "tests/unit/resources/readers.h"

namespace snowtone::testing {
namespace {

// The fixture loads the .res file afresh for each test and splits it into records; a test picks
// one by type and number and decodes its bytes by hand. Where the fields vary in length, an offset
// `p` moves past each one as it is read, so a field of the wrong size also upsets those after it,
// and a final comparison with the data's size catches leftovers. The text, menu and accelerator
// tests then hold the tables in `resources` to the same values. The icon and bitmap tests compare
// with the art files in this directory instead.
const std::string ART = SNOWTONE_ART_DIR;

// Windows' own numbers for its resource types, spelled out because no Windows header is included
// here. The enum is unscoped, so they convert to int in find() and in the pairs below.
enum : int {
    RT_ICON = 3,
    RT_BITMAP = 2,
    RT_MENU = 4,
    RT_DIALOG = 5,
    RT_STRING = 6,
    RT_ACCELERATOR = 9,
    RT_GROUP_ICON = 14,
};
// The low ten bits are the primary language, 9 for English, and the bits above them the
// sublanguage, 1 for the United States: 1 << 10 | 9.
constexpr uint32_t ENGLISH_US = 0x0409;

// A dialog control's class: one of the system's by number, or by its name in any case (as the
// resource compiler may write it); 0 for any other. `at` moves past it.
uint32_t systemClass(const Bytes& d, size_t& at) {
    // The word 0xFFFF says that a number follows instead of a name. Both words are skipped first,
    // so the number then lies at `at` - 2.
    if (le16(d, at) == 0xFFFF) {
        at += 4;
        return le16(d, at - 2);
    }
    std::string name = utf16At(d, at);
    for (char& c : name) {
        // tolower is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // These are the numbers Windows gives the two classes, so a control compares equal whichever
    // way its class was written.
    return name == "button" ? 0x80 : name == "static" ? 0x82 : 0;
}

// Holds the parsed records for one test. A fatal failure in SetUp keeps the test body from
// running, so the bodies can count on `all` having records.
class CompiledResources : public ::testing::Test {
  protected:
    void SetUp() override {
        Bytes res = loadFile(SNOWTONE_RES_FILE);
        ASSERT_FALSE(res.empty()) << "no " << SNOWTONE_RES_FILE
                                  << " (is x86_64-w64-mingw32-windres installed?)";
        all = readRes(res);
        ASSERT_FALSE(all.empty());
    }
    // Gives the first record with this type and number, whatever its language, or nullptr. The
    // pointer leads into `all`, so it holds only while that vector is left unchanged.
    const Resource* find(int type, int name) const {
        for (const Resource& r : all) {
            if (r.type == type && r.name == name) {
                return &r;
            }
        }
        return nullptr;
    }
    std::vector<Resource> all;
};

TEST_F(CompiledResources, AreTheGamesResourcesAllInUsEnglish) {
    // Single icon images are left out: they get their numbers from the resource compiler, and the
    // icon group test follows them through their groups.
    std::set<std::pair<int, int>> want = {
        {RT_STRING, IDS_TITLE / 16 + 1},  // strings 96 to 111 share one block
        {RT_MENU, IDR_MAIN},
        {RT_ACCELERATOR, IDR_MAIN},
        {RT_DIALOG, IDD_ABOUT},
        {RT_GROUP_ICON, IDI_APP},
        {RT_GROUP_ICON, IDI_APP_SMALL},
        {RT_BITMAP, IDB_SACK},
        {RT_BITMAP, IDB_ELF},
        {RT_BITMAP, IDB_KEYBOARD},
        {RT_BITMAP, IDB_PRESENT},
    };
    std::set<std::pair<int, int>> got;
    for (const Resource& r : all) {
        EXPECT_EQ(r.language, ENGLISH_US) << "type " << r.type.id << ", name " << r.name.id;
        ASSERT_GE(r.name.id, 0) << "resources go by number";
        if (r.type.id != RT_ICON) {
            // insert() reports whether the pair was new. Without that check a resource present
            // twice would vanish in the set and the comparison below would still pass.
            EXPECT_TRUE(got.insert({r.type.id, r.name.id}).second);
        }
    }
    EXPECT_EQ(got, want);
}

TEST_F(CompiledResources, StringTableHoldsTitleAndClassName) {
    const Resource* block = find(RT_STRING, IDS_TITLE / 16 + 1);
    ASSERT_NE(block, nullptr);
    // Only one block is read below, so both strings must lie in it.
    ASSERT_EQ(IDS_TITLE / 16, IDS_CLASS_NAME / 16);
    // Sixteen counted UTF-16 strings, the first being number 96.
    std::map<int, std::string> strings;
    size_t p = 0;
    for (int k = 0; k < 16; ++k) {
        // Each string is a length in UTF-16 units and then the units, with no terminator. A number
        // without a string still takes its place as a length of 0.
        uint32_t n = le16(block->data, p);
        p += 2;
        std::string s;
        for (uint32_t i = 0; i < n; ++i, p += 2) {
            s += static_cast<char>(le16(block->data, p));
        }
        if (n > 0) {
            // Dividing and multiplying by 16 rounds down to the block's first number, so slot k
            // belongs to string 96 + k.
            strings[IDS_TITLE / 16 * 16 + k] = s;
        }
    }
    EXPECT_EQ(strings,
              (std::map<int, std::string>{{IDS_TITLE, "Snowtone"}, {IDS_CLASS_NAME, "SNOWTONE"}}));
    EXPECT_STREQ(resources::findString(IDS_TITLE), "Snowtone");
    EXPECT_STREQ(resources::findString(IDS_CLASS_NAME), "SNOWTONE");
    EXPECT_EQ(resources::findString(IDD_ABOUT + 1), nullptr);
}

TEST_F(CompiledResources, MenuHasFileAndHelpWithEveryItemEnabled) {
    const Resource* menu = find(RT_MENU, IDR_MAIN);
    ASSERT_NE(menu, nullptr);
    const Bytes& m = menu->data;
    EXPECT_EQ(le16(m, 0), 0u);  // a plain menu template
    EXPECT_EQ(le16(m, 2), 0u);
    constexpr uint32_t MF_POPUP = 0x10, MF_END = 0x80;
    // One menu command together with the title of its pop-up, which flattens the two-level menu
    // into a list that can be compared at once.
    struct Item {
        std::string popup, text;
        int command;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items;
    size_t p = 4;
    // MF_END marks the last entry of its own level: on a pop-up it ends the bar, on an item it
    // ends that pop-up's list. The test on `p` stops the loop if the mark never comes.
    for (bool lastPopup = false; !lastPopup && p < m.size();) {
        uint32_t flags = le16(m, p);
        p += 2;
        EXPECT_EQ(flags & ~(MF_POPUP | MF_END), 0u) << "no greyed, disabled or checked pop-up";
        // Fatal, because a pop-up has its text right after the flags while an item has a command
        // number in between; taking one for the other would misread all that follows.
        ASSERT_TRUE(flags & MF_POPUP) << "the bar holds pop-ups only";
        lastPopup = flags & MF_END;
        std::string popup = utf16At(m, p);
        for (bool lastItem = false; !lastItem && p < m.size();) {
            uint32_t itemFlags = le16(m, p);
            EXPECT_EQ(itemFlags & ~MF_END, 0u) << "a plain, enabled item";
            lastItem = itemFlags & MF_END;
            // The number is read and `p` moved on before the push_back below, where utf16At starts
            // at the text and moves `p` past it.
            int command = static_cast<int>(le16(m, p + 2));
            p += 4;
            items.push_back({popup, utf16At(m, p), command});
        }
    }
    EXPECT_EQ(p, m.size());
    std::vector<Item> want = {{"&File", "&Start", CMD_START},
                              {"&File", "E&xit", CMD_EXIT},
                              {"&Help", "&About ...", CMD_ABOUT}};
    EXPECT_EQ(items, want);
    ASSERT_EQ(std::size(resources::mainMenu), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const resources::MenuItem& shared = resources::mainMenu[i];
        EXPECT_EQ((Item{shared.popup, shared.text, shared.command}), want[i]);
    }
}

// Both keys are characters as typed (no virtual-key flag) with Alt, and both give About.
TEST_F(CompiledResources, AcceleratorsAreAltQuestionMarkAndAltSlash) {
    const Resource* table = find(RT_ACCELERATOR, IDR_MAIN);
    ASSERT_NE(table, nullptr);
    // Two entries of 8 bytes: flags, key, command and a padding word.
    ASSERT_EQ(table->data.size(), 16u);
    constexpr uint32_t FALT = 0x10, LAST = 0x80;
    const char keys[] = {'?', '/'};
    for (size_t i = 0; i < 2; ++i) {
        size_t e = 8 * i;
        // Only the second and last entry carries the end mark.
        EXPECT_EQ(le16(table->data, e), FALT | (i == 1 ? LAST : 0)) << "entry " << i;
        EXPECT_EQ(le16(table->data, e + 2), static_cast<uint32_t>(keys[i]));
        EXPECT_EQ(le16(table->data, e + 4), static_cast<uint32_t>(CMD_ABOUT));
        EXPECT_EQ(resources::mainAccelerators[i].key, keys[i]);
        EXPECT_EQ(resources::mainAccelerators[i].alt, 1);
        EXPECT_EQ(resources::mainAccelerators[i].command, CMD_ABOUT);
    }
    EXPECT_EQ(std::size(resources::mainAccelerators), 2u);
}

TEST_F(CompiledResources, AboutBoxIsTheExtendedDialogWithItsSevenControls) {
    const Resource* dialog = find(RT_DIALOG, IDD_ABOUT);
    ASSERT_NE(dialog, nullptr);
    const Bytes& d = dialog->data;
    constexpr uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_CAPTION = 0x00C00000,
                       WS_SYSMENU = 0x00080000, WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000,
                       DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, SS_ICON = 0x3, SS_NOPREFIX = 0x80,
                       BS_DEFPUSHBUTTON = 0x1;
    // Up to offset 28 all fields have fixed places, since menu and class are each a single zero
    // word here. The title at 30 varies in length, so `p` takes over from there.
    EXPECT_EQ(le16(d, 0), 1u);  // extended template
    EXPECT_EQ(le16(d, 2), 0xFFFFu);
    EXPECT_EQ(le32(d, 8), 0u);  // no extended style
    EXPECT_EQ(le32(d, 12), DS_SETFONT | DS_MODALFRAME | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(le16(d, 16), 7u);
    EXPECT_EQ(le16(d, 18), 22u);
    EXPECT_EQ(le16(d, 20), 17u);
    EXPECT_EQ(le16(d, 22), 230u);
    EXPECT_EQ(le16(d, 24), 75u);
    EXPECT_EQ(le16(d, 26), 0u);  // no menu
    EXPECT_EQ(le16(d, 28), 0u);  // the standard dialog class
    size_t p = 30;
    EXPECT_EQ(utf16At(d, p), "About");
    // The font fields are present only because the style has DS_SETFONT; without it the controls
    // would follow the title directly.
    EXPECT_EQ(le16(d, p), 8u);      // points
    EXPECT_EQ(le16(d, p + 2), 0u);  // default weight
    EXPECT_EQ(d[p + 4], 0);         // not italic
    EXPECT_EQ(d[p + 5], 0);         // character set 0
    p += 6;
    EXPECT_EQ(utf16At(d, p), "System");

    constexpr uint32_t STATIC = 0x82, BUTTON = 0x80;
    // What one control's record should hold. The table is in the order of the template, and the
    // loop below depends on that.
    struct Control {
        int id;
        uint32_t cls;
        std::string text;  // empty for the icon, which names IDI_APP instead
        uint32_t style;
        int x, y, cx, cy;
    };
    const Control want[] = {
        {2, STATIC, "", WS_CHILD | WS_VISIBLE | SS_ICON, 14, 9, 20, 20},
        {-1, STATIC, "Snowtone Version 1.0", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX, 49, 10,
         119, 8},
        {-1, STATIC, TEXT_ABOUT_CREDITS_1, WS_CHILD | WS_VISIBLE | WS_GROUP, 49, 20, 119, 8},
        {1, BUTTON, "OK", WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON, 195, 6,
         30, 11},
        {-1, STATIC, TEXT_ABOUT_CREDITS_2, WS_CHILD | WS_VISIBLE | WS_GROUP, 49, 31, 119, 8},
        // How to keep the band out of the microphone, where the game cannot take it out.
        {-1, STATIC, "Sing with headphones on, or", WS_CHILD | WS_VISIBLE | WS_GROUP, 49, 47, 170,
         8},
        {-1, STATIC, "keep speakers away from the mic.", WS_CHILD | WS_VISIBLE | WS_GROUP, 49, 57,
         170, 8},
    };
    for (const Control& c : want) {
        SCOPED_TRACE("control " + std::to_string(&c - want));
        // Each control's record starts on a multiple of 4 from the start of the data: an offset of
        // 61 moves up to 64, and 64 stays.
        p = (p + 3) & ~size_t{3};
        EXPECT_EQ(le32(d, p), 0u);      // help id
        EXPECT_EQ(le32(d, p + 4), 0u);  // extended style
        EXPECT_EQ(le32(d, p + 8), c.style);
        // Positions and sizes are signed 16-bit values, so they pass through int16_t to keep a
        // negative one negative.
        EXPECT_EQ(static_cast<int16_t>(le16(d, p + 12)), c.x);
        EXPECT_EQ(static_cast<int16_t>(le16(d, p + 14)), c.y);
        EXPECT_EQ(static_cast<int16_t>(le16(d, p + 16)), c.cx);
        EXPECT_EQ(static_cast<int16_t>(le16(d, p + 18)), c.cy);
        // The extended template stores the id in 32 bits, so the -1 of the plain text lines is
        // read as a signed value.
        EXPECT_EQ(sle32(d, p + 20), c.id);
        // Three 4-byte fields, four 2-byte ones and the 4-byte id make 24 bytes; the class comes
        // next.
        p += 24;
        EXPECT_EQ(systemClass(d, p), c.cls);
        if (c.text.empty()) {
            // In place of text the icon control has 0xFFFF and then the number of the icon to
            // show.
            EXPECT_EQ(le16(d, p), 0xFFFFu);
            EXPECT_EQ(le16(d, p + 2), static_cast<uint32_t>(IDI_APP));
            p += 4;
        } else {
            EXPECT_EQ(utf16At(d, p), c.text);
        }
        EXPECT_EQ(le16(d, p), 0u);  // no creation data
        p += 2;
    }
    EXPECT_EQ(p, d.size());

    // Our own credits, short enough for their 119 dialog units, and the same lines elsewhere.
    for (const char* credits : {TEXT_ABOUT_CREDITS_1, TEXT_ABOUT_CREDITS_2}) {
        EXPECT_GT(std::string(credits).size(), 0u);
        // A horizontal dialog unit is a quarter of the font's average character width, so 119
        // units hold about 30 characters.
        EXPECT_LE(std::string(credits).size(), 30u) << credits;
    }
    EXPECT_STREQ(resources::aboutCaption, "About");
    EXPECT_STREQ(resources::aboutLines[0], "Snowtone Version 1.0");
    EXPECT_STREQ(resources::aboutLines[1], TEXT_ABOUT_CREDITS_1);
    EXPECT_STREQ(resources::aboutLines[2], TEXT_ABOUT_CREDITS_2);
}

// Each group lists the images of its .ico file in the file's order, each image stored whole.
TEST_F(CompiledResources, IconGroupsHoldTheImagesOfTheirFiles) {
    // Kept outside the loop so that an icon number shared between the two groups is noticed as
    // well.
    std::set<int> iconIds;
    for (auto [group, file] : {std::pair{IDI_APP, "app.ico"}, {IDI_APP_SMALL, "app_small.ico"}}) {
        SCOPED_TRACE(file);
        IcoFile ico = readIco(loadFile(ART + "/" + file));
        ASSERT_TRUE(ico.ok);
        const Resource* dir = find(RT_GROUP_ICON, group);
        ASSERT_NE(dir, nullptr);
        const Bytes& g = dir->data;
        EXPECT_EQ(le16(g, 0), 0u);
        EXPECT_EQ(le16(g, 2), 1u);
        ASSERT_EQ(le16(g, 4), ico.images.size());
        // After 6 bytes of header come 14 bytes for each image. An .ico file's entry has 16: it
        // ends in a 4-byte file offset where the group has the 2-byte number of an RT_ICON
        // resource.
        ASSERT_EQ(g.size(), 6 + 14 * ico.images.size());
        for (size_t i = 0; i < ico.images.size(); ++i) {
            const IcoEntry& im = ico.images[i];
            size_t e = 6 + 14 * i;
            // The size is one byte, in which 256 would be written as 0; 48 stays 48.
            EXPECT_EQ(g[e], im.width % 256);
            EXPECT_EQ(g[e + 1], im.height % 256);
            EXPECT_EQ(g[e + 2], im.colourCount);
            EXPECT_EQ(le16(g, e + 4), 1u);
            EXPECT_EQ(le16(g, e + 6), static_cast<uint32_t>(im.bits));
            EXPECT_EQ(le32(g, e + 8), im.size);
            int id = static_cast<int>(le16(g, e + 12));
            EXPECT_TRUE(iconIds.insert(id).second) << "icon " << id << " used twice";
            // The number at the end of the entry leads to the image itself, whose bytes must equal
            // those in the .ico file.
            const Resource* image = find(RT_ICON, id);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->data, im.bytes) << "image " << i;
        }
    }
}

// A bitmap resource is its .bmp file without the 14-byte file header.
TEST_F(CompiledResources, BitmapsAreThePictureFiles) {
    // The first element names std::pair so that the list's type can be deduced; the others can
    // then be plain braces.
    for (auto [id, file] : {std::pair{IDB_SACK, "sack.bmp"},
                            {IDB_ELF, "elf.bmp"},
                            {IDB_KEYBOARD, "keyboard.bmp"},
                            {IDB_PRESENT, "present.bmp"}}) {
        Bytes bmp = loadFile(ART + "/" + file);
        // Also makes sure that begin() + 14 below stays inside the file's bytes.
        ASSERT_GT(bmp.size(), 14u);
        const Resource* r = find(RT_BITMAP, id);
        ASSERT_NE(r, nullptr) << file;
        EXPECT_EQ(r->data, Bytes(bmp.begin() + 14, bmp.end())) << file;
    }
}

}  // namespace
}  // namespace snowtone::testing
