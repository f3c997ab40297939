// Looks at the windows of other programs from outside, as a test needs to: run under Wine beside
// the game, it prints what the window system knows of them, one JSON object a line.
//   wintool windows          every visible top-level window
//   wintool children HWND    the controls of a window, with their texts
//   wintool menu HWND        the window's menu bar, pop-up by pop-up
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string quoted(const char* text) {
    std::string out = "\"";
    // Read as unsigned: where char is signed, 0xE9 would be negative and %04x would print it
    // sign-extended, too long for the buffer below.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20 || *p >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
            out += escaped;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

// Left, top, right, bottom: the last two are edges, not a width and height.
std::string rect(const RECT& r) {
    char text[80];
    std::snprintf(text, sizeof text, "[%ld, %ld, %ld, %ld]", r.left, r.top, r.right, r.bottom);
    return text;
}

// Widened so that %llu fits in 32-bit and 64-bit builds alike; parseHandle reads the printed
// number back.
unsigned long long handleValue(HWND window) {
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window));
}

// The buffers and rectangles start out zeroed, so a window that vanishes during the enumeration
// gives empty texts and zeros, not garbage. Titles longer than 511 bytes are cut.
void describe(HWND window, bool child) {
    char title[512] = {};
    char className[256] = {};
    GetWindowTextA(window, title, sizeof title);
    GetClassNameA(window, className, sizeof className);
    RECT outer = {};
    GetWindowRect(window, &outer);
    RECT client = {};
    GetClientRect(window, &client);
    // GetClientRect always starts at 0, 0. Taking the RECT as two POINTs moves both corners to
    // screen coordinates, so that it can be compared with the outer rectangle.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    // A child window keeps its control id where a top-level window keeps its menu, so GetMenu is
    // asked only for the latter and the id only for the former.
    std::printf(
        "{\"hwnd\": %llu, \"pid\": %lu, \"tid\": %lu, \"class\": %s, \"text\": %s, \"style\": %lu, "
        "\"exstyle\": %lu, \"rect\": %s, \"client\": %s, \"visible\": %s, \"enabled\": %s, "
        "\"owner\": %llu, \"menu\": %s, \"id\": %ld}\n",
        handleValue(window), process, thread, quoted(className).c_str(), quoted(title).c_str(),
        static_cast<unsigned long>(GetWindowLongA(window, GWL_STYLE)),
        static_cast<unsigned long>(GetWindowLongA(window, GWL_EXSTYLE)), rect(outer).c_str(),
        rect(client).c_str(), IsWindowVisible(window) ? "true" : "false",
        IsWindowEnabled(window) ? "true" : "false", handleValue(GetWindow(window, GW_OWNER)),
        !child && GetMenu(window) != nullptr ? "true" : "false",
        child ? static_cast<long>(GetDlgCtrlID(window)) : 0L);
}

BOOL CALLBACK eachTopLevel(HWND window, LPARAM) {
    if (IsWindowVisible(window)) {
        describe(window, false);
    }
    return TRUE;
}

// Hidden controls are listed too, and EnumChildWindows also descends into the children of
// children.
BOOL CALLBACK eachChild(HWND window, LPARAM) {
    describe(window, true);
    return TRUE;
}

// Walks the menu depth first. A pop-up gets no line itself; its text becomes the "popup" of its
// items, so nested items name only the innermost one, and commands directly on the bar have an
// empty one.
void describeMenu(HMENU menu, const char* popup) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        const HMENU sub = GetSubMenu(menu, i);
        if (sub != nullptr) {
            describeMenu(sub, text);
            continue;
        }
        const UINT itemState = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        std::printf("{\"popup\": %s, \"text\": %s, \"command\": %u, \"grayed\": %s}\n",
                    quoted(popup).c_str(), quoted(text).c_str(), GetMenuItemID(menu, i),
                    (itemState & (MF_GRAYED | MF_DISABLED)) ? "true" : "false");
    }
}

// Base 0 takes the decimal that this tool prints as well as 0x hexadecimal; text that is no number
// gives a null handle.
HWND parseHandle(const char* text) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 0)));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "windows") {
        EnumWindows(eachTopLevel, 0);
    } else if (command == "children" && argc > 2) {
        EnumChildWindows(parseHandle(argv[2]), eachChild, 0);
    } else if (command == "menu" && argc > 2) {
        const HMENU menu = GetMenu(parseHandle(argv[2]));
        // Exit code 1 means no menu, apart from 2 for wrong usage.
        if (menu == nullptr) {
            return 1;
        }
        describeMenu(menu, "");
    } else {
        std::fprintf(stderr, "usage: wintool windows | children HWND | menu HWND\n");
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
