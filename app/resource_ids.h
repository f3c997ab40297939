// Resource numbers and menu commands. Plain macros, so that the resource compiler reads this file
// as well as C++ does.
#pragma once

// Strings
#define IDS_TITLE 103
#define IDS_CLASS_NAME 109

// Icon groups
#define IDI_APP 107
#define IDI_APP_SMALL 108

// The main menu and its accelerator table share one number.
#define IDR_MAIN 109

// Dialogs
#define IDD_ABOUT 103

// Pictures
#define IDB_SACK 131
#define IDB_ELF 132
#define IDB_KEYBOARD 133
#define IDB_PRESENT 134

// Menu commands
#define CMD_START 32771
#define CMD_EXIT 105
#define CMD_ABOUT 104
