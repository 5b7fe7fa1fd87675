/*
 * Finds the program's window by walking the X server's window tree, copies what the screen shows
 * in its place, and reads the pointer relative to it. OpenDisplay has to come first, since it
 * installs the error handler the other functions rely on: a window may vanish between two
 * requests, and Xlib's default handler would end the process. TakeView and ReadPointer clear the
 * shared flag xFailed before their requests and look at it afterwards.
 */
#include "screen_capture.h"

#include <X11/Xutil.h>

#include <cstring>

#include "../../src/screen_geometry.h"
#include "../tool_support.h"
#include "progress.h"

namespace {

constexpr long kWindowTimeoutMs = 10000;
constexpr long kWaitStepMs = 10;
const char* const kProgramClass = "touchtest";

bool xFailed = false;

// Xlib ignores the returned value. The requests checked through the flag wait for the server's
// reply, so their errors have been noted by the time they return.
int NoteXError(Display*, XErrorEvent*) {
    xFailed = true;
    return 0;
}

bool IsProgramWindow(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width != kScreenWidth || attributes.height != kScreenHeight) {
        return false;
    }
    XClassHint hint = {nullptr, nullptr};
    if (!XGetClassHint(display, window, &hint)) return false;
    // The constant is compared with res_name, the instance part of WM_CLASS, not with res_class.
    bool ours = hint.res_name && strcmp(hint.res_name, kProgramClass) == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

// The program's window, below a window manager's frames too; 0 if none.
Window FindInTree(Display* display, Window top) {
    if (IsProgramWindow(display, top)) return top;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A window destroyed during the walk fails this query and counts as having no match.
    if (!XQueryTree(display, top, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = count; i-- > 0 && !found;) {  // topmost first
        found = FindInTree(display, children[i]);
    }
    XFree(children);
    return found;
}

int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
    }
    return shift;
}

// Scales a colour field to 0 .. 255. With the mask 0xF800 the shift is 11 and top is 31, so a
// field of 31 gives 255 and one of 16 gives 16 * 255 / 31 = 131. An empty mask gives 0 instead of
// a division by zero.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
    unsigned long value = (pixel & mask) >> ShiftOf(mask);
    unsigned long top = mask >> ShiftOf(mask);
    return static_cast<unsigned char>(top ? value * 255 / top : 0);
}

}  // namespace

Display* OpenDisplay(const std::string& name) {
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (!display) {
        Say("cannot open the X display %s", name.empty() ? "$DISPLAY" : name.c_str());
        return nullptr;
    }
    XSetErrorHandler(NoteXError);
    return display;
}

Window WaitForProgramWindow(Display* display) {
    Window window = 0;
    // Keeps the result of the latest search in `window`, which is therefore still 0 after a
    // timeout.
    auto found = [&] { return (window = FindInTree(display, DefaultRootWindow(display))) != 0; };
    if (!WaitUntil(found, kWindowTimeoutMs, kWaitStepMs)) {
        Say("no window of the program within %ld ms", kWindowTimeoutMs);
    }
    return window;
}

bool TakeView(Display* display, Window window, Image& view) {
    Window root = DefaultRootWindow(display), child = 0;
    int x = 0, y = 0;
    xFailed = false;
    if (!XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child) || xFailed) return false;
    // A rectangle partly outside the root window is an X error, so a window pushed over the
    // screen's edge gives false.
    XImage* image = XGetImage(display, root, x, y, kScreenWidth, kScreenHeight, AllPlanes, ZPixmap);
    if (!image || xFailed) return false;
    // `view` is replaced only from here on; after a false result it still holds the caller's
    // earlier picture.
    view = BlankImage(kScreenWidth, kScreenHeight, {0, 0, 0});
    for (int row = 0; row < kScreenHeight; row++) {
        for (int column = 0; column < kScreenWidth; column++) {
            unsigned long pixel = XGetPixel(image, column, row);
            PixelAt(view, column, row) = {Channel(pixel, image->red_mask), Channel(pixel, image->green_mask),
                                          Channel(pixel, image->blue_mask)};
        }
    }
    XDestroyImage(image);
    return true;
}

bool ReadPointer(Display* display, Window window, Pointer& pointer) {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0;
    unsigned mask = 0;
    xFailed = false;
    bool onScreen = XQueryPointer(display, window, &root, &child, &rootX, &rootY, &pointer.x, &pointer.y, &mask);
    if (xFailed) return false;
    // With the pointer on another screen Xlib reports 0, 0, which would pass the range test;
    // onScreen rules that out.
    pointer.inside =
        onScreen && pointer.x >= 0 && pointer.y >= 0 && pointer.x < kScreenWidth && pointer.y < kScreenHeight;
    pointer.pressed = pointer.inside && (mask & Button1Mask) != 0;
    return true;
}
