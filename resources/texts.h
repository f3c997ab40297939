// Every text of the menu, the accelerators, the About box and the string table, in one place: the
// Windows resource script and the C++ tables of resources/embedded.h both take them from here.
// Plain macros, so that the resource compiler's preprocessor reads this file too.
#pragma once

// String table
#define TEXT_TITLE "Snowtone"
#define TEXT_CLASS_NAME "SNOWTONE"

// Main menu; the ampersand marks the keyboard mnemonic.
#define TEXT_MENU_FILE "&File"
#define TEXT_MENU_START "&Start"
#define TEXT_MENU_EXIT "E&xit"
#define TEXT_MENU_HELP "&Help"
#define TEXT_MENU_ABOUT "&About ..."

// Help > About on the keyboard: these characters, as typed, with Alt.
#define KEY_ABOUT "?"
#define KEY_ABOUT_OTHER "/"

// About box
#define TEXT_ABOUT_CAPTION "About"
#define TEXT_ABOUT_VERSION "Snowtone Version 1.0"
#define TEXT_ABOUT_CREDITS_1 "Made by the Snowtone elves"
#define TEXT_ABOUT_CREDITS_2 "Public-domain carols"
// Windows only: the band plays through the system's synthesizer, whose sound the game cannot
// take back out of the microphone, so the player is told how to keep it out.
#define TEXT_ABOUT_ROOM_1 "Sing with headphones on, or"
#define TEXT_ABOUT_ROOM_2 "keep speakers away from the mic."
#define TEXT_ABOUT_OK "OK"
#define TEXT_ABOUT_FONT "System"
