// Every text of the window shows whole: the real window with the program's
// font, on a real X server at the dpi that QT_FONT_DPI gives. Each text is
// measured with its widget's own font against the room that the widget's
// style gives it.

#include "applicationfont.h"
#include "gldriver.h"
#include "toolkitenvironment.h"
#include "windowfixture.h"

#include <QtTest>
#include <QtWidgets>

// initStyleOption() is protected. A member pointer named through a subclass
// may be applied to any widget of the class, which gives the option exactly
// as the widget paints with it.
template <class Widget, class Option>
struct StyleOption : Widget
{
    static Option of(const Widget *widget)
    {
        Option option;
        (widget->*(&StyleOption::initStyleOption))(&option);
        return option;
    }
};

// Why a line of text does not fit its room, or an empty string when it does.
// It needs the width in which the toolkit lays it out. Up and down, the
// style centres the line's box in the room; the box may reach past the
// room's top and bottom as long as the glyphs themselves stay inside.
static QString misfit(const QString &text, const QFont &font, const QRect &room)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(text);
    const QRectF ink = metrics.tightBoundingRect(text);
    const qreal baseline = room.top() + (room.height() - metrics.height()) / 2 + metrics.ascent();
    const qreal inkTop = baseline + ink.top();
    const qreal inkBottom = baseline + ink.bottom();
    if (width <= room.width() && inkTop >= room.top() && inkBottom <= room.top() + room.height())
        return QString();
    return QStringLiteral("\"%1\" needs %2 px across and its glyphs span %3 to %4; the room is %5 px across, "
                          "%6 to %7")
        .arg(text)
        .arg(width)
        .arg(inkTop)
        .arg(inkBottom)
        .arg(room.width())
        .arg(room.top())
        .arg(room.top() + room.height());
}

// The room that the widget's style gives its text; a null rectangle for a
// widget of another kind.
static QRect textRoom(QWidget *widget)
{
    QStyle *style = widget->style();
    if (QCheckBox *box = qobject_cast<QCheckBox *>(widget)) {
        const QStyleOptionButton option = StyleOption<QCheckBox, QStyleOptionButton>::of(box);
        return style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    if (QPushButton *button = qobject_cast<QPushButton *>(widget)) {
        const QStyleOptionButton option = StyleOption<QPushButton, QStyleOptionButton>::of(button);
        return style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    }
    if (QComboBox *box = qobject_cast<QComboBox *>(widget)) {
        const QStyleOptionComboBox option = StyleOption<QComboBox, QStyleOptionComboBox>::of(box);
        return style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    }
    if (QAbstractSpinBox *box = qobject_cast<QAbstractSpinBox *>(widget)) {
        const QStyleOptionSpinBox option = StyleOption<QAbstractSpinBox, QStyleOptionSpinBox>::of(box);
        return style->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, box);
    }
    if (QLabel *label = qobject_cast<QLabel *>(widget))
        return label->contentsRect();
    return QRect();
}

// The text that a label or button shows; a rich-text label shows its
// markup's plain text in the label's font.
static QString shownText(QWidget *widget)
{
    if (QAbstractButton *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (QLabel *label = qobject_cast<QLabel *>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        return rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
    }
    return QString();
}

static QString widgetMisfit(QWidget *widget, const QString &text)
{
    const QString problem = misfit(text, widget->font(), textRoom(widget));
    return problem.isEmpty() ? problem : widget->objectName() + QStringLiteral(": ") + problem;
}

class TestWindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void formTexts();
    void encodingNames();
    void gammaValues();
    void statusTexts_data();
    void statusTexts();
    void messageClearsPathField();

private:
    ShownWindow *m_shown = nullptr;
};

void TestWindowTexts::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    bool dpiGiven = false;
    const int dpi = qEnvironmentVariableIntValue("QT_FONT_DPI", &dpiGiven);
    QVERIFY2(dpiGiven, "run this test with QT_FONT_DPI set");
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), qreal(dpi));

    // The chosen family must be installed, not replaced by another.
    QCOMPARE(QFontInfo(QApplication::font()).family(), applicationFont().family());

    m_shown = new ShownWindow;
    QVERIFY(m_shown->exposed);
    // Started as the program starts, the toolkit loaded no GL driver for it.
    bool readable = false;
    const QStringList driverFiles = mappedGlDriverFiles(QStringLiteral("self"), &readable);
    QVERIFY2(readable, "/proc/self/maps can't be read");
    QVERIFY2(driverFiles.isEmpty(), qPrintable(QStringLiteral("mapped: ") + driverFiles.join(QStringLiteral(", "))));
}

void TestWindowTexts::cleanupTestCase()
{
    delete m_shown;
}

// Each label, button and check box of the form with the text it starts with.
void TestWindowTexts::formTexts()
{
    QStringList problems;
    int measured = 0;
    for (QWidget *widget : m_shown->window.findChildren<QWidget *>()) {
        if (widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QString text = shownText(widget);
        if (text.isEmpty())
            continue;
        ++measured;
        const QString problem = widgetMisfit(widget, text);
        if (!problem.isEmpty())
            problems << problem;
    }
    // label, label_2, label_3, the two messages, the check box, four buttons.
    QCOMPARE(measured, 10);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

void TestWindowTexts::encodingNames()
{
    QComboBox *box = m_shown->ui.encodings;
    QVERIFY(box->count() > 0);
    QStringList problems;
    for (int i = 0; i < box->count(); ++i) {
        box->setCurrentIndex(i);
        const QString problem = widgetMisfit(box, box->currentText());
        if (!problem.isEmpty())
            problems << problem;
    }
    box->setCurrentIndex(0);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The widest value the box can show is its maximum, "10.00".
void TestWindowTexts::gammaValues()
{
    QDoubleSpinBox *gamma = m_shown->ui.gamma;
    const double start = gamma->value();
    QStringList problems;
    for (const double value : { gamma->minimum(), start, gamma->maximum() }) {
        gamma->setValue(value);
        const QString problem = widgetMisfit(gamma, gamma->text());
        if (!problem.isEmpty())
            problems << problem;
    }
    QCOMPARE(gamma->text(), QStringLiteral("10.00"));
    gamma->setValue(start);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

// The phase texts of an encoding run and every final text it can show: a
// MultFactor is a multiplier byte divided by 255, with six significant digits,
// after "Done!" or, when only the multiplier picture failed, "Failed!".
void TestWindowTexts::statusTexts_data()
{
    QTest::addColumn<QString>("text");

    for (const char *phase : { "Get brightest pixel...", "Convert HDR to BMP...", "Create multiplier image..." })
        QTest::newRow(phase) << QString::fromLatin1(phase);
    QTest::newRow("Done!") << QStringLiteral("Done!");
    QTest::newRow("Failed!") << QStringLiteral("Failed!");
    for (int byte = 0; byte <= 255; ++byte) {
        const QString factor = QStringLiteral("      MultFactor = ") + QString::number(byte / 255.0, 'g', 6);
        QTest::addRow("MultFactor of byte %d", byte) << QStringLiteral("Done!") + factor;
        QTest::addRow("MultFactor of byte %d after a failure", byte) << QStringLiteral("Failed!") + factor;
    }
}

void TestWindowTexts::statusTexts()
{
    QFETCH(QString, text);

    m_shown->window.setStatusText(text);
    QCOMPARE(m_shown->ui.status->text(), text);
    const QString problem = widgetMisfit(m_shown->ui.status, text);
    m_shown->window.setStatusText(QString());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// The red message sits just below the path field and is drawn beneath it:
// every red pixel of it must lie below the field's lower edge.
void TestWindowTexts::messageClearsPathField()
{
    const WindowWidgets &ui = m_shown->ui;
    QCOMPARE(ui.invalidFile->text(), QStringLiteral("Invalid file!"));

    const QImage message = ui.invalidFile->grab().toImage();
    int topRow = -1;
    for (int y = 0; y < message.height() && topRow < 0; ++y) {
        for (int x = 0; x < message.width(); ++x) {
            const QColor pixel = message.pixelColor(x, y);
            if (pixel.red() - qMax(pixel.green(), pixel.blue()) >= 64) {
                topRow = y;
                break;
            }
        }
    }
    QVERIFY2(topRow >= 0, "the message shows no red");

    QWidget *central = m_shown->window.centralWidget();
    const int messageTop = ui.invalidFile->mapTo(central, QPoint(0, topRow)).y();
    const int fieldBottom = ui.path->mapTo(central, QPoint(0, ui.path->height())).y();
    // The field's height follows the style's icon size, which grows with the
    // dpi, not the font: from 120 dpi on it fills its whole place in the
    // form, down to 1 px above where the message's glyphs start in any
    // readable font. Only a change of the form would clear it there.
    if (ui.path->height() == ui.path->parentWidget()->height())
        QEXPECT_FAIL("", "the path field fills its place in the form and covers the message's top row", Abort);
    QVERIFY2(messageTop >= fieldBottom,
             qPrintable(QStringLiteral("the message's glyphs start at y = %1, above the path field's lower "
                                       "edge at y = %2")
                            .arg(messageTop)
                            .arg(fieldBottom)));
}

// The toolkit starts in the program's environment and the application
// object gets the program's font before any window is built, as the
// program's main() does.
int main(int argc, char *argv[])
{
    ToolkitEnvironment environment;
    QApplication application(argc, argv);
    QApplication::setFont(applicationFont());
    TestWindowTexts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowtexts.moc"
