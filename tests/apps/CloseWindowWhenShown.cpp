// Starts a program on the current X display, waits until its top-level window is
// shown, then asks that window to close the way a window manager does when the
// user clicks its close box (a WM_DELETE_WINDOW client message), and waits for
// the program to end. With --terminate it sends the program SIGTERM instead, as a
// desktop session does when the user logs out. With --capture it first waits for
// the window to draw itself (something drawn, then unchanged for half a second)
// and writes what it shows into FILE, a binary PPM (P6) picture; with
// --capture-shown it captures instead the last window that a "window" among the
// keys waited for (a menu, a dialog), and with --capture-before the window as it
// first settled, before any click or key. With --keys it
// first waits for the window to draw itself, gives it the input focus as a window
// manager gives it to the window the user picks, and types the keys into it: X
// keysym names separated by commas, such as "question,F2" (a key typed with shift
// on the keyboard's map, as "question" is, is sent with shift), before any capture.
// Among the keys, "window" waits until a top-level window shows that had not
// shown before (a menu, a dialog, an alert), and says so on standard error with
// its name; "gone" waits until the last such window has gone. With --click X,Y it
// first clicks the window's point X,Y (in the window's own pixels) with the
// first button, before any keys. With --max-file-bytes N the program may write
// files of at most N bytes, and a write beyond that fails as on a full disk. With
// --cover-until FILE, once the window shows (and before any capture), it maps a
// window of its own over the whole screen and gives that the input focus, says
// "the window is covered", waits until FILE exists (made by whoever runs it,
// when what should bring the window forward has happened), and then says "the
// window is in front" when the program's window stands above the cover and has
// the input focus, else "the window is not in front".
//
//   close_window_when_shown [--terminate] [--click X,Y] [--keys KEYS] [--max-file-bytes N]
//                           [--cover-until FILE] [--capture-before FILE] [--capture FILE | --capture-shown FILE]
//                           <seconds> <program> [arguments...]
//
// Exit status: the program's own status when it exits; 128 + the signal when a
// signal ends it; 124 when the window does not show, or the program does not end,
// within the given seconds (the program is then killed); 125 on a usage or display
// error (a key that cannot be typed among them); 126 when the program exits before
// its window shows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Atoms
{
    Atom protocols = None;
    Atom deleteWindow = None;
    Atom pid = None;
};

bool windowBelongsTo(Display* display, Window window, const Atoms& atoms, pid_t child)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool match = false;
    if (XGetWindowProperty(display, window, atoms.pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data != nullptr)
    {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            match = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == child;
        XFree(data);
    }
    return match;
}

bool acceptsDeleteWindow(Display* display, Window window, const Atoms& atoms)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool accepts = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0)
    {
        for (int i = 0; i < count; ++i)
            accepts = accepts || protocols[i] == atoms.deleteWindow;
        XFree(protocols);
    }
    return accepts;
}

// The child's shown top-level window that takes WM_DELETE_WINDOW, or None.
Window findShownWindow(Display* display, const Atoms& atoms, pid_t child)
{
    Window root = DefaultRootWindow(display), parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = None;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return None;
    for (unsigned int i = 0; i < count && found == None; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && windowBelongsTo(display, children[i], atoms, child) && acceptsDeleteWindow(display, children[i], atoms))
            found = children[i];
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// What the window shows, as rows of RGB bytes; empty when it cannot be read.
struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    // More than one colour: something has been drawn.
    bool drawn() const
    {
        for (std::size_t i = 3; i < rgb.size(); ++i)
            if (rgb[i] != rgb[i % 3])
                return true;
        return false;
    }

    // Whether any pixel has this colour (0xRRGGBB).
    bool holds(unsigned long colour) const
    {
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (rgb[i] == ((colour >> 16) & 0xff) && rgb[i + 1] == ((colour >> 8) & 0xff)
                && rgb[i + 2] == (colour & 0xff))
                return true;
        return false;
    }
};

Picture grab(Display* display, Window window)
{
    Picture picture;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return picture;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.rgb.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 3);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
        {
            const unsigned long pixel = XGetPixel(image, x, y);
            picture.rgb.push_back(static_cast<unsigned char>((pixel & image->red_mask) >> 16));
            picture.rgb.push_back(static_cast<unsigned char>((pixel & image->green_mask) >> 8));
            picture.rgb.push_back(static_cast<unsigned char>(pixel & image->blue_mask));
        }
    XDestroyImage(image);
    return picture;
}

// The window's picture once it has drawn something and then stayed the same for
// half a second (a slow program, such as one built with sanitizers, can take
// several seconds for its first paint), or, at `until`, whatever it shows then.
Picture settledPicture(Display* display, Window window, Clock::time_point until)
{
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Picture picture = grab(display, window);
    while (Clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Picture next = grab(display, window);
        const bool settled =
            next.drawn() && next.width == picture.width && next.height == picture.height && next.rgb == picture.rgb;
        picture = std::move(next);
        if (settled)
            break;
    }
    return picture;
}

// The viewable top-level windows of the display.
std::vector<Window> shownWindows(Display* display)
{
    Window root = DefaultRootWindow(display), parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> shown;
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return shown;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            shown.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

std::string windowName(Display* display, Window window)
{
    XTextProperty property{};
    std::string name;
    if (XGetWMName(display, window, &property) != 0 && property.value != nullptr)
    {
        name.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return name;
}

// The windows that showed while keys were typed, and the last new one.
struct WindowWatch
{
    std::set<Window> seen;
    Window last = None;
};

// Waits until a window shows that had not (true), or until `until` (false).
bool waitForNewWindow(Display* display, WindowWatch& watch, Clock::time_point until)
{
    while (Clock::now() < until)
    {
        for (const Window window : shownWindows(display))
            if (watch.seen.insert(window).second)
            {
                watch.last = window;
                std::fprintf(stderr, "close_window_when_shown: the window \"%s\" showed\n",
                             windowName(display, window).c_str());
                return true;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Waits until the last new window is no longer shown (true), or until `until`.
bool waitUntilGone(Display* display, const WindowWatch& watch, Clock::time_point until)
{
    while (Clock::now() < until)
    {
        const auto shown = shownWindows(display);
        if (std::find(shown.begin(), shown.end(), watch.last) == shown.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Clicks the window's point with the first button, pressed and released.
void click(Display* display, Window window, int x, int y)
{
    Window child = None;
    XButtonEvent button{};
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &button.x_root, &button.y_root, &child);
    button.display = display;
    button.window = window;
    button.root = DefaultRootWindow(display);
    button.time = CurrentTime;
    button.x = x;
    button.y = y;
    button.same_screen = True;
    button.button = Button1;
    for (const int type : {ButtonPress, ButtonRelease})
    {
        button.type = type;
        button.state = type == ButtonPress ? 0 : Button1Mask;
        XEvent event{};
        event.xbutton = button;
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Types the keys into the window, each pressed and released ("window" and
// "gone" wait as the usage says, until `until`, `watch` holding the windows
// shown before). False when a name is no keysym or no key of the keyboard's
// map, or a wait ran out.
bool typeKeys(Display* display, Window window, const std::string& names, Clock::time_point until, WindowWatch& watch)
{
    std::size_t start = 0;
    while (start <= names.size())
    {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        const std::string name = names.substr(start, comma - start);
        start = comma + 1;
        if (name == "window" || name == "gone")
        {
            if (name == "window" ? waitForNewWindow(display, watch, until) : waitUntilGone(display, watch, until))
                continue;
            std::fprintf(stderr, "close_window_when_shown: no window %s in time\n",
                         name == "window" ? "showed" : "went");
            return false;
        }
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0)
        {
            std::fprintf(stderr, "close_window_when_shown: no key for \"%s\"\n", name.c_str());
            return false;
        }
        XKeyEvent key{};
        key.display = display;
        key.window = window;
        key.root = DefaultRootWindow(display);
        key.subwindow = None;
        key.time = CurrentTime;
        key.same_screen = True;
        key.keycode = code;
        key.state = XLookupKeysym(&key, 0) == symbol ? 0 : ShiftMask;
        for (const int type : {KeyPress, KeyRelease})
        {
            key.type = type;
            XEvent event{};
            event.xkey = key;
            XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

// Writes a picture as a binary PPM; false when it cannot.
bool write(const Picture& picture, const char* path)
{
    if (picture.rgb.empty())
        return false;
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    bool written = std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
    return std::fclose(file) == 0 && written;
}

// Writes the window's settled picture as a binary PPM; false when it cannot.
bool capture(Display* display, Window window, const char* path, Clock::time_point until)
{
    return write(settledPicture(display, window, until), path);
}

// Writes the settled picture of a window that has only just shown. Until its
// program first paints it, such a window shows whatever the screen held there
// (a menu closing, the window below), which may well stand still long enough to
// pass for settled. So the window is first cleared to a colour no program here
// draws, with an exposure that has its program paint it all again, and the
// picture is taken once none of that colour is left and it has settled.
bool captureNew(Display* display, Window window, const char* path, Clock::time_point until)
{
    constexpr unsigned long unpainted = 0xff00ff;
    XSetWindowBackground(display, window, unpainted);
    XClearArea(display, window, 0, 0, 0, 0, True);
    XSync(display, False);
    Picture picture = grab(display, window);
    while (Clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Picture next = grab(display, window);
        const bool settled = !next.holds(unpainted) && next.width == picture.width && next.height == picture.height
                             && next.rgb == picture.rgb;
        picture = std::move(next);
        if (settled)
            break;
    }
    return write(picture, path);
}

// Maps a window over the whole screen, raised, with the input focus.
Window cover(Display* display, Clock::time_point until)
{
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                              static_cast<unsigned>(DisplayWidth(display, screen)),
                                              static_cast<unsigned>(DisplayHeight(display, screen)), 0, 0, 0);
    XStoreName(display, window, "cover");
    XMapRaised(display, window);
    XSync(display, False);
    XWindowAttributes attributes{};
    while (Clock::now() < until && XGetWindowAttributes(display, window, &attributes) != 0
           && attributes.map_state != IsViewable)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    return window;
}

// Whether `inner` is `outer` or lies inside it.
bool isWithin(Display* display, Window inner, Window outer)
{
    const Window root = DefaultRootWindow(display);
    while (inner != None && inner != PointerRoot && inner != root)
    {
        if (inner == outer)
            return true;
        Window parent = None, rootReturn = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, inner, &rootReturn, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        inner = parent;
    }
    return false;
}

// Whether the window stands above the cover among the top-level windows (the
// server lists them from the bottom up) and has the input focus.
bool inFront(Display* display, Window window, Window coverWindow)
{
    const auto shown = shownWindows(display);
    const auto at = std::find(shown.begin(), shown.end(), window);
    const auto coverAt = std::find(shown.begin(), shown.end(), coverWindow);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return at != shown.end() && (coverAt == shown.end() || at > coverAt) && isWithin(display, focus, window);
}

// A window may go while it is being looked at; that is no error here.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
    {
        std::fprintf(stderr, "close_window_when_shown: the program exited with status %d\n", WEXITSTATUS(waitStatus));
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus))
    {
        std::fprintf(stderr, "close_window_when_shown: the program was ended by signal %d (%s)\n", WTERMSIG(waitStatus),
                     strsignal(WTERMSIG(waitStatus)));
        return 128 + WTERMSIG(waitStatus);
    }
    return 125;
}

int killAfterTimeout(pid_t child, const char* what)
{
    std::fprintf(stderr, "close_window_when_shown: %s in time; killing it\n", what);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return 124;
}

} // namespace

int main(int argc, char* argv[])
{
    bool terminate = false;
    const char* capturePath = nullptr;
    const char* captureBeforePath = nullptr;
    bool captureShown = false;
    const char* keys = nullptr;
    const char* clickAt = nullptr;
    const char* coverUntil = nullptr;
    long maxFileBytes = -1;
    for (;;)
    {
        if (argc > 1 && std::strcmp(argv[1], "--terminate") == 0)
        {
            terminate = true;
            --argc;
            ++argv;
        }
        else if (argc > 2 && std::strcmp(argv[1], "--keys") == 0)
        {
            keys = argv[2];
            argc -= 2;
            argv += 2;
        }
        else if (argc > 2 && std::strcmp(argv[1], "--click") == 0)
        {
            clickAt = argv[2];
            argc -= 2;
            argv += 2;
        }
        else if (argc > 2 && std::strcmp(argv[1], "--capture-before") == 0)
        {
            captureBeforePath = argv[2];
            argc -= 2;
            argv += 2;
        }
        else if (argc > 2 && std::strcmp(argv[1], "--cover-until") == 0)
        {
            coverUntil = argv[2];
            argc -= 2;
            argv += 2;
        }
        else if (argc > 2 && std::strcmp(argv[1], "--max-file-bytes") == 0)
        {
            maxFileBytes = std::atol(argv[2]);
            argc -= 2;
            argv += 2;
        }
        else if (argc > 2 && (std::strcmp(argv[1], "--capture") == 0 || std::strcmp(argv[1], "--capture-shown") == 0))
        {
            captureShown = std::strcmp(argv[1], "--capture-shown") == 0;
            capturePath = argv[2];
            argc -= 2;
            argv += 2;
        }
        else
            break;
    }
    if (argc < 3)
    {
        std::fprintf(
            stderr,
            "usage: close_window_when_shown [--terminate] [--click X,Y] [--keys KEYS] [--max-file-bytes N] "
            "[--cover-until FILE] [--capture-before FILE] [--capture FILE | --capture-shown FILE] <seconds> <program> "
            "[arguments...]\n");
        return 125;
    }
    const auto limit = std::chrono::duration<double>(std::atof(argv[1]));

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        std::fprintf(stderr, "close_window_when_shown: cannot open the display\n");
        return 125;
    }
    XSetErrorHandler(ignoreXErrors);

    // A desktop session always has these atoms, since its window manager creates
    // them; a bare virtual display has none until some client asks for them, and a
    // program that only looks them up would then take no close requests at all.
    Atoms atoms;
    atoms.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    atoms.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    atoms.pid = XInternAtom(display, "_NET_WM_PID", False);
    XSync(display, False);

    const pid_t child = fork();
    if (child < 0)
    {
        std::perror("close_window_when_shown: fork");
        return 125;
    }
    if (child == 0)
    {
        close(ConnectionNumber(display));
        if (maxFileBytes >= 0)
        {
            // Ignored, the signal stays ignored in the program, whose writes then fail.
            const rlimit limit{static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
            if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "close_window_when_shown: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }

    const auto started = Clock::now();
    Window window = None;
    while (window == None)
    {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
        {
            std::fprintf(stderr, "close_window_when_shown: the program ended before its window showed\n");
            statusOf(status);
            return 126;
        }
        if (Clock::now() - started > limit)
            return killAfterTimeout(child, "the window did not show");
        window = findShownWindow(display, atoms, child);
        if (window == None)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "close_window_when_shown: the window of process %d showed after %.1f s\n",
                 static_cast<int>(child), std::chrono::duration<double>(Clock::now() - started).count());
    WindowWatch watch;
    if (keys != nullptr || clickAt != nullptr)
    {
        const auto until = started + std::chrono::duration_cast<Clock::duration>(limit);
        const Picture first = settledPicture(display, window, until);
        if (captureBeforePath != nullptr && !write(first, captureBeforePath))
            std::fprintf(stderr, "close_window_when_shown: cannot capture the window into %s\n", captureBeforePath);
        // The focus a window manager gives the window the user picks.
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const Window shown : shownWindows(display))
            watch.seen.insert(shown);
        int x = 0, y = 0;
        if (clickAt != nullptr && std::sscanf(clickAt, "%d,%d", &x, &y) == 2)
            click(display, window, x, y);
        if (keys != nullptr && !typeKeys(display, window, keys, until, watch))
        {
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            return 125;
        }
    }
    if (coverUntil != nullptr)
    {
        const auto until = started + std::chrono::duration_cast<Clock::duration>(limit);
        settledPicture(display, window, until);
        const Window coverWindow = cover(display, until);
        std::fprintf(stderr, "close_window_when_shown: the window is covered\n");
        while (Clock::now() < until && access(coverUntil, F_OK) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::fprintf(stderr, "close_window_when_shown: the window is %s\n",
                     inFront(display, window, coverWindow) ? "in front" : "not in front");
    }
    if (capturePath != nullptr)
    {
        const auto until = started + std::chrono::duration_cast<Clock::duration>(limit);
        const bool captured = captureShown ? watch.last != None && captureNew(display, watch.last, capturePath, until)
                                           : capture(display, window, capturePath, until);
        if (!captured)
            std::fprintf(stderr, "close_window_when_shown: cannot capture the window into %s\n", capturePath);
    }

    // One request, as one click of the close box sends. The program must answer
    // it: a program that needs asking twice has lost the first (the request once
    // waited in Xlib's queue, unseen, until some later event woke the program).
    if (terminate)
    {
        kill(child, SIGTERM);
    }
    else
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atoms.protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atoms.deleteWindow);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    const auto asked = Clock::now();
    for (;;)
    {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
        {
            std::fprintf(stderr, "close_window_when_shown: the program ended %.1f s after the close request\n",
                         std::chrono::duration<double>(Clock::now() - asked).count());
            XCloseDisplay(display);
            return statusOf(status);
        }
        if (Clock::now() - asked > limit)
            return killAfterTimeout(child, "the program did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
