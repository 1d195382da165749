/*
 * Observes and drives another program's top-level windows through Xlib: it finds a window by title
 * (optionally by owning process), reads its size, hints and protocols, grabs its pixels, asks it
 * to close, and, when the XTest extension is present, sends it keystrokes and clicks. All methods
 * share the one Display connection opened in the constructor; callers must check isConnected
 * first. Input methods return false when XTest is absent or could not be queried.
 */
#include "x11client.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef LUMIVANE_HAVE_XTEST
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#endif

// Windows of another program can go away between two requests; an error
// about such a window must not end the observer.
static int ignoreErrors(Display *, XErrorEvent *)
{
    // Returning zero makes Xlib ignore the error, so a failed request just yields its failure
    // value to the caller.
    return 0;
}

static Display *display(void *handle)
{
    return static_cast<Display *>(handle);
}

QProcessEnvironment X11Client::desktopEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The started program then picks its own platform instead of inheriting whatever platform the
    // test process was set to.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

X11Client::X11Client()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    // The handler applies to every Display in the process, not only this one.
    XSetErrorHandler(ignoreErrors);
#ifdef LUMIVANE_HAVE_XTEST
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    // Without this, m_canSendInput keeps its initial value, and pressKey, typeText and click
    // refuse to send anything.
    m_canSendInput = XTestQueryExtension(display(m_display), &eventBase, &errorBase, &major, &minor);
#endif
}

X11Client::~X11Client()
{
    if (m_display)
        XCloseDisplay(display(m_display));
}

// One 32-bit property value, such as _NET_WM_PID; -1 when it is absent.
static long cardinalProperty(Display *dpy, Window window, const char *name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    long value = -1;
    // Format 32 properties come back from Xlib as an array of C longs, so reading one long is
    // correct even where long is 64 bits.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &remaining, &data)
            == Success
        && data && format == 32 && count == 1)
        value = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return value;
}

QString X11Client::title(Window window)
{
    Display *dpy = display(m_display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    QString result;
    // _NET_WM_NAME is read as UTF-8 up to 1024 32-bit units (4096 bytes); when it is absent, the
    // legacy WM_NAME is read in the local 8-bit encoding.
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 8) {
        result = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
    } else {
        char *name = nullptr;
        if (XFetchName(dpy, window, &name) && name) {
            result = QString::fromLocal8Bit(name);
            XFree(name);
        }
    }
    if (data)
        XFree(data);
    return result;
}

// Only windows directly under the root that are viewable are considered; the first match in
// XQueryTree's order wins, so with several equal titles the result depends on stacking.
X11Client::Window X11Client::findTopLevel(qint64 processId, const QString &wantedTitle, Owner owner)
{
    Display *dpy = display(m_display);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;

    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(dpy, children[i], &attributes)
            || attributes.map_state != IsViewable)
            continue;
        // A window lacking _NET_WM_PID yields -1 and is skipped in this mode.
        if (owner == Owner::Process && cardinalProperty(dpy, children[i], "_NET_WM_PID") != processId)
            continue;
        if (title(children[i]) == wantedTitle)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

X11Client::Window X11Client::waitForTopLevel(QProcess &process, const QString &title, int timeoutMs,
                                             Owner owner)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (const Window window = findTopLevel(process.processId(), title, owner))
            return window;
        // waitForFinished(50) serves both as the 50 ms pause between polls and as the check for a
        // program that exits before showing its window, which ends the wait early with 0.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(50))
            break;
    }
    return 0;
}

QSize X11Client::size(Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display(m_display), window, &attributes))
        return QSize();
    return QSize(attributes.width, attributes.height);
}

bool X11Client::isDirectChildOfRoot(Window window)
{
    Display *dpy = display(m_display);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, window, &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    // A window that a window manager has placed inside a frame has the frame, not the root, as
    // parent.
    return parent == root;
}

X11Client::SizeHints X11Client::normalHints(Window window)
{
    SizeHints result;
    XSizeHints hints;
    long supplied = 0;
    if (!XGetWMNormalHints(display(m_display), window, &hints, &supplied))
        return result;
    // min and max are copied even when their flag is not set, so callers must test hasMinimum and
    // hasMaximum before trusting them.
    result.hasMinimum = hints.flags & PMinSize;
    result.hasMaximum = hints.flags & PMaxSize;
    result.minimum = QSize(hints.min_width, hints.min_height);
    result.maximum = QSize(hints.max_width, hints.max_height);
    return result;
}

bool X11Client::takesDeleteWindow(Window window)
{
    Display *dpy = display(m_display);
    Atom *protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(dpy, window, &protocols, &count))
        return false;
    const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == deleteWindow;
    XFree(protocols);
    return found;
}

void X11Client::sendDeleteWindow(Window window)
{
    Display *dpy = display(m_display);
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask, the event goes to the client that created the window, which is how
    // WM_DELETE_WINDOW requests are delivered; XFlush pushes it out because nothing here waits for
    // a reply.
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
}

QImage X11Client::grab(Window window)
{
    Display *dpy = display(m_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes))
        return QImage();
    // This reads from the window itself; overlapping or unmapped parts may not hold its own
    // pixels.
    XImage *pixels = XGetImage(dpy, window, 0, 0, unsigned(attributes.width),
                               unsigned(attributes.height), AllPlanes, ZPixmap);
    if (!pixels)
        return QImage();

    // Each channel's position and width follow from the visual's masks.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // Scales each masked field to 0..255: for a 5-bit red mask 0xf800 the shift is 11 and
        // maximum 31, so a field of 31 gives 31*255/31 = 255, and 16 gives 131.
        if (!mask)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        const unsigned long maximum = mask >> shift;
        return int(((pixel & mask) >> shift) * 255 / maximum);
    };
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(pixels, x, y);
            image.setPixel(x, y,
                           qRgb(channel(pixel, pixels->red_mask), channel(pixel, pixels->green_mask),
                                channel(pixel, pixels->blue_mask)));
        }
    }
    XDestroyImage(pixels);
    return image;
}

QImage X11Client::settledGrab(Window window, int timeoutMs)
{
    QImage previous;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QThread::msleep(250);
        const QImage picture = grab(window);
        // Requires two identical grabs 250 ms apart, and at least one second since the start, so
        // an early blank frame that repeats is not mistaken for the finished drawing; null on
        // timeout, so callers need their own fallback.
        if (clock.elapsed() > 1000 && !picture.isNull() && picture == previous)
            return picture;
        previous = picture;
    }
    return QImage();
}

bool X11Client::focus(Window window)
{
    Display *dpy = display(m_display);
    // XSync makes the focus change and any error reach the server before the focus is read back.
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    // An unmapped window cannot take the focus; the error is ignored, and
    // the check below tells.
    XSync(dpy, False);
    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus(dpy, &focused, &revertTo);
    return focused == window;
}

#ifdef LUMIVANE_HAVE_XTEST
// Each key event waits this long in the server after the one before, so
// that no two share a timestamp: Qt takes a release and a press of one key
// at the same time for auto-repeat.
static const unsigned long KeyEventSpacingMs = 2;

static void fakeKey(Display *dpy, KeyCode code, bool press)
{
    XTestFakeKeyEvent(dpy, code, press ? True : False, KeyEventSpacingMs);
}

static bool strokeKeysym(Display *dpy, KeySym keysym)
{
    const KeyCode code = XKeysymToKeycode(dpy, keysym);
    if (!code)
        return false;
    bool shifted = false;
    // Only level 0 (unshifted) and level 1 (Shift) of group 0 are tried; a keysym reachable only
    // through other modifiers or groups is reported as untypable.
    if (XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym) {
        if (XkbKeycodeToKeysym(dpy, code, 0, 1) != keysym)
            return false;
        shifted = true;
    }
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shifted && !shift)
        return false;

    // Shift is held around the press and release of the key itself, so the application sees the
    // shifted character.
    if (shifted)
        fakeKey(dpy, shift, true);
    fakeKey(dpy, code, true);
    fakeKey(dpy, code, false);
    if (shifted)
        fakeKey(dpy, shift, false);
    // Returns once the server has delivered the events, so that what the
    // caller does next comes after them.
    XSync(dpy, False);
    return true;
}

// Latin-1 characters are their own keysyms; the others have one at
// 0x1000000 plus their code point.
static KeySym keysymOf(uint codePoint)
{
    // For example 'e' with acute, U+00E9, is keysym 0xe9, while the euro sign, U+20AC, becomes
    // 0x10020AC.
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
        return codePoint;
    return 0x1000000 + codePoint;
}
#endif

bool X11Client::pressKey(const char *keysymName)
{
#ifdef LUMIVANE_HAVE_XTEST
    if (!m_canSendInput)
        return false;
    const KeySym keysym = XStringToKeysym(keysymName);
    return keysym != NoSymbol && strokeKeysym(display(m_display), keysym);
#else
    Q_UNUSED(keysymName);
    return false;
#endif
}

bool X11Client::typeText(const QString &text)
{
#ifdef LUMIVANE_HAVE_XTEST
    if (!m_canSendInput)
        return false;
    // Stops at the first character that cannot be typed; the characters before it have already
    // been sent.
    for (const uint codePoint : text.toUcs4()) {
        if (!strokeKeysym(display(m_display), keysymOf(codePoint)))
            return false;
    }
    return true;
#else
    Q_UNUSED(text);
    return false;
#endif
}

bool X11Client::click(Window window, const QPoint &at)
{
#ifdef LUMIVANE_HAVE_XTEST
    if (!m_canSendInput)
        return false;
    Display *dpy = display(m_display);
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    // The point is relative to the window; XTest moves the pointer in root coordinates, so it is
    // translated first.
    if (!XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), at.x(), at.y(), &rootX, &rootY, &child))
        return false;
    // Spaced as the keys are, so that each event has a time of its own.
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX, rootY, KeyEventSpacingMs);
    // The motion comes first so that the press lands on the translated point; button 1 is pressed
    // and released there.
    XTestFakeButtonEvent(dpy, Button1, True, KeyEventSpacingMs);
    XTestFakeButtonEvent(dpy, Button1, False, KeyEventSpacingMs);
    XSync(dpy, False);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(at);
    return false;
#endif
}
