/*
 * Test helpers for driving a MainWindow: WindowWidgets looks up its widgets by object name,
 * PathState captures what the window shows about the typed path so QCOMPARE can check it against
 * an expected state, and ShownWindow builds, shows and exposes a window together with its widgets.
 * A test normally creates a ShownWindow, checks exposed, acts on ui and compares PathState::of(ui)
 * with PathState::valid(...) or PathState::invalid().
 */
#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

#include "mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

// The widgets of a main window, found by their object names as a user of the
// window's object tree sees them.
struct WindowWidgets
{
    // Each member is looked up once, here; a window without any one of these widgets ends the test
    // run through qFatal rather than leaving a null pointer for a test to dereference later.
    explicit WindowWidgets(QWidget *window)
        : path(find<QLineEdit>(window, "CE_Browse"))
        , browse(find<QPushButton>(window, "CB_Browse"))
        , invalidFile(find<QLabel>(window, "CL_InvalidFile"))
        , outputPath(find<QLabel>(window, "CL_OutputURL"))
        , status(find<QLabel>(window, "CL_Status"))
        , progress(find<QProgressBar>(window, "CPb_progressBar"))
        , multiplier(find<QCheckBox>(window, "CC_GenerateMult"))
        , encodings(find<QComboBox>(window, "CCb_EoncodingMethod"))
        , gamma22(find<QPushButton>(window, "CB_G22"))
        , gamma10(find<QPushButton>(window, "CB_G10"))
        , gamma(find<QDoubleSpinBox>(window, "CSpin_Gamma"))
        , encode(find<QPushButton>(window, "CB_Compress"))
    {
    }

    template <class T>
    static T *find(QWidget *window, const char *name)
    {
        // findChild searches the whole object tree below the window, not just direct children, so
        // widgets nested in layouts or group boxes are found.
        T *widget = window->findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("The window has no %s named %s", T::staticMetaObject.className(), name);
        return widget;
    }

    // The pointers do not own their widgets; they stay valid only as long as the window passed to
    // the constructor.
    QLineEdit *path;
    QPushButton *browse;
    QLabel *invalidFile;
    QLabel *outputPath;
    QLabel *status;
    QProgressBar *progress;
    QCheckBox *multiplier;
    QComboBox *encodings;
    QPushButton *gamma22;
    QPushButton *gamma10;
    QDoubleSpinBox *gamma;
    QPushButton *encode;
};

// What the window shows about the path in the path field.
struct PathState
{
    QString message;     // red label
    QString outputPath;  // blue label
    bool outputEnabled;
    bool encodeEnabled;

    // Reads the current state from the widgets, for comparison with valid() or invalid().
    static PathState of(const WindowWidgets &ui)
    {
        return { ui.invalidFile->text(), ui.outputPath->text(), ui.outputPath->isEnabled(),
                 ui.encode->isEnabled() };
    }
    // An empty message stands for a hidden or cleared red label; both the output label and Encode
    // are expected to be enabled.
    static PathState valid(const QString &outputPath)
    {
        return { QString(), outputPath, true, true };
    }
    static PathState invalid()
    {
        return { QStringLiteral("Invalid file!"), QStringLiteral("N/A"), false, false };
    }

    // All four fields must match; a state that differs only in whether Encode is enabled counts as
    // different.
    bool operator==(const PathState &other) const
    {
        return message == other.message && outputPath == other.outputPath
            && outputEnabled == other.outputEnabled && encodeEnabled == other.encodeEnabled;
    }
};

// Lets QCOMPARE print both states when they differ.
inline char *toString(const PathState &state)
{
    const QString text = QStringLiteral("message \"%1\", output \"%2\" (%3), Encode %4")
                             .arg(state.message, state.outputPath,
                                  state.outputEnabled ? QStringLiteral("enabled")
                                                      : QStringLiteral("disabled"),
                                  state.encodeEnabled ? QStringLiteral("enabled")
                                                      : QStringLiteral("disabled"));
    // QTest frees the returned string with delete[], which matches qstrdup's allocation.
    return qstrdup(text.toUtf8().constData());
}

// A main window shown on screen, as the program shows it, with its widgets.
struct ShownWindow
{
    // ui is built from &window before window.show(); this relies on window being declared before
    // ui, since members are initialised in declaration order.
    ShownWindow()
        : ui(&window)
    {
        window.show();
        // Stays false when the window is not exposed within qWaitForWindowExposed's default
        // timeout, for example with no usable display; tests should check it before interacting.
        exposed = QTest::qWaitForWindowExposed(&window);
    }

    MainWindow window;
    WindowWidgets ui;
    bool exposed = false;
};

#endif // WINDOWFIXTURE_H
