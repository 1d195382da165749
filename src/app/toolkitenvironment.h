#ifndef TOOLKITENVIRONMENT_H
#define TOOLKITENVIRONMENT_H

#include <QtGlobal>

// The environment in which the toolkit starts the program's windows.
//
// The window draws no OpenGL, yet on an X server Qt's xcb platform loads the
// system's GL driver (Mesa's, with libLLVM and the DRM libraries) when it
// makes the first window: tens of megabytes and a slower start for nothing.
// Made before the QApplication, this object sets QT_XCB_GL_INTEGRATION to
// "none" so that no driver is loaded, unless the user's environment already
// names an integration, which then stands. Other platforms do not read it.
//
// Qt takes its choice once, when it makes the first window; restore(), to be
// called once that window exists, takes the setting out of the environment
// again, so that programs that the window starts (the browser for the
// credit link) get the user's environment unchanged.
class ToolkitEnvironment
{
public:
    ToolkitEnvironment();
    ~ToolkitEnvironment();

    void restore();

private:
    Q_DISABLE_COPY(ToolkitEnvironment)

    bool m_setHere = false;
};

#endif // TOOLKITENVIRONMENT_H
