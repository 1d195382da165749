// Mouse events go through the window as the platform delivers them, so that
// a press that is dragged off a button reaches the button as a real one does.
#define QTEST_QPA_MOUSE_HANDLING

#include "mainwindow.h"
#include "mainwindowform.h"
#include "windowfixture.h"

#include <QtTest>
#include <QtWidgets>

#include <memory>
#include <vector>

// The suite's application object is started with this path among its
// arguments; the window must not pick it up.
static const char StartArgument[] = "/tmp/lumivane-start-argument/sky.hdr";

// The window's fixed size in pixels; it is the geometry, minimum and maximum of the window in the
// form table, and the size that windowCannotBeResized expects to survive any resize.
static const int WindowWidth = 365;
static const int WindowHeight = 230;

// The form's widgets and layouts, in the order of its members.
static const QStringList &formObjectNames()
{
    // The same order as the member list in formMembersAreTheNamedObjects, which compares the two
    // lists entry by entry, so a form member that is added or moved must be placed here in the
    // same spot. The list also chooses which objects namedObjectProperties and
    // widgetsGoWithTheWindow look at.
    static const QStringList names = {
        "centralWidget",   "CL_InvalidFile",  "layoutWidget",  "horizontalLayout_3",
        "CE_Browse",       "CB_Browse",       "label",         "CL_OutputURL",
        "CPb_progressBar", "label_3",         "CL_Status",     "CC_GenerateMult",
        "CCb_EoncodingMethod", "label_2",     "layoutWidget1", "formLayout",
        "CB_G22",          "CB_G10",          "layoutWidget2", "horizontalLayout",
        "CSpin_Gamma",     "CB_Compress",     "menuBar",       "statusBar",
    };
    return names;
}

// QObject::receivers() is protected. A member pointer named through a
// subclass may be applied to any QObject.
struct ReceiverCount : QObject
{
    static int of(const QObject *sender, const char *signal)
    {
        // Taking the address through the subclass gives a pointer to a QObject member, which may
        // then be applied to any QObject sender. The call returns how many connections the given
        // SIGNAL() string has on that sender; slotConnections uses it before and after a
        // disconnect.
        return (sender->*(&ReceiverCount::receivers))(signal);
    }
};

// Each private slot is one test case and runs on its own window, so nothing carries over from one
// case to the next; the _data slots fill the rows that the slot of the same name reads with
// QFETCH.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The window as the constructor leaves it.
    void startState_data();
    void startState();
    void encodingListAtStart();
    void constructorChangesOnlyItsOwnSettings();
    void startArgumentsReachNothing();
    void messageLabelsShowTheirColours();

    // The form.
    void formWidgets_data();
    void formWidgets();
    void formMembersAreTheNamedObjects();
    void focusFollowsCreationOrder();
    void formKeepsWindowName_data();
    void formKeepsWindowName();
    void widgetsGoWithTheWindow();
    void windowCannotBeResized();
    void creditLabelHoldsOneLink();
    void slotsOfTheWindowClass();
    void slotConnections_data();
    void slotConnections();

    // The path check.
    void pathCheck_data();
    void pathCheck();
    void typingLetterByLetter();
    void sameTextAgainRunsNoCheck_data();
    void sameTextAgainRunsNoCheck();

    // The option slots.
    void gammaButtons_data();
    void gammaButtons();
    void encodingChoice_data();
    void encodingChoice();

private:
    // Holds the files that initTestCase makes for the path cases; it is removed when the test
    // object goes away at the end of the run.
    QTemporaryDir m_files;
};

// Runs once before any case. It makes a folder whose name ends in ".hdr" and a text file named
// "notes.hdr", so that pathCheck can show that the check goes by the text alone and does not look
// at what is on disk.
void TestMainWindow::initTestCase()
{
    // An invalid temporary folder would make every later path into it meaningless, so the run
    // stops here with the reason.
    QVERIFY2(m_files.isValid(), qPrintable(m_files.errorString()));
    QVERIFY(QDir(m_files.path()).mkdir(QStringLiteral("pictures.hdr")));
    QFile notAPicture(m_files.filePath(QStringLiteral("notes.hdr")));
    QVERIFY(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("not a Radiance picture\n");
}

// ---------------------------------------------------------------------------
// Start-up

void TestMainWindow::startState_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    // Names each row "object property", for example "CL_OutputURL enabled", so that a failing row
    // says at once which setting of which object is wrong.
    const auto row = [](const char *name, const char *property, const QVariant &value) {
        QTest::addRow("%s %s", name, property) << QString::fromLatin1(name) << QByteArray(property)
                                                << value;
    };
    row("MainWindow", "windowTitle", QStringLiteral("Lumivane"));
    row("MainWindow", "objectName", QStringLiteral("MainWindow"));
    row("MainWindow", "size", QSize(WindowWidth, WindowHeight));
    row("MainWindow", "minimumSize", QSize(WindowWidth, WindowHeight));
    row("MainWindow", "maximumSize", QSize(WindowWidth, WindowHeight));
    row("MainWindow", "visible", false);
    row("CE_Browse", "text", QString());
    // The constructor sets this text. The bare form has "Invalid File!" with a capital F, which
    // formWidgets checks, so these two rows tell the two apart.
    row("CL_InvalidFile", "text", QStringLiteral("Invalid file!"));
    row("CL_InvalidFile", "styleSheet", QStringLiteral("QLabel { color : red; }"));
    row("CL_OutputURL", "text", QStringLiteral("N/A"));
    row("CL_OutputURL", "styleSheet", QStringLiteral("QLabel { color : blue; }"));
    row("CL_OutputURL", "enabled", false);
    row("CB_Compress", "enabled", false);
    row("CCb_EoncodingMethod", "currentIndex", 0);
    row("CCb_EoncodingMethod", "currentText", QStringLiteral("log10RGB"));
    row("CC_GenerateMult", "checked", true);
    row("CC_GenerateMult", "enabled", true);
    // Both the value and the shown text are checked: 2.2 with two decimals reads "2.20".
    row("CSpin_Gamma", "value", 2.2);
    row("CSpin_Gamma", "text", QStringLiteral("2.20"));
    row("CPb_progressBar", "value", 0);
    row("CL_Status", "text", QString());
}

void TestMainWindow::startState()
{
    QFETCH(QString, objectName);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    MainWindow window;
    // The window is not one of its own children, so its name is matched first and findChild is
    // used only for the objects inside it.
    QObject *object = objectName == window.objectName() ? &window
                                                        : window.findChild<QObject *>(objectName);
    QVERIFY2(object, qPrintable(objectName));
    // QVariant equality compares type and value. A row whose value has another type than the
    // property, such as int against double, fails even when the numbers match.
    QCOMPARE(object->property(property.constData()), expected);
}

void TestMainWindow::encodingListAtStart()
{
    // The fixture that finds the named widgets of this window is built here, after the window,
    // since it is made from the window itself.
    MainWindow window;
    const WindowWidgets ui(&window);

    QStringList names;
    for (int i = 0; i < ui.encodings->count(); ++i) {
        names << ui.encodings->itemText(i);
        // Each entry must be plain text only, with no icon and no user data attached.
        QVERIFY(ui.encodings->itemIcon(i).isNull());
        QVERIFY(!ui.encodings->itemData(i).isValid());
    }
    const QStringList expected = { "log10RGB", "log2RGB", "logRGB", "RGBM", "RGBD" };
    QCOMPARE(names, expected);
    QCOMPARE(ui.encodings->currentIndex(), 0);
    QVERIFY(!ui.encodings->isEditable());
    // The check box starts ticked, and the window's own getter must report the same.
    QVERIFY(window.isMultiplierChecked());
}

// Every writable property of the window and of the form's objects, keyed
// "object.property". Values that do not even compare equal to themselves
// (cursors, for one) cannot be compared and are left out.
static QMap<QString, QVariant> namedObjectProperties(QWidget *window)
{
    // The window comes first, then each named form object. A name that is not found gives a null
    // entry, which the loop below passes over.
    QList<QObject *> objects = { window };
    for (const QString &name : formObjectNames())
        objects << window->findChild<QObject *>(name);

    QMap<QString, QVariant> values;
    for (QObject *object : qAsConst(objects)) {
        if (!object)
            continue;
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.isReadable() || !property.isWritable())
                continue;
            const QVariant value = property.read(object);
            // A QVariant whose type has no registered comparison never compares equal, not even to
            // itself, so it would show up as changed in every snapshot. Such values are dropped
            // here.
            if (value != value)
                continue;
            // Keys have the form "objectName.propertyName", for example "CSpin_Gamma.value". A
            // QMap keeps them sorted, so the lists built from them come out in alphabetical order.
            values.insert(object->objectName() + QLatin1Char('.') + QLatin1String(property.name()),
                          value);
        }
    }
    return values;
}

// The "object.property" keys whose values differ between two snapshots.
static QStringList changedProperties(const QMap<QString, QVariant> &before,
                                     const QMap<QString, QVariant> &after)
{
    QStringList changed;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        // A key that is only in before is not reported. Only keys that are new or whose value
        // differs in after are listed, in the sorted order of after.
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            changed << it.key();
    }
    return changed;
}

// The constructor's own settings on top of the form are the two styles, the
// encoding list and the first path check; nothing else may differ from a
// bare form.
void TestMainWindow::constructorChangesOnlyItsOwnSettings()
{
    // A plain QMainWindow with only the form applied is the baseline. The MainWindow below is the
    // same form plus whatever its constructor adds.
    QMainWindow bare;
    MainWindowForm form;
    form.setup(&bare);
    MainWindow window;

    const QMap<QString, QVariant> before = namedObjectProperties(&bare);
    const QMap<QString, QVariant> after = namedObjectProperties(&window);
    // Both windows must expose the same set of keys first; otherwise a property that exists on one
    // side only would be missed by changedProperties, which does not report such keys.
    QCOMPARE(after.keys(), before.keys());

    const QStringList changed = changedProperties(before, after);
    // Written in alphabetical order, because changedProperties walks the sorted map. The encoding
    // index and text change because the constructor fills the list, so the selection moves from -1
    // to 0.
    const QStringList expected = {
        "CB_Compress.enabled",
        "CCb_EoncodingMethod.currentIndex",
        "CCb_EoncodingMethod.currentText",
        "CL_InvalidFile.styleSheet",
        "CL_InvalidFile.text",
        "CL_OutputURL.enabled",
        "CL_OutputURL.styleSheet",
    };
    QCOMPARE(changed, expected);
}

void TestMainWindow::startArgumentsReachNothing()
{
    // The suite's main() gave the application a toolkit option and a path.
    const QStringList arguments = QCoreApplication::arguments();
    // The path that main() added must still be among the application's arguments, while the
    // "-style" option must be gone, taken out by QApplication.
    QVERIFY2(arguments.contains(QLatin1String(StartArgument)), qPrintable(arguments.join(' ')));
    QVERIFY(!arguments.contains(QLatin1String("-style")));

    ShownWindow shown;
    QVERIFY(shown.exposed);
    // Although a path ending in ".hdr" was given at start-up, the field stays empty and the state
    // matches the fixture's invalid state.
    QCOMPARE(shown.ui.path->text(), QString());
    QCOMPARE(PathState::of(shown.ui), PathState::invalid());
}

// Counts the pixels of a rendered widget whose colour is near the given one.
static int pixelsNear(const QImage &image, QColor colour)
{
    // Counts pixels, not just finds one, so that the tests can ask for "some" of one colour and
    // "none" of the other.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts when each of its channels is within 60 of the target. For red
            // (255,0,0), a pixel of (210,40,30) counts, while white text or a grey background does
            // not.
            if (qAbs(pixel.red() - colour.red()) < 60 && qAbs(pixel.green() - colour.green()) < 60
                && qAbs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    }
    return count;
}

// The style sheets are what the user sees: the message in red, the output
// path in blue, also while its label is disabled.
void TestMainWindow::messageLabelsShowTheirColours()
{
    ShownWindow shown;
    QVERIFY(shown.exposed);
    // The output label starts disabled, and the blue check below is made in that state.
    QVERIFY(!shown.ui.outputPath->isEnabled());

    const QImage message = shown.ui.invalidFile->grab().toImage();
    const QImage output = shown.ui.outputPath->grab().toImage();
    // Each label is rendered on its own, so the colours of one cannot reach the count of the
    // other.
    QVERIFY(pixelsNear(message, Qt::red) > 0);
    QCOMPARE(pixelsNear(message, Qt::blue), 0);
    QVERIFY(pixelsNear(output, Qt::blue) > 0);
    QCOMPARE(pixelsNear(output, Qt::red), 0);
}

// ---------------------------------------------------------------------------
// The form

// Settings that every widget of the form has unless its row says otherwise.
static QVariantMap widgetDefaults()
{
    // Each widget row is merged over these values, so a row only lists what differs. Layout rows
    // do not get them.
    return {
        { "windowType", int(Qt::Widget) },
        { "minimumSize", QSize(0, 0) },
        { "maximumSize", QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) },
        { "styleSheet", QString() },
        { "ownFont", false },
        { "ownCursor", false },
        { "enabled", true },
    };
}

// The items of a layout in order, with how each was added when that is not
// the plain way (stretch 0, no alignment).
static QStringList layoutItems(QLayout *layout)
{
    QStringList items;
    // At most one of these casts succeeds. A form layout gets row and role text, a box layout gets
    // stretch factors, and any other layout gets only widget names and alignment.
    const QFormLayout *form = qobject_cast<const QFormLayout *>(layout);
    const QBoxLayout *box = qobject_cast<const QBoxLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // An item without a widget, such as a spacer, is listed as "(no widget)", so a spacer
        // added to a layout changes the list and fails the row.
        QString entry = item->widget() ? item->widget()->objectName() : QStringLiteral("(no widget)");
        if (form) {
            int row = -1;
            // Both outputs are given starting values before getItemPosition fills them in.
            QFormLayout::ItemRole role = QFormLayout::SpanningRole;
            form->getItemPosition(i, &row, &role);
            const char *roleName = role == QFormLayout::LabelRole ? "label"
                : role == QFormLayout::FieldRole                  ? "field"
                                                                  : "spanning";
            // For example, the first button of the gamma layout reads "row 0 label: CB_G22".
            entry = QStringLiteral("row %1 %2: %3").arg(row).arg(QLatin1String(roleName), entry);
        }
        // Extra text is added only when an item is not added the plain way, for example
        // "CB_Compress stretch 1". A plain item stays just its name, as the form table expects.
        if (box && box->stretch(i) != 0)
            entry += QStringLiteral(" stretch %1").arg(box->stretch(i));
        if (item->alignment() != 0)
            entry += QStringLiteral(" aligned %1").arg(int(item->alignment()));
        items << entry;
    }
    return items;
}

// A widget of the same class as the given one, as that class makes it.
static std::unique_ptr<QWidget> plainWidgetLike(const QWidget *widget)
{
    // Matched by exact class name, so a subclass of any of these gets nullptr. readSetting then
    // returns an empty QVariant, and formWidgets fails that row with "no setting".
    const QByteArray className = widget->metaObject()->className();
    if (className == "QMainWindow")
        return std::make_unique<QMainWindow>();
    if (className == "QWidget")
        return std::make_unique<QWidget>();
    if (className == "QLabel")
        return std::make_unique<QLabel>();
    if (className == "QLineEdit")
        return std::make_unique<QLineEdit>();
    if (className == "QPushButton")
        return std::make_unique<QPushButton>();
    if (className == "QCheckBox")
        return std::make_unique<QCheckBox>();
    if (className == "QComboBox")
        return std::make_unique<QComboBox>();
    if (className == "QProgressBar")
        return std::make_unique<QProgressBar>();
    if (className == "QDoubleSpinBox")
        return std::make_unique<QDoubleSpinBox>();
    if (className == "QMenuBar")
        return std::make_unique<QMenuBar>();
    if (className == "QStatusBar")
        return std::make_unique<QStatusBar>();
    return nullptr;
}

static QString describe(const QVariant &value)
{
    QString text;
    // Uses QDebug's printing of a QVariant, which shows both its type and its value, for the
    // failure messages in formWidgets.
    QDebug(&text) << value;
    return text;
}

// Reads one setting of the form table: a Qt property or one of the few
// things that are not properties.
static QVariant readSetting(QObject *object, const QString &key)
{
    // At most one of the two casts succeeds. Keys that are not special for the object's kind fall
    // through to a plain property read at the end.
    QWidget *widget = qobject_cast<QWidget *>(object);
    QLayout *layout = qobject_cast<QLayout *>(object);
    if (widget) {
        if (key == QLatin1String("windowType"))
            return int(widget->windowType());
        if (key == QLatin1String("ownFont") || key == QLatin1String("ownCursor")) {
            // Measured against a plain widget of the same class, since some
            // classes (the line edit's text cursor) set their own.
            const Qt::WidgetAttribute attribute =
                key == QLatin1String("ownFont") ? Qt::WA_SetFont : Qt::WA_SetCursor;
            const std::unique_ptr<QWidget> plain = plainWidgetLike(widget);
            if (!plain)
                return QVariant();
            // The attribute alone decides whether a font was set. For the cursor, a shape
            // different from the plain widget's also counts, so label_3's explicit arrow cursor is
            // reported as its own.
            if (widget->testAttribute(attribute) != plain->testAttribute(attribute))
                return true;
            // For ownFont this is always false, because the comparison only applies to the cursor;
            // either way the result is a bool inside the QVariant.
            return attribute == Qt::WA_SetCursor && widget->cursor().shape() != plain->cursor().shape();
        }
        if (key == QLatin1String("font"))
            return widget->font();
        if (key == QLatin1String("cursorShape"))
            return int(widget->cursor().shape());
        if (key == QLatin1String("layout"))
            return widget->layout() ? widget->layout()->objectName() : QString();
        if (key == QLatin1String("windowPart")) {
            // Answers which part of a main window the widget fills. A widget in none of the three
            // parts, or with another kind of parent, gives an empty string.
            QMainWindow *window = qobject_cast<QMainWindow *>(widget->parentWidget());
            if (window && window->centralWidget() == widget)
                return QStringLiteral("central widget");
            if (window && window->menuWidget() == widget)
                return QStringLiteral("menu bar");
            // statusBar() is called here only to compare. The form is expected to have made the
            // status bar already, so it is assumed to be found rather than made.
            if (window && window->statusBar() == widget)
                return QStringLiteral("status bar");
            return QString();
        }
        // A menu bar's menus are its actions, so 0 means the form added no menus.
        if (key == QLatin1String("menus"))
            return widget->actions().size();
        if (key == QLatin1String("message")) {
            QStatusBar *bar = qobject_cast<QStatusBar *>(widget);
            // An empty QVariant for anything that is not a status bar makes the "message" row fail
            // as "no setting" rather than compare wrongly.
            return bar ? bar->currentMessage() : QVariant();
        }
    }
    if (layout) {
        if (key == QLatin1String("contentsMargins")) {
            const QMargins margins = layout->contentsMargins();
            // Put in a QVariantList as left, top, right, bottom, the same order as noMargins in
            // the form table.
            return QVariantList{ margins.left(), margins.top(), margins.right(), margins.bottom() };
        }
        if (key == QLatin1String("items"))
            return layoutItems(layout);
        if (key == QLatin1String("rowCount")) {
            QFormLayout *form = qobject_cast<QFormLayout *>(layout);
            // rowCount is given only for form layouts; on a box layout the result is empty and the
            // row fails.
            return form ? form->rowCount() : QVariant();
        }
    }
    // Any key not handled above is read as a property. An unknown name gives an empty QVariant,
    // which formWidgets reports as "no setting".
    return object->property(key.toLatin1().constData());
}

void TestMainWindow::formWidgets_data()
{
    QTest::addColumn<QString>("objectName");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    // A null QRect is the zero-size rect made by QRect(), which formWidgets treats as "do not
    // check".
    QTest::addColumn<QRect>("geometry"); // null: placed by a layout or by the window
    QTest::addColumn<QVariantMap>("settings");

    const QVariantMap defaults = widgetDefaults();
    const auto widgetRow = [&defaults](const char *name, const char *className, const char *parent,
                                       const QRect &geometry, const QVariantMap &settings) {
        // Each value in the row's settings replaces the default with the same key, so for example
        // the main window's windowType becomes Qt::Window.
        QVariantMap all = defaults;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            all.insert(it.key(), it.value());
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(parent) << geometry << all;
    };
    const auto layoutRow = [](const char *name, const char *className, const char *parent,
                              const QVariantMap &settings) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(parent) << QRect() << settings;
    };
    const QVariant noMargins = QVariantList{ 0, 0, 0, 0 }; // left, top, right, bottom
    // The gamma buttons must carry exactly the application font at 7 points. Taking the rest from
    // the application font keeps the comparison independent of the platform's default family.
    QFont gammaButtonFont = QApplication::font();
    gammaButtonFont.setPointSize(7);

    // The window's object name and title come from the form itself, checked here on a bare
    // QMainWindow.
    widgetRow("MainWindow", "QMainWindow", "", QRect(0, 0, WindowWidth, WindowHeight),
              { { "windowType", int(Qt::Window) },
                { "windowTitle", QStringLiteral("Lumivane") },
                { "minimumSize", QSize(WindowWidth, WindowHeight) },
                { "maximumSize", QSize(WindowWidth, WindowHeight) },
                { "animated", false } });
    widgetRow("centralWidget", "QWidget", "MainWindow", QRect(),
              { { "windowPart", QStringLiteral("central widget") } });
    widgetRow("CL_InvalidFile", "QLabel", "centralWidget", QRect(10, 40, 71, 16),
              { { "text", QStringLiteral("Invalid File!") } });
    widgetRow("layoutWidget", "QWidget", "centralWidget", QRect(10, 20, 341, 25),
              { { "layout", QStringLiteral("horizontalLayout_3") } });
    layoutRow("horizontalLayout_3", "QHBoxLayout", "layoutWidget",
              { { "spacing", 6 },
                { "contentsMargins", noMargins },
                { "items", QStringList{ "CE_Browse", "CB_Browse" } } });
    // Widgets placed by a layout get the null rect, since their geometry depends on the layout and
    // not on fixed numbers.
    widgetRow("CE_Browse", "QLineEdit", "layoutWidget", QRect(), { { "text", QString() } });
    widgetRow("CB_Browse", "QPushButton", "layoutWidget", QRect(),
              { { "text", QStringLiteral("Browse") } });
    widgetRow("label", "QLabel", "centralWidget", QRect(180, 70, 81, 20),
              { { "text", QStringLiteral("Encoding Method") } });
    widgetRow("CL_OutputURL", "QLabel", "centralWidget", QRect(10, 90, 351, 16),
              { { "text", QStringLiteral("N/A") },
                { "textFormat", QVariant::fromValue(Qt::RichText) },
                { "openExternalLinks", false } });
    widgetRow("CPb_progressBar", "QProgressBar", "centralWidget", QRect(10, 150, 351, 21),
              { { "value", 0 }, { "minimum", 0 }, { "maximum", 100 } });
    widgetRow("label_3", "QLabel", "centralWidget", QRect(230, 170, 131, 40),
              { { "ownCursor", true },
                { "cursorShape", int(Qt::ArrowCursor) },
                { "focusPolicy", QVariant::fromValue(Qt::NoFocus) },
                { "openExternalLinks", true },
                { "textFormat", QVariant::fromValue(Qt::AutoText) } });
    widgetRow("CL_Status", "QLabel", "centralWidget", QRect(10, 170, 211, 40),
              { { "text", QString() } });
    widgetRow("CC_GenerateMult", "QCheckBox", "centralWidget", QRect(10, 70, 161, 18),
              { { "checked", true },
                { "text", QStringLiteral("Generate \"Multiply\" image") },
                { "toolTip", QString() },
                { "statusTip", QString() },
                { "whatsThis", QString() } });
    // In the bare form the list is empty with no current item; the constructor fills it, as
    // constructorChangesOnlyItsOwnSettings shows.
    widgetRow("CCb_EoncodingMethod", "QComboBox", "centralWidget", QRect(270, 70, 81, 22),
              { { "editable", false }, { "count", 0 }, { "currentIndex", -1 },
                { "currentText", QString() } });
    widgetRow("label_2", "QLabel", "centralWidget", QRect(11, 115, 35, 21),
              { { "maximumSize", QSize(50, QWIDGETSIZE_MAX) },
                { "text", QStringLiteral("Gamma") } });
    widgetRow("layoutWidget1", "QWidget", "centralWidget", QRect(60, 110, 41, 31),
              { { "layout", QStringLiteral("formLayout") } });
    // Both buttons sit in the label column of their rows, with no spacing and no margins.
    layoutRow("formLayout", "QFormLayout", "layoutWidget1",
              { { "horizontalSpacing", 0 },
                { "verticalSpacing", 0 },
                { "contentsMargins", noMargins },
                { "rowCount", 2 },
                { "items", QStringList{ "row 0 label: CB_G22", "row 1 label: CB_G10" } } });
    widgetRow("CB_G22", "QPushButton", "layoutWidget1", QRect(),
              { { "maximumSize", QSize(30, QWIDGETSIZE_MAX) },
                { "ownFont", true },
                { "font", gammaButtonFont },
                { "text", QStringLiteral("2.2") } });
    widgetRow("CB_G10", "QPushButton", "layoutWidget1", QRect(),
              { { "maximumSize", QSize(30, QWIDGETSIZE_MAX) },
                { "ownFont", true },
                { "font", gammaButtonFont },
                { "text", QStringLiteral("1.0") } });
    widgetRow("layoutWidget2", "QWidget", "centralWidget", QRect(110, 110, 238, 31),
              { { "layout", QStringLiteral("horizontalLayout") } });
    layoutRow("horizontalLayout", "QHBoxLayout", "layoutWidget2",
              { { "spacing", 6 },
                { "contentsMargins", noMargins },
                { "items", QStringList{ "CSpin_Gamma", "CB_Compress" } } });
    // With a step of 0.1 inside 0.1 to 10.0, both gamma buttons' values and every start value in
    // gammaButtons_data fit in the range.
    widgetRow("CSpin_Gamma", "QDoubleSpinBox", "layoutWidget2", QRect(),
              { { "minimumSize", QSize(80, 0) },
                { "minimum", 0.1 },
                { "maximum", 10.0 },
                { "singleStep", 0.1 },
                { "decimals", 2 },
                { "value", 2.2 },
                { "text", QStringLiteral("2.20") },
                { "prefix", QString() },
                { "suffix", QString() } });
    widgetRow("CB_Compress", "QPushButton", "layoutWidget2", QRect(),
              { { "minimumSize", QSize(150, 0) }, { "text", QStringLiteral("Encode") } });
    widgetRow("menuBar", "QMenuBar", "MainWindow", QRect(),
              { { "windowPart", QStringLiteral("menu bar") }, { "menus", 0 } });
    widgetRow("statusBar", "QStatusBar", "MainWindow", QRect(),
              { { "windowPart", QStringLiteral("status bar") }, { "message", QString() } });
}

// The form as it stands when it is built, before the window's constructor
// adds its own settings.
void TestMainWindow::formWidgets()
{
    QFETCH(QString, objectName);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QVariantMap, settings);

    QMainWindow window;
    MainWindowForm form;
    // A plain QMainWindow is used so that only the form's setup, and not the MainWindow
    // constructor, decides what is checked here.
    form.setup(&window);

    QObject *object = objectName == window.objectName() ? &window
                                                        : window.findChild<QObject *>(objectName);
    QVERIFY2(object, "no object of this name in the window");
    // findChildren does not include the window itself, so 0 is expected for the window and exactly
    // 1 for any other object, which proves the name is used only once.
    QCOMPARE(window.findChildren<QObject *>(objectName).size(), object == &window ? 0 : 1);
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    // The top window has no parent and compares against an empty string. Layouts have the widget
    // they manage as their parent.
    QCOMPARE(object->parent() ? object->parent()->objectName() : QString(), parentName);
    // Only a widget row can have a non-null geometry, so the cast to QWidget does not give null
    // here.
    if (!geometry.isNull())
        QCOMPARE(qobject_cast<QWidget *>(object)->geometry(), geometry);

    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // Every key of the merged table is read, defaults included, so a setting that is missing
        // fails just like one with a wrong value.
        const QVariant actual = readSetting(object, it.key());
        QVERIFY2(actual.isValid(), qPrintable(QStringLiteral("no setting ") + it.key()));
        QVERIFY2(actual == it.value(),
                 qPrintable(QStringLiteral("%1 is %2, expected %3")
                                .arg(it.key(), describe(actual), describe(it.value()))));
    }
}

void TestMainWindow::formMembersAreTheNamedObjects()
{
    QMainWindow window;
    MainWindowForm form;
    form.setup(&window);

    // Reads the form's members in declaration order. Each must be non-null and must be the very
    // object that findChild returns for its name, so a member cannot point at a stale or duplicate
    // object.
    const QList<QObject *> members = {
        form.centralWidget,   form.CL_InvalidFile,      form.layoutWidget,  form.horizontalLayout_3,
        form.CE_Browse,       form.CB_Browse,           form.label,         form.CL_OutputURL,
        form.CPb_progressBar, form.label_3,             form.CL_Status,     form.CC_GenerateMult,
        form.CCb_EoncodingMethod, form.label_2,         form.layoutWidget1, form.formLayout,
        form.CB_G22,          form.CB_G10,              form.layoutWidget2, form.horizontalLayout,
        form.CSpin_Gamma,     form.CB_Compress,         form.menuBar,       form.statusBar,
    };
    QStringList names;
    for (QObject *member : members) {
        QVERIFY(member);
        names << member->objectName();
        QCOMPARE(window.findChild<QObject *>(member->objectName()), member);
    }
    QCOMPARE(names, formObjectNames());
}

// No tab order is set, so Tab follows the order in which the widgets were
// made; the labels, the layout widgets and the bars take no focus.
void TestMainWindow::focusFollowsCreationOrder()
{
    QMainWindow window;
    MainWindowForm form;
    form.setup(&window);
    window.show();
    // The focus chain is walked on a shown and exposed window, as the user would Tab through it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QStringList focusOrder;
    // The walk starts and ends at the path field, since the focus chain is a ring.
    QWidget *next = form.CE_Browse;
    do {
        // Objects with no name or with the "qt_" prefix are the toolkit's own children, such as
        // parts of the spin box or the combo box, and are not counted as form widgets.
        const bool formWidget = !next->objectName().isEmpty()
            && !next->objectName().startsWith(QLatin1String("qt_"));
        if (formWidget && (next->focusPolicy() & Qt::TabFocus))
            focusOrder << next->objectName();
        next = next->nextInFocusChain();
    } while (next != form.CE_Browse && focusOrder.size() <= 24);

    const QStringList expected = { "CE_Browse", "CB_Browse",  "CC_GenerateMult", "CCb_EoncodingMethod",
                                   "CB_G22",    "CB_G10",     "CSpin_Gamma",     "CB_Compress" };
    QCOMPARE(focusOrder, expected);
}

void TestMainWindow::formKeepsWindowName_data()
{
    QTest::addColumn<QString>("nameBefore");
    QTest::addColumn<QString>("nameAfter");

    // The form gives an unnamed window the name "MainWindow" but keeps a name that is already set;
    // the title is set in both cases.
    QTest::newRow("unnamed window") << QString() << QStringLiteral("MainWindow");
    QTest::newRow("named window") << QStringLiteral("ConverterWindow")
                                  << QStringLiteral("ConverterWindow");
}

void TestMainWindow::formKeepsWindowName()
{
    QFETCH(QString, nameBefore);
    QFETCH(QString, nameAfter);

    QMainWindow window;
    window.setObjectName(nameBefore);
    MainWindowForm form;
    form.setup(&window);
    QCOMPARE(window.objectName(), nameAfter);
    QCOMPARE(window.windowTitle(), QStringLiteral("Lumivane"));
}

// The form object owns nothing: the widgets belong to the window and go
// when it goes, each once (a second deletion would crash here or under the
// address sanitizer).
void TestMainWindow::widgetsGoWithTheWindow()
{
    // Held in a unique_ptr so that reset() destroys the window at a chosen point, while the
    // QPointers below are still there to watch it.
    std::unique_ptr<MainWindow> window(new MainWindow);
    QList<QPointer<QObject>> objects;
    for (const QString &name : formObjectNames()) {
        QObject *object = window->findChild<QObject *>(name);
        QVERIFY2(object, qPrintable(name));
        objects << object;
    }

    // Deleting the window must delete every form object through Qt's parent ownership; each
    // QPointer becomes null when its object is destroyed.
    window.reset();
    for (const QPointer<QObject> &object : qAsConst(objects))
        QVERIFY(object.isNull());
}

void TestMainWindow::windowCannotBeResized()
{
    ShownWindow shown;
    QVERIFY(shown.exposed);
    QCOMPARE(shown.window.size(), QSize(WindowWidth, WindowHeight));

    // Both a larger and a smaller request must leave the size as it was, since the minimum and
    // maximum are equal.
    shown.window.resize(600, 400);
    QCOMPARE(shown.window.size(), QSize(WindowWidth, WindowHeight));
    shown.window.resize(100, 50);
    QCOMPARE(shown.window.size(), QSize(WindowWidth, WindowHeight));
    // The limits must also reach the native window, so the platform itself does not offer
    // resizing.
    QCOMPARE(shown.window.windowHandle()->minimumSize(), QSize(WindowWidth, WindowHeight));
    QCOMPARE(shown.window.windowHandle()->maximumSize(), QSize(WindowWidth, WindowHeight));
}

// The credit line must show one clickable link that opens in the browser.
void TestMainWindow::creditLabelHoldsOneLink()
{
    MainWindow window;
    QLabel *credit = WindowWidgets::find<QLabel>(&window, "label_3");
    // The label's text must be taken as rich text; otherwise the HTML parsing below would not
    // match what the label shows.
    QVERIFY(Qt::mightBeRichText(credit->text()));

    QTextDocument document;
    // The label's text is parsed into a document so that its fragments and their link formats can
    // be examined.
    document.setHtml(credit->text());
    QStringList anchors;
    QString anchorText;
    bool inAnchor = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                // inAnchor remembers whether the fragment before was part of a link. A link split
                // over several fragments, for example by bold text inside it, is therefore counted
                // once.
                if (!inAnchor)
                    anchors << format.anchorHref();
                anchorText += it.fragment().text();
            }
            inAnchor = format.isAnchor();
        }
    }
    QCOMPARE(anchors.size(), 1);
    const QUrl target(anchors.first());
    QVERIFY2(target.isValid() && !target.host().isEmpty(), qPrintable(anchors.first()));
    QVERIFY(!anchorText.trimmed().isEmpty());
    // The link text must be the whole visible text, so the label holds nothing outside its one
    // link.
    QCOMPARE(anchorText.trimmed(), document.toPlainText().trimmed());
}

void TestMainWindow::slotsOfTheWindowClass()
{
    const QMetaObject &meta = MainWindow::staticMetaObject;
    QCOMPARE(meta.className(), "MainWindow");
    QCOMPARE(meta.superClass(), &QMainWindow::staticMetaObject);
    // Each count equals its offset, so MainWindow adds no properties, enums or class info of its
    // own, and no invokable constructors.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.constructorCount(), 0);

    struct Slot
    {
        const char *signature;
        QList<QByteArray> parameterNames;
    };
    // In the order the slots are declared, since the method index below follows that order.
    const QList<Slot> expected = {
        { "on_CE_Browse_textChanged(QString)", { "arg1" } },
        { "on_CB_Browse_released()", {} },
        { "on_CB_Compress_released()", {} },
        { "on_CB_G22_released()", {} },
        { "on_CB_G10_released()", {} },
        { "on_CCb_EoncodingMethod_currentIndexChanged(int)", { "index" } },
    };
    // The six slots must be all that MainWindow adds to the meta-object: no signals, no other
    // slots and no invokable methods.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), QByteArray(expected.at(i).signature));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        QCOMPARE(method.returnType(), int(QMetaType::Void));
        // The names of the declared parameters are checked too, so renaming arg1 or index fails
        // here.
        QCOMPARE(method.parameterNames(), expected.at(i).parameterNames);
    }

    MainWindow window;
    // qt_metacast with the class's own name must return the object's own address.
    QCOMPARE(window.qt_metacast("MainWindow"), static_cast<void *>(&window));
}

void TestMainWindow::slotConnections_data()
{
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("slot");

    // The SIGNAL and SLOT macros give the same normalized strings that connect and disconnect use,
    // with their type prefix.
    QTest::newRow("path field") << "CE_Browse" << QByteArray(SIGNAL(textChanged(QString)))
                                << QByteArray(SLOT(on_CE_Browse_textChanged(QString)));
    QTest::newRow("Browse") << "CB_Browse" << QByteArray(SIGNAL(released()))
                            << QByteArray(SLOT(on_CB_Browse_released()));
    QTest::newRow("Encode") << "CB_Compress" << QByteArray(SIGNAL(released()))
                            << QByteArray(SLOT(on_CB_Compress_released()));
    QTest::newRow("gamma 2.2") << "CB_G22" << QByteArray(SIGNAL(released()))
                               << QByteArray(SLOT(on_CB_G22_released()));
    QTest::newRow("gamma 1.0") << "CB_G10" << QByteArray(SIGNAL(released()))
                               << QByteArray(SLOT(on_CB_G10_released()));
    QTest::newRow("encoding") << "CCb_EoncodingMethod"
                              << QByteArray(SIGNAL(currentIndexChanged(int)))
                              << QByteArray(SLOT(on_CCb_EoncodingMethod_currentIndexChanged(int)));
}

// Each slot hangs on its signal exactly once and nothing else listens there.
void TestMainWindow::slotConnections()
{
    QFETCH(QString, senderName);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, slot);

    MainWindow window;
    QObject *sender = window.findChild<QObject *>(senderName);
    QVERIFY(sender);
    // Exactly one connection on the signal before the disconnect.
    QCOMPARE(ReceiverCount::of(sender, signal.constData()), 1);
    // disconnect returns true only if this sender, signal, window and slot connection existed, and
    // the count of 0 afterwards shows it was the only one.
    QVERIFY(QObject::disconnect(sender, signal.constData(), &window, slot.constData()));
    QCOMPARE(ReceiverCount::of(sender, signal.constData()), 0);

    // The buttons are not wired to any of their other signals.
    if (qobject_cast<QAbstractButton *>(sender)) {
        // clicked(bool) and pressed() are checked only for buttons, which are the senders that
        // have them.
        QCOMPARE(ReceiverCount::of(sender, SIGNAL(clicked(bool))), 0);
        QCOMPARE(ReceiverCount::of(sender, SIGNAL(pressed())), 0);
    }
}

// ---------------------------------------------------------------------------
// The path check

void TestMainWindow::pathCheck_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    // The folder made in initTestCase. It exists on disk but is not a file, and the cases below
    // still count it as valid.
    const QString folderEndingInHdr = m_files.filePath(QStringLiteral("pictures.hdr"));
    // Going by these rows, the check looks only at the text. It must end in ".hdr" in any case of
    // letters, a leading blank does not matter, and anything after the suffix, even a blank or a
    // slash, makes it invalid.
    const struct
    {
        const char *name;
        QString text;
        bool valid;
    } cases[] = {
        { "empty", QString(), false },
        { "small suffix", QStringLiteral("/data/sky.hdr"), true },
        { "capital suffix", QStringLiteral("/data/SKY.HDR"), true },
        { "mixed suffix", QStringLiteral("/data/sky.hDr"), true },
        { "suffix alone", QStringLiteral(".hdr"), true },
        { "name without folder", QStringLiteral("sky.hdr"), true },
        { "blank before", QStringLiteral(" /data/sky.hdr"), true },
        { "blank after", QStringLiteral("/data/sky.hdr "), false },
        { "quoted", QStringLiteral("\"/data/sky.hdr\""), false },
        { "followed by .tga", QStringLiteral("/data/sky.hdr.tga"), false },
        { "followed by a letter", QStringLiteral("/data/sky.hdrx"), false },
        { "hdr without dot", QStringLiteral("/data/skyhdr"), false },
        { "other suffix", QStringLiteral("/data/sky.png"), false },
        { "backslashes", QStringLiteral("C:\\data\\Sky.HDR"), true },
        { "file that does not exist", QStringLiteral("/no/such/folder/sky.hdr"), true },
        { "file that is no picture", m_files.filePath(QStringLiteral("notes.hdr")), true },
        { "folder", folderEndingInHdr, true },
        { "folder with slash", folderEndingInHdr + QLatin1Char('/'), false },
    };
    for (const auto &c : cases) {
        // Every case runs twice: once typed key by key into the field and once set in one go with
        // setText.
        QTest::addRow("typed: %s", c.name) << true << c.text << c.valid;
        QTest::addRow("set: %s", c.name) << false << c.text << c.valid;
    }
}

// Each case starts from the opposite state, so the result cannot be left
// over from before.
void TestMainWindow::pathCheck()
{
    QFETCH(bool, typed);
    QFETCH(QString, text);
    QFETCH(bool, valid);

    MainWindow window;
    const WindowWidgets ui(&window);
    // A case that expects invalid first makes the field valid, while one that expects valid starts
    // from the window's invalid start state. Either way, the result must come from the new text.
    if (!valid) {
        ui.path->setText(QStringLiteral("/start/begin.hdr"));
        QCOMPARE(PathState::of(ui), PathState::valid(QStringLiteral("N/A")));
    }

    if (typed) {
        // Typing over the selection replaces the old text. An empty case has nothing to type, so
        // Backspace clears the selection instead.
        ui.path->selectAll();
        if (text.isEmpty())
            QTest::keyClick(ui.path, Qt::Key_Backspace);
        else
            QTest::keyClicks(ui.path, text);
    } else {
        ui.path->setText(text);
    }

    // Typing must give the exact text: any key the field does not take as typed, such as a blank
    // or a backslash, would show up here first.
    QCOMPARE(ui.path->text(), text);
    // A path that is typed or set never derives an output path.
    QCOMPARE(PathState::of(ui), valid ? PathState::valid(QStringLiteral("N/A")) : PathState::invalid());
}

void TestMainWindow::typingLetterByLetter()
{
    MainWindow window;
    const WindowWidgets ui(&window);
    const QString path = QStringLiteral("/data/my.pictures/sky.hdr");

    // Only the full text ends in ".hdr". Every prefix, including "/data/my.pictures/sky.hd", must
    // be invalid, so the dot in the folder name never counts.
    for (int i = 0; i < path.size(); ++i) {
        QTest::keyClick(ui.path, path.at(i).toLatin1());
        const bool complete = i == path.size() - 1;
        QCOMPARE(ui.path->text(), path.left(i + 1));
        QCOMPARE(PathState::of(ui),
                 complete ? PathState::valid(QStringLiteral("N/A")) : PathState::invalid());
    }

    // One letter more makes the path invalid, and Backspace makes it valid again, so the check
    // runs on every edit.
    QTest::keyClick(ui.path, 'x');
    QCOMPARE(PathState::of(ui), PathState::invalid());
    QTest::keyClick(ui.path, Qt::Key_Backspace);
    QCOMPARE(PathState::of(ui), PathState::valid(QStringLiteral("N/A")));
}

void TestMainWindow::sameTextAgainRunsNoCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("valid path") << QStringLiteral("/data/sky.hdr") << true;
    QTest::newRow("invalid path") << QStringLiteral("/data/sky.png") << false;
}

// Marks each widget that a check would set with a value that no check
// gives it; setting the same text again must leave the marks in place.
void TestMainWindow::sameTextAgainRunsNoCheck()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);

    MainWindow window;
    const WindowWidgets ui(&window);
    // The first setText runs the check, and the Encode button's state shows its result.
    ui.path->setText(text);
    QCOMPARE(ui.encode->isEnabled(), valid);

    // Each field is set to the opposite of what a check on this text would give, and both labels
    // to "mark", so any check that ran would overwrite at least one mark.
    const PathState marked = { QStringLiteral("mark"), QStringLiteral("mark"), !valid, !valid };
    ui.invalidFile->setText(marked.message);
    ui.outputPath->setText(marked.outputPath);
    ui.outputPath->setEnabled(marked.outputEnabled);
    ui.encode->setEnabled(marked.encodeEnabled);

    // The same text again must start no check, so the marks stay as they are.
    ui.path->setText(text);
    QCOMPARE(PathState::of(ui), marked);

    // A different text runs the check again.
    ui.path->setText(text + QLatin1Char('x'));
    // Appending 'x' makes either text invalid, so the check has run and replaced the marks.
    QCOMPARE(PathState::of(ui), PathState::invalid());
}

// ---------------------------------------------------------------------------
// The option slots

void TestMainWindow::gammaButtons_data()
{
    QTest::addColumn<double>("startValue");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("how");
    QTest::addColumn<double>("expected");

    const QStringList g22 = { "CB_G22" };
    const QStringList g10 = { "CB_G10" };
    // The start value always differs from the first button's value, so a press that is not
    // followed by the slot leaves a value that can be told apart.
    QTest::newRow("2.2 clicked") << 1.0 << g22 << "click" << 2.2;
    QTest::newRow("1.0 clicked") << 2.2 << g10 << "click" << 1.0;
    QTest::newRow("2.2 dragged off") << 1.0 << g22 << "drag off" << 2.2;
    // 7.5 is off both buttons' values, so the value can only become 1.0 through the slot.
    QTest::newRow("1.0 dragged off") << 7.5 << g10 << "drag off" << 1.0;
    QTest::newRow("2.2 by space key") << 0.1 << g22 << "space" << 2.2;
    QTest::newRow("1.0 by space key") << 10.0 << g10 << "space" << 1.0;
    // Two buttons one after the other: the last one decides. Starting from 2.2, the first button
    // may change nothing.
    QTest::newRow("2.2 then 1.0") << 2.2 << QStringList{ "CB_G22", "CB_G10" } << "click" << 1.0;
    QTest::newRow("1.0 then 2.2") << 2.2 << QStringList{ "CB_G10", "CB_G22" } << "click" << 2.2;
}

// The buttons act when they come up, not when they go down, and also when
// the pointer leaves them while pressed.
void TestMainWindow::gammaButtons()
{
    QFETCH(double, startValue);
    QFETCH(QStringList, buttons);
    QFETCH(QString, how);
    QFETCH(double, expected);

    ShownWindow shown;
    QVERIFY(shown.exposed);
    QDoubleSpinBox *gamma = shown.ui.gamma;
    // The snapshot is taken after the start value is set, so only what the buttons do is compared
    // at the end.
    gamma->setValue(startValue);
    const QMap<QString, QVariant> before = namedObjectProperties(&shown.window);

    for (const QString &name : qAsConst(buttons)) {
        QPushButton *button = WindowWidgets::find<QPushButton>(&shown.window, qPrintable(name));
        // This is the value before this one button; it shadows the snapshot of the same name
        // declared above for the rest of the loop.
        const double before = gamma->value();
        const QPoint inside = button->rect().center();
        if (how == QLatin1String("space")) {
            QTest::keyPress(button, Qt::Key_Space);
            // While the space key is only pressed, the value must not change yet.
            QCOMPARE(gamma->value(), before);
            QTest::keyRelease(button, Qt::Key_Space);
        } else {
            QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, inside);
            // The press must hold the button down, or the checks below would not test the press at
            // all.
            QVERIFY(button->isDown());
            QCOMPARE(gamma->value(), before);
            if (how == QLatin1String("drag off")) {
                // 30 pixels below the button's bottom edge, so it is surely outside the button.
                const QPoint outside(inside.x(), button->height() + 30);
                QTest::mouseMove(button, outside);
                QVERIFY(!button->isDown());
                // Moving the pointer off a held button lets it come up, and the value must already
                // be set then, before the mouse button is let go.
                QCOMPARE(gamma->value(), name == QLatin1String("CB_G22") ? 2.2 : 1.0);
                // Releasing outside the button must then do nothing more.
                QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, outside);
            } else {
                QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, inside);
            }
        }
    }
    QCOMPARE(gamma->value(), expected);
    // The shown text must match the value with two decimals, for example 1.0 gives "1.00".
    QCOMPARE(gamma->text(), QString::number(expected, 'f', 2));

    // The gamma is all that the buttons change.
    const QStringList changed = changedProperties(before, namedObjectProperties(&shown.window));
    // If the end value equals the start value, no property differs from the snapshot, as in "1.0
    // then 2.2" from 2.2. Otherwise only the spin box's value differs.
    QCOMPARE(changed, expected == startValue ? QStringList() : QStringList{ "CSpin_Gamma.value" });
}

void TestMainWindow::encodingChoice_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("enabled");

    // The check box is enabled unless RGBM or RGBD is the last choice, going by these rows; its
    // tick is never changed.
    QTest::newRow("RGBM, ticked") << QStringList{ "RGBM" } << true << false;
    QTest::newRow("RGBM, unticked") << QStringList{ "RGBM" } << false << false;
    QTest::newRow("RGBD, ticked") << QStringList{ "RGBD" } << true << false;
    QTest::newRow("RGBD, unticked") << QStringList{ "RGBD" } << false << false;
    QTest::newRow("RGBM then logRGB, ticked") << QStringList{ "RGBM", "logRGB" } << true << true;
    QTest::newRow("RGBD then logRGB, unticked") << QStringList{ "RGBD", "logRGB" } << false << true;
    QTest::newRow("RGBD then log2RGB, ticked") << QStringList{ "RGBD", "log2RGB" } << true << true;
    QTest::newRow("RGBM then log10RGB, unticked")
        << QStringList{ "RGBM", "log10RGB" } << false << true;
    QTest::newRow("RGBM then RGBD, ticked") << QStringList{ "RGBM", "RGBD" } << true << false;
    QTest::newRow("log2RGB, unticked") << QStringList{ "log2RGB" } << false << true;
}

// Chooses an encoding the way a keyboard user does, one step at a time.
static void chooseEncoding(QComboBox *box, const QString &name)
{
    // -1 means the name is not in the list. The QVERIFY then returns only from this helper, and
    // the caller checks currentTestFailed.
    const int target = box->findText(name);
    QVERIFY2(target >= 0, qPrintable(name));
    // With five entries at most four steps are needed. The limit of 10 ends the loop if a key does
    // not move the selection.
    for (int steps = 0; box->currentIndex() != target && steps < 10; ++steps)
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(box->currentText(), name);
}

void TestMainWindow::encodingChoice()
{
    QFETCH(QStringList, choices);
    QFETCH(bool, ticked);
    QFETCH(bool, enabled);

    ShownWindow shown;
    QVERIFY(shown.exposed);
    const WindowWidgets &ui = shown.ui;
    // Set before the snapshot, so ticking the box is not counted among the changes.
    ui.multiplier->setChecked(ticked);
    const QMap<QString, QVariant> before = namedObjectProperties(&shown.window);

    for (const QString &name : qAsConst(choices)) {
        chooseEncoding(ui.encodings, name);
        // A QVERIFY or QCOMPARE that fails inside chooseEncoding returns only from it, so the case
        // has to be stopped here.
        if (QTest::currentTestFailed())
            return;
        // After each choice the tick must be unchanged, both on the widget and as the window
        // reports it.
        QCOMPARE(ui.multiplier->isChecked(), ticked);
        QCOMPARE(shown.window.isMultiplierChecked(), ticked);
    }
    QCOMPARE(ui.multiplier->isEnabled(), enabled);

    // Besides the choice itself, only the check box's enabled state changes.
    QStringList expectedChanges;
    // The enabled state is true at start. It differs only when the last choice disables the box; a
    // box disabled in between and enabled again leaves no change.
    if (!enabled)
        expectedChanges << "CC_GenerateMult.enabled";
    // log10RGB is entry 0, where the window starts. Ending there restores index and text, as in
    // "RGBM then log10RGB".
    if (choices.last() != QLatin1String("log10RGB"))
        expectedChanges << "CCb_EoncodingMethod.currentIndex" << "CCb_EoncodingMethod.currentText";
    QCOMPARE(changedProperties(before, namedObjectProperties(&shown.window)), expectedChanges);
}

// The application object is made here so that it can be given arguments of
// its own: a toolkit option, which it takes away, and a path, which it keeps
// and which the window must ignore.
int main(int argc, char *argv[])
{
    // Only the program name is copied; the test framework gets the real argc and argv in qExec
    // below and so never sees these extra arguments.
    std::vector<char *> applicationArgv(argv, argv + 1);
    // Static so that the strings stay valid for as long as the application object exists, since it
    // keeps the argument pointers it is given.
    static char styleOption[] = "-style";
    static char styleName[] = "Fusion";
    // The array is sized from StartArgument, terminator included, so qstrcpy fits it exactly.
    static char path[sizeof(StartArgument)];
    qstrcpy(path, StartArgument);
    applicationArgv.insert(applicationArgv.end(), { styleOption, styleName, path });
    // argv ends with a null pointer that argc does not count: 1 + 3 + 1 entries give an argc of 4.
    applicationArgv.push_back(nullptr);
    int applicationArgc = int(applicationArgv.size()) - 1;

    // argc is passed by reference, and QApplication removes "-style Fusion" from it and from the
    // array. The path remains, as startArgumentsReachNothing checks.
    QApplication application(applicationArgc, applicationArgv.data());
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestMainWindow test;
    // qExec runs every private slot of the test object in declaration order, with its _data rows,
    // and its result becomes the program's exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
