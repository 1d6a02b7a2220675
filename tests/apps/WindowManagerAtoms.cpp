// A bare virtual display has none of the atoms that a window manager creates
// (WM_STATE, _NET_WM_STATE ...). JUCE looks several of them up without creating
// them and then sends requests that name atom 0, which the server refuses and
// Xlib turns into the end of the process. A connection of the test's own creates
// them as a window manager would, and stays open meanwhile, so that the server
// does not reset (and forget them) when its other clients leave.

#include <X11/Xlib.h>

#include <initializer_list>

namespace testkit {

void* openWindowManagerAtoms(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr)
        return nullptr;
    for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                             "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_FRAME_EXTENTS",
                             "_NET_SUPPORTED", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP"})
        XInternAtom(display, name, False);
    XSync(display, False);
    return display;
}

void closeWindowManagerAtoms(void* connection)
{
    if (connection != nullptr)
        XCloseDisplay(static_cast<Display*>(connection));
}

} // namespace testkit
