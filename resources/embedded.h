// The game's resources as the program carries them inside itself, for backends that have no
// resource section of their own: the pictures and icons as whole BMP and ICO files, looked up by
// their numbers, and the texts, menu and accelerators from the same place as the Windows
// resource script.
#pragma once

#include <cstddef>

#include "app/resource_ids.h"
#include "resources/texts.h"

namespace snowtone::resources {

struct EmbeddedFile {
    int resourceId;
    const unsigned char* data;  // null when there is no such resource
    size_t size;
};

// The picture with this number as the bytes of a BMP file.
EmbeddedFile findPicture(int resourceId);
// The icon group with this number as the bytes of an ICO file.
EmbeddedFile findIcon(int resourceId);
// The string with this number; null when there is none.
const char* findString(int resourceId);

// The main menu, pop-up by pop-up in order; every item starts enabled.
struct MenuItem {
    const char* popup;
    const char* text;
    int command;
};
inline constexpr MenuItem mainMenu[] = {
    {TEXT_MENU_FILE, TEXT_MENU_START, CMD_START},
    {TEXT_MENU_FILE, TEXT_MENU_EXIT, CMD_EXIT},
    {TEXT_MENU_HELP, TEXT_MENU_ABOUT, CMD_ABOUT},
};

// Keys that give a command: a character as typed, together with Alt.
struct Accelerator {
    char key;
    int alt;
    int command;
};
inline constexpr Accelerator mainAccelerators[] = {
    {KEY_ABOUT[0], 1, CMD_ABOUT},
    {KEY_ABOUT_OTHER[0], 1, CMD_ABOUT},
};

// The About box: its caption, then its lines of text from the top.
inline constexpr const char* aboutCaption = TEXT_ABOUT_CAPTION;
inline constexpr const char* aboutLines[] = {TEXT_ABOUT_VERSION, TEXT_ABOUT_CREDITS_1,
                                             TEXT_ABOUT_CREDITS_2};

}  // namespace snowtone::resources
