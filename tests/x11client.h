#ifndef X11CLIENT_H
#define X11CLIENT_H

#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

class QProcess;

// A connection to the X server named by DISPLAY, for looking at another
// program's windows from outside, as a window manager does. The Xlib types
// stay in the source file: its macros clash with Qt's names.
class X11Client
{
public:
    using Window = unsigned long;

    X11Client();
    ~X11Client();
    X11Client(const X11Client &) = delete;
    X11Client &operator=(const X11Client &) = delete;

    bool isConnected() const { return m_display != nullptr; }

    // The environment for a program started on this server: the user's
    // desktop decides its platform, not a test setting.
    static QProcessEnvironment desktopEnvironment();

    // Whose window a search takes: the started process's own, or any
    // window on the server (for a command that starts the program as a
    // child of its own).
    enum class Owner { Process, Anyone };

    // The mapped top-level window of the process with this id that carries
    // this title, or 0 while there is none.
    Window findTopLevel(qint64 processId, const QString &title, Owner owner = Owner::Process);

    // Polls until that window of the process is mapped, for at most
    // timeoutMs; gives up early when the process has ended. 0 when none came.
    Window waitForTopLevel(QProcess &process, const QString &title, int timeoutMs,
                           Owner owner = Owner::Process);

    QString title(Window window);         // _NET_WM_NAME, else WM_NAME
    QSize size(Window window);            // of the window itself, no frame
    bool isDirectChildOfRoot(Window window);

    struct SizeHints
    {
        bool hasMinimum = false;
        bool hasMaximum = false;
        QSize minimum;
        QSize maximum;
    };
    SizeHints normalHints(Window window); // WM_NORMAL_HINTS

    // Whether the window accepts WM_DELETE_WINDOW (WM_PROTOCOLS).
    bool takesDeleteWindow(Window window);
    // Asks the window to close the way a window manager does.
    void sendDeleteWindow(Window window);

    // The window's pixels as the server holds them.
    QImage grab(Window window);
    // The window's pixels once it has been drawn (a window is drawn shortly
    // after it is mapped) and stays unchanged; a null image when it keeps
    // changing for timeoutMs.
    QImage settledGrab(Window window, int timeoutMs);

    // Keyboard and mouse input as a user gives it, through the XTest
    // extension; the server may lack it, and then nothing can be typed or
    // clicked.
    bool canSendInput() const { return m_canSendInput; }
    // Gives the window the keyboard focus, as a window manager does when the
    // user clicks it; whether the window has it now.
    bool focus(Window window);
    // Presses and releases the key that gives this keysym ("Tab", "space",
    // "Return", "a"), holding Shift when the keysym is on the shifted level.
    // False when the keyboard has no such key.
    bool pressKey(const char *keysymName);
    bool typeText(const QString &text);
    // Moves the pointer to this point of the window and clicks the left
    // button there, as a user does with the mouse.
    bool click(Window window, const QPoint &at);

private:
    void *m_display = nullptr; // Display *
    bool m_canSendInput = false;
};

#endif // X11CLIENT_H
