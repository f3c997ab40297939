// The window: a GTK 3 window with the game's menu over the play field, its About box and error
// boxes, and the program's entry. Every event becomes a call of the window's decisions in the
// core; nothing here decides what the game does.
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "app/game_state.h"
#include "app/main_window.h"
#include "platform/common/ui_jobs.h"
#include "platform/linux/linux_backend.h"
#include "platform/platform.h"
#include "resources/embedded.h"

namespace snowtone::platform {

// The definition behind the opaque handle in platform.h. GTK owns the widgets; the pointers are
// not cleared when the window goes, so `destroyed` is what tells whether `window` and `field` may
// still be used.
struct Window {
    GtkWidget* window = nullptr;
    GtkWidget* field = nullptr;
    GtkWidget* startItem = nullptr;
    bool destroyed = false;
};

}  // namespace snowtone::platform

namespace snowtone::linux_backend {

namespace {

platform::Window mainWindow;
cairo_t* painting = nullptr;  // the field's context during its draw signal
// ---- Pictures and texts from the resources

// "&File" becomes "_File": the same mnemonic in GTK's notation.
std::string mnemonic(const char* text) {
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        // GTK reads a single underscore as its own mnemonic mark, so a literal one must be
        // doubled. "A&&B_C" becomes "A&B__C".
        if (*c == '_') {
            out += "__";
        } else if (*c == '&' && c[1] == '&') {
            // A doubled ampersand stands for a literal one; the extra step skips its second half.
            // Looking at c[1] stays inside the text, as it is at worst the closing zero.
            out += '&';
            ++c;
        } else if (*c == '&') {
            out += '_';
        } else {
            out += *c;
        }
    }
    return out;
}

// Puts the value together byte by byte, so `p` needs no alignment and the host's byte order does
// not matter: 28 00 00 00 (hex) gives 40. Each byte is widened before its shift, which keeps the
// top one out of an int's sign bit.
uint32_t le32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The 32-bit images of an icon group, as pictures GTK can show.
GList* iconImages(int resourceId) {
    resources::EmbeddedFile file = resources::findIcon(resourceId);
    GList* list = nullptr;
    if (file.data == nullptr || file.size < 6) {
        return list;
    }
    const unsigned count = file.data[4] | file.data[5] << 8;
    // Entry i ends at byte 6 + 16 * (i + 1), so a count larger than the file can hold ends the
    // loop early: 38 bytes have room for two entries, whatever the count says.
    for (unsigned i = 0; i < count && 6 + 16 * (i + 1) <= file.size; ++i) {
        const unsigned char* entry = file.data + 6 + 16 * i;
        const uint32_t size = le32(entry + 8);
        const uint32_t offset = le32(entry + 12);
        // The offset is tested first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow 32 bits. The minimum of 40 bytes covers the header fields read
        // below.
        if (offset > file.size || size > file.size - offset || size < 40) {
            continue;
        }
        const unsigned char* dib = file.data + offset;
        const int width = static_cast<int>(le32(dib + 4));
        // The stored height counts both layers, so a 32 x 32 picture carries 64 here.
        const int height = static_cast<int>(le32(dib + 8)) / 2;  // the colours, then the mask
        const int bits = dib[14] | dib[15] << 8;
        const uint32_t headerSize = le32(dib);
        // Anything but a square 32-bit picture of up to 256 pixels is passed over, and the colour
        // rows must fit in the entry: 32 x 32 after a 40-byte header needs 40 + 4096 = 4136 bytes.
        // The mask is not read, since the fourth byte of each pixel serves as alpha.
        if (bits != 32 || width <= 0 || width > 256 || height != width ||
            headerSize + static_cast<size_t>(width) * height * 4 > size) {
            continue;
        }
        GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
        guchar* out = gdk_pixbuf_get_pixels(image);
        // A row of the pixbuf may be padded beyond 4 * width bytes, so rows are stepped by the
        // stride.
        const int stride = gdk_pixbuf_get_rowstride(image);
        for (int y = 0; y < height; ++y) {
            // The rows are stored bottom up: with a height of 32, output row 0 comes from stored
            // row 31.
            const unsigned char* in =
                dib + headerSize + static_cast<size_t>(height - 1 - y) * width * 4;
            for (int x = 0; x < width; ++x) {
                guchar* px = out + static_cast<size_t>(y) * stride + 4 * x;
                // Stored as blue, green, red, alpha; GdkPixbuf wants red first.
                px[0] = in[4 * x + 2];
                px[1] = in[4 * x + 1];
                px[2] = in[4 * x + 0];
                px[3] = in[4 * x + 3];
            }
        }
        // The list now holds the picture's only reference, which freeImages gives up; whoever
        // keeps a picture longer needs a reference of its own.
        list = g_list_append(list, image);
    }
    return list;
}

void freeImages(GList* list) {
    g_list_free_full(list, g_object_unref);
}

// ---- Window events

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer) {
    // TRUE ends the signal's handling, here as after a paint.
    if (mainWindow.destroyed) {
        return TRUE;
    }
    double left, top, right, bottom;
    cairo_clip_extents(cr, &left, &top, &right, &bottom);
    // onPaint is not given the context; drawing code reaches it through paintTarget. It is set
    // only around this call, because GTK lends `cr` for the length of the signal.
    painting = cr;
    onPaint({static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
             static_cast<int>(bottom)});
    painting = nullptr;
    return TRUE;
}

// The command number travels inside the user-data pointer, packed by buildMenuBar, so there is
// nothing to allocate or free.
void onMenuItem(GtkMenuItem*, gpointer command) {
    onCommand(GPOINTER_TO_INT(command));
}

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer) {
    if ((event->state & GDK_MOD1_MASK) == 0) {
        return FALSE;
    }
    // The character the keys typed, whatever the layout puts it on.
    const gunichar typed = gdk_keyval_to_unicode(event->keyval);
    // The match is exact, case included. The key goes through unsigned char so that a negative
    // char is not sign-extended into a different character. A hit returns TRUE, which keeps GTK
    // from also handling the key as a menu mnemonic.
    for (const resources::Accelerator& a : resources::mainAccelerators) {
        if (a.alt && typed == static_cast<gunichar>(static_cast<unsigned char>(a.key))) {
            onCommand(a.command);
            return TRUE;
        }
    }
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer) {
    // This event also comes for focus and other state changes; without the test of changed_mask
    // each of those would count as a restore.
    if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
        if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
            onMinimized();
        } else {
            onRestored();
            gtk_widget_queue_draw(mainWindow.field);
        }
    }
    return FALSE;
}

void onWindowDestroy(GtkWidget*, gpointer) {
    // Set before onDestroy, so that a call it makes back into this backend already finds the
    // window gone. Quitting the loop lets runGame go on to its teardown.
    mainWindow.destroyed = true;
    onDestroy();
    gtk_main_quit();
}

gboolean deliverNotify(gpointer code) {
    // The code may have been queued before the window was destroyed and arrive after; it is then
    // dropped.
    if (!mainWindow.destroyed) {
        onGameNotify(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)));
    }
    return G_SOURCE_REMOVE;
}

gboolean runJobs(gpointer) {
    runWaitingUiJobs();
    return G_SOURCE_REMOVE;
}

bool wakeUiThread() {
    // Adding an idle source is allowed from any thread, and runJobs then runs in the GTK loop. The
    // default priority puts it ahead of GTK's redraws.
    g_idle_add_full(G_PRIORITY_DEFAULT, runJobs, nullptr, nullptr);
    return true;
}

// The second half of requestFrame for other threads: widgets may be touched only on the UI thread,
// so the check and the redraw both wait until here.
gboolean queueFrame(gpointer) {
    if (!mainWindow.destroyed) {
        gtk_widget_queue_draw(mainWindow.field);
    }
    return G_SOURCE_REMOVE;
}

GtkWidget* buildMenuBar() {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkWidget* menu = nullptr;
    const char* popup = nullptr;
    for (const resources::MenuItem& item : resources::mainMenu) {
        // The table is flat, and a new menu starts whenever the popup's name differs from the row
        // before: rows named File, File, Help give two menus, but File, Help, File would give
        // three. The first row always starts one, so `menu` is set before anything is appended to
        // it.
        if (popup == nullptr || std::strcmp(popup, item.popup) != 0) {
            popup = item.popup;
            GtkWidget* title = gtk_menu_item_new_with_mnemonic(mnemonic(popup).c_str());
            menu = gtk_menu_new();
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), menu);
            gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
        }
        GtkWidget* entry = gtk_menu_item_new_with_mnemonic(mnemonic(item.text).c_str());
        g_signal_connect(entry, "activate", G_CALLBACK(onMenuItem), GINT_TO_POINTER(item.command));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
        if (item.command == CMD_START) {
            mainWindow.startItem = entry;
        }
    }
    return bar;
}

// ---- Boxes

GtkWindow* owner() {
    // Without an owner a box still opens, only with no parent window.
    return mainWindow.destroyed || mainWindow.window == nullptr ? nullptr
                                                                : GTK_WINDOW(mainWindow.window);
}

void showError(void* text) {
    // The text goes through "%s" so that a percent sign in it is not taken for a format.
    // gtk_dialog_run below turns a loop of its own until the box is answered, so draws and queued
    // idle calls go on meanwhile.
    GtkWidget* box = gtk_message_dialog_new(owner(), GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                            GTK_BUTTONS_OK, "%s", static_cast<const char*>(text));
    gtk_window_set_title(GTK_WINDOW(box), "Snowtone Error!");
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

}  // namespace

}  // namespace snowtone::linux_backend

namespace snowtone::platform {

using linux_backend::mainWindow;

void postGameNotify(Window*, uint32_t code) {
    // Sources of equal priority run in the order they were added, which keeps the notifications in
    // order.
    g_idle_add_full(G_PRIORITY_DEFAULT, linux_backend::deliverNotify,
                    reinterpret_cast<gpointer>(static_cast<uintptr_t>(code)), nullptr);
}

void showModalError(Window*, const char* text) {
    // The cast only fits the job's void* parameter; showError just reads the text. Because this
    // call waits, the caller's text need not outlive it.
    runOnUiThreadAndWait(linux_backend::showError, const_cast<char*>(text));
}

void setStartEnabled(Window* window, int enabled) {
    if (window != nullptr && window->startItem != nullptr) {
        gtk_widget_set_sensitive(window->startItem, enabled ? TRUE : FALSE);
    }
}

void requestFrame(Window* window) {
    if (window == nullptr) {
        return;
    }
    // The widget's frame clock draws it at the display's next refresh; asks before that are one.
    if (onUiThread()) {
        // `destroyed` and `field` are looked at on the UI thread alone; the other branch leaves
        // that check to queueFrame.
        if (!window->destroyed && window->field != nullptr) {
            gtk_widget_queue_draw(window->field);
        }
    } else {
        g_idle_add_full(G_PRIORITY_DEFAULT, linux_backend::queueFrame, nullptr, nullptr);
    }
}

void destroyMainWindow(Window* window) {
    if (window != nullptr && window->window != nullptr && !window->destroyed) {
        // GTK emits "destroy" within this call, so onWindowDestroy, and through it onDestroy, has
        // run by the time it returns. A second call finds `destroyed` set and does nothing.
        gtk_widget_destroy(window->window);
    }
}

int runAboutDialog(Window* window) {
    GtkWidget* dialog = gtk_dialog_new();
    if (dialog == nullptr) {
        return 0;
    }
    gtk_window_set_title(GTK_WINDOW(dialog), resources::aboutCaption);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), linux_backend::owner());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 18);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    GList* icons = linux_backend::iconImages(IDI_APP);
    for (GList* i = icons; i != nullptr; i = i->next) {
        // Takes the first picture 32 pixels wide; if the icon has none, the box shows its text
        // alone.
        if (gdk_pixbuf_get_width(GDK_PIXBUF(i->data)) == 32) {
            gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(GDK_PIXBUF(i->data)), FALSE,
                               FALSE, 0);
            break;
        }
    }
    // The image widget holds its own reference to the picture it shows, so the whole list can go.
    linux_backend::freeImages(icons);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    for (const char* line : resources::aboutLines) {
        GtkWidget* label = gtk_label_new(line);
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_box_pack_start(GTK_BOX(lines), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), lines, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE,
                       0);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), TEXT_ABOUT_OK, GTK_RESPONSE_OK);
    // A widget must be allowed to be the default before it can grab that role.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_widget_grab_default(ok);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_widget_show_all(row);
    gtk_widget_grab_focus(ok);

    // OK and Enter answer OK; Esc and the close box answer as Cancel does. Both end the pause.
    gtk_dialog_run(GTK_DIALOG(dialog));
    onAboutDialogEnd();
    gtk_widget_destroy(dialog);
    // The window system repaints nothing that the dialog uncovered: show the field again.
    requestFrame(window);
    return 1;
}

}  // namespace snowtone::platform

namespace snowtone::linux_backend {

cairo_t* paintTarget() {
    return painting;
}

int runGame(int argc, char** argv) {
    // The desktop matches the window to its menu entry by this name.
    g_set_prgname("snowtone");
    // What the desktop's mixer files the game's sound under; set before any thread starts, so
    // that no thread reads the environment while it changes.
    setenv("PULSE_PROP_media.role", "music", 0);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "snowtone: cannot open the display; Snowtone needs a desktop.\n");
        return 1;
    }
    // Registered before startSynthLoading, so that a job queued from then on can wake this thread;
    // it runs once a GTK loop turns.
    setUiThread(wakeUiThread);
    startSynthLoading();

    loadWindowTexts();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    mainWindow.window = window;
    gtk_window_set_title(GTK_WINDOW(window), state.windowTitle);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    GList* icons = iconImages(IDI_APP);
    gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    freeImages(icons);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), buildMenuBar(), FALSE, FALSE, 0);
    mainWindow.field = gtk_drawing_area_new();
    // The window cannot be resized and the field is packed without expanding, so this request sets
    // the size the field gets.
    gtk_widget_set_size_request(mainWindow.field, settings.fieldWidth, settings.fieldHeight);
    gtk_box_pack_start(GTK_BOX(column), mainWindow.field, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);

    g_signal_connect(mainWindow.field, "draw", G_CALLBACK(onDraw), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(onWindowDestroy), nullptr);

    // The core's handle is in place before createWindowResources and before the first draw can
    // arrive.
    state.mainWindow = &mainWindow;
    createWindowResources();
    gtk_widget_show_all(window);
    gtk_main();
    // No window is left to show a box over; a worker that asks for one goes on at once.
    setUiThread(nullptr);

    shutDownSynth();
    return 0;
}

}  // namespace snowtone::linux_backend
