// The five conversions as a whole on a real MainWindow:
// bytes, multiplier byte, the percentages that reach the real progress bar,
// the phase texts on the real status label, pictures without pixels and the
// failed allocation. The window stays hidden on the offscreen platform.

#include "edgecases.h"
#include "encodingparameters.h"
#include "fourchannelencoding.h"
#include "logarithmicencoding.h"
#include "mainwindow.h"
#include "mainwindowform.h"
#include "referencecoding.h"

#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

using edge::Inf;
using edge::NaN;

namespace {

// The two phase texts that the status label shows; the tests compare the label with them exactly.
const QString SearchText = QStringLiteral("Get brightest pixel...");
const QString ConvertText = QStringLiteral("Convert HDR to BMP...");

// The float's bit pattern, so that a comparison is exact rather than QCOMPARE's fuzzy comparison
// of floats.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The conversions free the picture they are given, so it must be malloc'ed.
float *mallocPicture(const QVector<float> &values)
{
    const std::size_t bytes = static_cast<std::size_t>(values.size()) * sizeof(float);
    // An empty picture still gets a one-byte block, so the conversion is handed a non-null pointer
    // that it can free; nothing is copied into it.
    float *picture = static_cast<float *>(std::malloc(bytes > 0 ? bytes : 1));
    if (bytes > 0)
        std::memcpy(picture, values.constData(), bytes);
    return picture;
}

// One pixel loop's reports as the real widgets show them: every change of the
// bar's value, each with the status text standing at that moment. QLabel has
// no change signal, so the text is read whenever the bar changes; every phase
// of a picture with pixels changes the bar at its first pixel (after
// QProgressBar::reset, which sets the value to -1), so each phase text that
// was shown while its phase reported is seen, in order.
class Observer : public QObject
{
public:
    Observer(QProgressBar *bar, QLabel *status) : status(status)
    {
        // The Observer is the connection's context, so the connection ends when the stack Observer
        // of a test goes out of scope and does not reach into the next test.
        connect(bar, &QProgressBar::valueChanged, this, [this](int value) {
            values.append(value);
            const QString text = this->status->text();
            // `texts` drops immediate repeats, so it lists each phase text once per run of
            // changes, while `events` keeps every change with its text.
            if (texts.isEmpty() || texts.last() != text)
                texts.append(text);
            events.append(qMakePair(value, text));
        });
    }

    QVector<int> values;
    QStringList texts;
    QVector<QPair<int, QString>> events;

private:
    QLabel *status;
};

// The bytes as a QVector of ints, so that a failed QCOMPARE prints both lists.
QVector<int> bytesOf(const unsigned char *bytes, std::int64_t count)
{
    QVector<int> out;
    for (std::int64_t i = 0; i < count; ++i)
        out.append(bytes[i]);
    return out;
}

QVector<int> changesOfOnePhase(int pixels)
{
    // What the bar signals for one phase after QProgressBar::reset().
    QVector<int> out;
    int previous = -1;
    for (int i = 0; i < pixels; ++i) {
        // For example, 3 pixels give 0, 50 and 100; 2 give 0 and 100; 1 gives 100 alone; 201 give
        // each percentage from 0 to 100 once, since 100 * i / 200 rises every second pixel.
        const int percent = pixels == 1 ? 100 : static_cast<int>(100LL * i / (pixels - 1));
        if (percent != previous)
            out.append(percent);
        previous = percent;
    }
    return out;
}

} // namespace

class TestConversions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formReachesTheRealWidgets();
    void inverseGammaFromTheSpinBox();

    void logarithmic_data();
    void logarithmic();
    void earlyEndEncodesAsUnticked();
    void multiplierBoxThroughTheWidget();

    void fourChannelPixels_data();
    void fourChannelPixels();
    void fourChannelWholePicture_data();
    void fourChannelWholePicture();

    void progressSequences_data();
    void progressSequences();
    void progressEveryCount();
    void phaseTexts_data();
    void phaseTexts();

    void allocationFailure_data();
    void allocationFailure();
    void picturesWithoutPixels_data();
    void picturesWithoutPixels();

    void conversionsMatchReference_data();
    void conversionsMatchReference();

    void statedRanges_data();
    void statedRanges();

private:
    struct Result
    {
        // The caller frees this with std::free once it has compared it.
        unsigned char *bytes = nullptr;
        // Stays -1 for RGBM and RGBD, since only the logarithmic branch of convert writes it.
        int multiplierByte = -1;
    };

    // Runs conversion `encoding` (the combo box's index) on the window, with
    // the multiplier box ticked or not through the real check box.
    Result convert(int encoding, bool ticked, double gamma, float *picture, int width, int height);
    MainWindowForm formOfWindow();

    // Each widget pointer below points into this window and is valid only until cleanup resets it.
    std::unique_ptr<MainWindow> window;
    QProgressBar *bar = nullptr;
    QLabel *status = nullptr;
    QCheckBox *multiplierBox = nullptr;
    QComboBox *encodings = nullptr;
    QDoubleSpinBox *gammaBox = nullptr;
};

void TestConversions::init()
{
    // init runs before each test function and each data row, so every case starts on a fresh
    // window whose progress bar, label and tick are in their initial state.
    window.reset(new MainWindow);
    bar = window->findChild<QProgressBar *>(QStringLiteral("CPb_progressBar"));
    status = window->findChild<QLabel *>(QStringLiteral("CL_Status"));
    multiplierBox = window->findChild<QCheckBox *>(QStringLiteral("CC_GenerateMult"));
    encodings = window->findChild<QComboBox *>(QStringLiteral("CCb_EoncodingMethod"));
    gammaBox = window->findChild<QDoubleSpinBox *>(QStringLiteral("CSpin_Gamma"));
    // The object names are those of the window's form; a renamed widget leaves a null pointer and
    // stops the test here.
    QVERIFY(bar && status && multiplierBox && encodings && gammaBox);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(status->text(), QString());
    QVERIFY(multiplierBox->isChecked());
    // inverseGamma is global state that convert overwrites, so it is reset for tests that call the
    // conversions directly.
    inverseGamma = 1.0f;
    QCOMPARE(scaleFactor, 1.0f);
}

void TestConversions::cleanup()
{
    window.reset();
    // scaleFactor must still be 1 after the window is gone, which shows that the conversions run
    // in this test function left it unchanged.
    QCOMPARE(scaleFactor, 1.0f); // no conversion writes it
}

// The form of the real window, rebuilt from its widgets by object name: the
// four-channel conversions then report to the window's own bar and label.
MainWindowForm TestConversions::formOfWindow()
{
    MainWindowForm form;
    MainWindow &w = *window;
    // Members that the test does not already hold are looked up by name; any name that is not
    // found leaves a null member, and formReachesTheRealWidgets checks for that.
    form.centralWidget = w.findChild<QWidget *>(QStringLiteral("centralWidget"));
    form.CL_InvalidFile = w.findChild<QLabel *>(QStringLiteral("CL_InvalidFile"));
    form.layoutWidget = w.findChild<QWidget *>(QStringLiteral("layoutWidget"));
    form.horizontalLayout_3 = w.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_3"));
    form.CE_Browse = w.findChild<QLineEdit *>(QStringLiteral("CE_Browse"));
    form.CB_Browse = w.findChild<QPushButton *>(QStringLiteral("CB_Browse"));
    form.label = w.findChild<QLabel *>(QStringLiteral("label"));
    form.CL_OutputURL = w.findChild<QLabel *>(QStringLiteral("CL_OutputURL"));
    form.CPb_progressBar = bar;
    form.label_3 = w.findChild<QLabel *>(QStringLiteral("label_3"));
    form.CL_Status = status;
    form.CC_GenerateMult = multiplierBox;
    form.CCb_EoncodingMethod = encodings;
    form.label_2 = w.findChild<QLabel *>(QStringLiteral("label_2"));
    form.layoutWidget1 = w.findChild<QWidget *>(QStringLiteral("layoutWidget1"));
    form.formLayout = w.findChild<QFormLayout *>(QStringLiteral("formLayout"));
    form.CB_G22 = w.findChild<QPushButton *>(QStringLiteral("CB_G22"));
    form.CB_G10 = w.findChild<QPushButton *>(QStringLiteral("CB_G10"));
    form.layoutWidget2 = w.findChild<QWidget *>(QStringLiteral("layoutWidget2"));
    form.horizontalLayout = w.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    form.CSpin_Gamma = gammaBox;
    form.CB_Compress = w.findChild<QPushButton *>(QStringLiteral("CB_Compress"));
    form.menuBar = w.findChild<QMenuBar *>(QStringLiteral("menuBar"));
    form.statusBar = w.findChild<QStatusBar *>(QStringLiteral("statusBar"));
    return form;
}

TestConversions::Result TestConversions::convert(int encoding, bool ticked, double gamma, float *picture,
                                                 int width, int height)
{
    // As a user would: choose the encoding, then tick or untick the box
    // (choosing RGBM or RGBD disables the box, but it keeps its tick).
    encodings->setCurrentIndex(encoding);
    if (multiplierBox->isChecked() != ticked)
        multiplierBox->setChecked(ticked);
    // The run sets the inverse gamma from the spin box before it converts.
    inverseGamma = inverseGammaFor(gamma);

    Result result;
    // Indices 3 and 4 are the four-channel encodings: they take the rebuilt form and no multiplier
    // byte. Indices 0 to 2 take the window itself and the logarithm that logarithmFor gives for
    // the index.
    if (encoding == 3 || encoding == 4) {
        const MainWindowForm form = formOfWindow();
        result.bytes = encoding == 3 ? encodeRgbm(picture, width, height, &form)
                                     : encodeRgbd(picture, width, height, &form);
    } else {
        // This starting value is one that none of the tests here expects, so a logarithmic
        // conversion that left the byte unwritten would fail the comparison.
        unsigned char multiplierByte = 0xcd;
        result.bytes = encodeLogarithmic(picture, width, height, window.get(), &multiplierByte,
                                         logarithmFor(encoding));
        result.multiplierByte = multiplierByte;
    }
    return result;
}

void TestConversions::formReachesTheRealWidgets()
{
    // The loop below reads the form as a plain array of pointers, which holds only while the form
    // is exactly 24 pointers and nothing else.
    static_assert(sizeof(MainWindowForm) == 24 * sizeof(void *), "the form holds 24 pointers");
    const MainWindowForm form = formOfWindow();
    const void *const *pointers = reinterpret_cast<const void *const *>(&form);
    for (std::size_t k = 0; k < sizeof form / sizeof(void *); ++k)
        QVERIFY2(pointers[k] != nullptr, qPrintable(QStringLiteral("form member %1").arg(k)));

    // The window's own setters and getter must act on the same widgets that the test watches;
    // otherwise the Observer would see nothing.
    window->setProgress(37);
    QCOMPARE(bar->value(), 37);
    window->setStatusText(QStringLiteral("x"));
    QCOMPARE(status->text(), QStringLiteral("x"));
    multiplierBox->setChecked(false);
    QVERIFY(!window->isMultiplierChecked());
    multiplierBox->setChecked(true);
    QVERIFY(window->isMultiplierChecked());
}

// The inverse gammas that the spin box's values give, as float bit patterns.
void TestConversions::inverseGammaFromTheSpinBox()
{
    QPushButton *g22 = window->findChild<QPushButton *>(QStringLiteral("CB_G22"));
    QPushButton *g10 = window->findChild<QPushButton *>(QStringLiteral("CB_G10"));
    QVERIFY(g22 && g10);
    // The window is shown and exposed so that the simulated mouse clicks reach the buttons.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QCOMPARE(bitsOf(inverseGammaFor(gammaBox->value())), 0x3ee8ba2eu); // starts at 2.2
    QTest::mouseClick(g10, Qt::LeftButton);
    QCOMPARE(gammaBox->value(), 1.0);
    QCOMPARE(bitsOf(inverseGammaFor(gammaBox->value())), 0x3f800000u);
    QTest::mouseClick(g22, Qt::LeftButton);
    QCOMPARE(gammaBox->value(), 2.2);
    QCOMPARE(bitsOf(inverseGammaFor(gammaBox->value())), 0x3ee8ba2eu);
    gammaBox->setValue(0.1);
    QCOMPARE(bitsOf(inverseGammaFor(gammaBox->value())), 0x41200000u);
    gammaBox->setValue(10.0);
    QCOMPARE(bitsOf(inverseGammaFor(gammaBox->value())), 0x3dcccccdu);
    gammaBox->setValue(0.01); // below the range: the smallest gamma, 0.1
    QCOMPARE(bitsOf(inverseGammaFor(gammaBox->value())), 0x41200000u);
}

// ---------------------------------------------------------------- logarithmic

void TestConversions::logarithmic_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<QVector<float>>("pixels");
    QTest::addColumn<QVector<int>>("expected");
    QTest::addColumn<int>("multiplierByte");
    // A conversion that is not ticked has one phase; a ticked conversion with a full search has
    // two phases, each rising from 0; an early end jumps the bar to 100 before the conversion
    // phase starts.
    QTest::addColumn<QVector<int>>("barChanges"); // after QProgressBar::reset()

    // Two pixels and no search give one phase: 0 at the first pixel and 100 at the second.
    QTest::newRow("log10, not ticked, gamma 1: (1, 0.5, 0) and (9, 0.25, 2)")
        << 0 << false << 1.0 << QVector<float>{ 1, 0.5f, 0, 9, 0.25f, 2 }
        << QVector<int>{ 77, 45, 0, 255, 25, 122 } << 255 << QVector<int>{ 0, 100 };
    // The box is ticked and neither pixel ends the search, so two phases of two pixels each give
    // 0, 100, 0 and 100.
    QTest::newRow("log10, ticked, gamma 1: m = log10 2, multiplier 77")
        << 0 << true << 1.0 << QVector<float>{ 1, 0.5f, 0, 0.1f, 0.1f, 0.1f }
        << QVector<int>{ 255, 149, 0, 35, 35, 35 } << 77 << QVector<int>{ 0, 100, 0, 100 };
    // The first pixel ends the search with 100; the conversion over three pixels then gives 0, 50
    // and 100.
    QTest::newRow("log2, ticked, gamma 1: red log value exactly 1 ends the search")
        << 1 << true << 1.0 << QVector<float>{ 1, 0.5f, 0, 0.1f, 0.1f, 0.1f, 0, 0, 0 }
        << QVector<int>{ 255, 149, 0, 35, 35, 35, 0, 0, 0 } << 255 << QVector<int>{ 100, 0, 50, 100 };
    QTest::newRow("logRGB, not ticked, gamma 2.2: (0.5, 0.25, 0.125)")
        << 2 << false << 2.2 << QVector<float>{ 0.5f, 0.25f, 0.125f }
        << QVector<int>{ 140, 109, 84 } << 255 << QVector<int>{ 100 };
    QTest::newRow("logRGB, ticked, gamma 2.2: (0.5, 0.25, 0.125), multiplier 140")
        << 2 << true << 2.2 << QVector<float>{ 0.5f, 0.25f, 0.125f }
        << QVector<int>{ 255, 199, 153 } << 140 << QVector<int>{ 100 };
    // The search reports 0 at the first pixel and jumps to 100 at the bright second pixel; the
    // conversion of three pixels follows with 0, 50 and 100.
    QTest::newRow("log10, ticked: a bright second pixel ends the search there")
        << 0 << true << 1.0 << QVector<float>{ 0.1f, 0.1f, 0.1f, 9, 0, 0, 0.5f, 0.5f, 0.5f }
        << QVector<int>{ 11, 11, 11, 255, 0, 0, 45, 45, 45 } << 255 << QVector<int>{ 0, 100, 0, 50, 100 };
    // An all-black picture runs the search to its end, so both phases report, and the expected
    // multiplier byte is 0.
    QTest::newRow("log10, ticked: all black, m = 0, multiplier 0")
        << 0 << true << 1.0 << QVector<float>{ 0, 0, 0, 0, 0, 0 }
        << QVector<int>{ 0, 0, 0, 0, 0, 0 } << 0 << QVector<int>{ 0, 100, 0, 100 };
    QTest::newRow("logRGB, ticked, gamma 2.2: all black")
        << 2 << true << 2.2 << QVector<float>{ 0, 0, 0 } << QVector<int>{ 0, 0, 0 } << 0 << QVector<int>{ 100 };
    QTest::newRow("log10, not ticked: all black")
        << 0 << false << 1.0 << QVector<float>{ 0, 0, 0 } << QVector<int>{ 0, 0, 0 } << 255 << QVector<int>{ 100 };
    QTest::newRow("log10, ticked: a NaN is passed over and gives 0")
        << 0 << true << 1.0 << QVector<float>{ NaN, 1, 0, 0.1f, 0.1f, 0.1f }
        << QVector<int>{ 0, 255, 0, 35, 35, 35 } << 77 << QVector<int>{ 0, 100, 0, 100 };
    QTest::newRow("log10, not ticked: a NaN gives 0")
        << 0 << false << 1.0 << QVector<float>{ NaN, 1, 0 } << QVector<int>{ 0, 77, 0 } << 255 << QVector<int>{ 100 };
    QTest::newRow("log10, ticked: +infinity ends the search and gives 255")
        << 0 << true << 1.0 << QVector<float>{ 0.1f, 0.1f, 0.1f, Inf, 0.5f, 0 }
        << QVector<int>{ 11, 11, 11, 255, 45, 0 } << 255 << QVector<int>{ 0, 100, 0, 100 };
    QTest::newRow("log10, not ticked, gamma 1: negative values")
        << 0 << false << 1.0 << QVector<float>{ -0.5f, -Inf, 0.1f } << QVector<int>{ 0, 0, 11 } << 255
        << QVector<int>{ 100 };
    QTest::newRow("log10, ticked, gamma 2.2: a negative value (pow gives NaN)")
        << 0 << true << 2.2 << QVector<float>{ -0.5f, 1, 0.1f } << QVector<int>{ 0, 255, 111 } << 77
        << QVector<int>{ 100 };
    QTest::newRow("log2, ticked, gamma 1: one pixel, brightest below 1")
        << 1 << true << 1.0 << QVector<float>{ 0.5f, 0.25f, 0 } << QVector<int>{ 255, 140, 0 } << 149
        << QVector<int>{ 100 };
}

void TestConversions::logarithmic()
{
    QFETCH(int, encoding);
    QFETCH(bool, ticked);
    QFETCH(double, gamma);
    QFETCH(QVector<float>, pixels);
    QFETCH(QVector<int>, expected);
    QFETCH(int, multiplierByte);
    QFETCH(QVector<int>, barChanges);

    const int count = pixels.size() / 3;
    // reset sets the bar to -1, so the first pixel's 0 also counts as a change.
    bar->reset();
    Observer observer(bar, status);
    const Result result = convert(encoding, ticked, gamma, mallocPicture(pixels), count, 1);
    QVERIFY(result.bytes);
    QCOMPARE(bytesOf(result.bytes, 3 * count), expected);
    std::free(result.bytes);
    QCOMPARE(result.multiplierByte, multiplierByte);
    QCOMPARE(observer.values, barChanges);
    QCOMPARE(bar->value(), 100);
    QCOMPARE(status->text(), ConvertText);
    // The first text seen shows which phase reported first: the search when the box is ticked, the
    // conversion otherwise.
    QCOMPARE(observer.texts.first(), ticked ? SearchText : ConvertText);

    // The same picture as one column instead of one row: only the pixel
    // order matters, not the shape.
    const Result column = convert(encoding, ticked, gamma, mallocPicture(pixels), 1, count);
    QVERIFY(column.bytes);
    QCOMPARE(bytesOf(column.bytes, 3 * count), expected);
    std::free(column.bytes);
    QCOMPARE(column.multiplierByte, multiplierByte);
}

// A search that ends early leaves factor 1: the same bytes as the box not ticked.
void TestConversions::earlyEndEncodesAsUnticked()
{
    std::vector<float> values;
    for (int i = 0; i < 3 * 500; ++i)
        values.push_back(i == 123 ? 30000.0f : 0.001f * static_cast<float>(i % 97));
    const QVector<float> pixels(values.begin(), values.end());
    for (int encoding : { 0, 1, 2 }) {
        const Result ticked = convert(encoding, true, 2.2, mallocPicture(pixels), 50, 10);
        const Result unticked = convert(encoding, false, 2.2, mallocPicture(pixels), 50, 10);
        QVERIFY(ticked.bytes && unticked.bytes);
        // Both runs give 255, so an early end leaves the same multiplier byte as a run with the
        // box unticked.
        QCOMPARE(ticked.multiplierByte, 255);
        QCOMPARE(unticked.multiplierByte, 255);
        const reference::LogResult want = reference::logarithmic(pixels.constData(), 500, inverseGammaFor(2.2),
                                                             logarithmFor(encoding), true);
        QVERIFY(want.searchEndedEarly);
        QCOMPARE(want.pixelsSearched, std::int64_t(42));
        QVERIFY(std::memcmp(ticked.bytes, want.bytes.data(), 3 * 500) == 0);
        // Bytes from the ticked run and the unticked run match, as the reference, run with the box
        // ticked, also expects.
        QVERIFY(std::memcmp(ticked.bytes, unticked.bytes, 3 * 500) == 0);
        std::free(ticked.bytes);
        std::free(unticked.bytes);
    }
}

// isMultiplierChecked follows clicks on the real box, also while it is disabled.
void TestConversions::multiplierBoxThroughTheWidget()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QVector<float> dim{ 1, 0.5f, 0, 0.1f, 0.1f, 0.1f };
    unsigned char multiplierByte = 0;
    // encodeLogarithmic is called directly here, without convert, so the inverse gamma is set by
    // hand.
    inverseGamma = 1.0f;

    // A click on the box, which init leaves ticked, unticks it.
    QTest::mouseClick(multiplierBox, Qt::LeftButton);
    QVERIFY(!multiplierBox->isChecked());
    std::free(encodeLogarithmic(mallocPicture(dim), 2, 1, window.get(), &multiplierByte, ::log10));
    QCOMPARE(int(multiplierByte), 255);

    QTest::mouseClick(multiplierBox, Qt::LeftButton);
    QVERIFY(multiplierBox->isChecked());
    std::free(encodeLogarithmic(mallocPicture(dim), 2, 1, window.get(), &multiplierByte, ::log10));
    QCOMPARE(int(multiplierByte), 77);

    encodings->setCurrentIndex(3); // "RGBM" disables the box, which stays ticked
    QVERIFY(!multiplierBox->isEnabled());
    QVERIFY(window->isMultiplierChecked());
    // The label is cleared and the bar reset so that the Observer sees both phase texts of this
    // third run.
    status->clear();
    bar->reset();
    Observer observer(bar, status);
    std::free(encodeLogarithmic(mallocPicture(dim), 2, 1, window.get(), &multiplierByte, ::log10));
    QCOMPARE(int(multiplierByte), 77);
    QCOMPARE(observer.texts, (QStringList{ SearchText, ConvertText }));
}

// ---------------------------------------------------------------- RGBM, RGBD

void TestConversions::fourChannelPixels_data()
{
    QTest::addColumn<int>("index");
    // One data row for each table entry, which the test looks up by its index; the sizeof ratio
    // gives the number of entries.
    for (int k = 0; k < int(sizeof edge::fourChannelCases / sizeof edge::fourChannelCases[0]); ++k)
        QTest::newRow(edge::fourChannelCases[k].name) << k;
}

// Each four-channel edge case as a picture of one pixel.
void TestConversions::fourChannelPixels()
{
    QFETCH(int, index);
    const edge::FourChannelCase &row = edge::fourChannelCases[index];
    // setValue(0) rather than reset: the first run's 100 is a change and the second run's 100 is
    // not, so the two runs together record a single 100.
    bar->setValue(0);
    Observer observer(bar, status);
    const QVector<float> pixel{ row.rgb[0], row.rgb[1], row.rgb[2] };
    // The multiplier box makes no difference to these encodings.
    for (bool ticked : { true, false }) {
        const Result result = convert(row.encoding, ticked, row.gamma, mallocPicture(pixel), 1, 1);
        QVERIFY(result.bytes);
        QCOMPARE(bytesOf(result.bytes, 4), bytesOf(row.expected, 4));
        std::free(result.bytes);
    }
    QCOMPARE(observer.values, QVector<int>{ 100 });
    QCOMPARE(observer.texts, QStringList{ ConvertText });
    QCOMPARE(status->text(), ConvertText);
}

void TestConversions::fourChannelWholePicture_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<double>("gamma");
    QTest::newRow("RGBM gamma 1") << 3 << 1.0;
    QTest::newRow("RGBM gamma 2.2") << 3 << 2.2;
    QTest::newRow("RGBM gamma 0.1") << 3 << 0.1;
    QTest::newRow("RGBM gamma 10") << 3 << 10.0;
    QTest::newRow("RGBD gamma 1") << 4 << 1.0;
    QTest::newRow("RGBD gamma 2.2") << 4 << 2.2;
    QTest::newRow("RGBD gamma 0.1") << 4 << 0.1;
    QTest::newRow("RGBD gamma 10") << 4 << 10.0;
}

// All edge cases of one encoding and gamma in one picture, in table order:
// the pixels do not affect one another and keep their places.
void TestConversions::fourChannelWholePicture()
{
    QFETCH(int, encoding);
    QFETCH(double, gamma);
    QVector<float> pixels;
    QVector<int> expected;
    for (const edge::FourChannelCase &row : edge::fourChannelCases) {
        // Rows are picked by exact equality of encoding and gamma; the QVERIFY below fails when no
        // row matches.
        if (row.encoding != encoding || row.gamma != gamma)
            continue;
        pixels << row.rgb[0] << row.rgb[1] << row.rgb[2];
        expected << bytesOf(row.expected, 4);
    }
    const int count = pixels.size() / 3;
    QVERIFY(count > 0);
    bar->reset();
    Observer observer(bar, status);
    const Result result = convert(encoding, false, gamma, mallocPicture(pixels), count, 1);
    QVERIFY(result.bytes);
    QCOMPARE(bytesOf(result.bytes, 4 * count), expected);
    std::free(result.bytes);
    // The box is unticked and the encoding has four channels, so one phase covers all the pixels.
    QCOMPARE(observer.values, changesOfOnePhase(count));
}

// ---------------------------------------------------------------- progress

void TestConversions::progressSequences_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("bright"); // first pixel ends the search
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("reset"); // bar at -1 rather than the run's 0
    QTest::addColumn<QVector<int>>("expected");

    // The sizes cover a single pixel, two and three, where every pixel changes the percentage, and
    // 201, where the percentage changes only at every second pixel.
    for (int pixels : { 1, 2, 3, 201 }) {
        const QVector<int> phase = changesOfOnePhase(pixels);
        const QString n = QString::number(pixels);
        QTest::addRow("RGBM, %d pixels", pixels) << 3 << false << false << pixels << true << phase;
        QTest::addRow("RGBD, %d pixels", pixels) << 4 << false << false << pixels << true << phase;
        QTest::addRow("log10 not ticked, %d pixels", pixels) << 0 << false << false << pixels << true << phase;
        // A full search and then the conversion: two rises (one 100 for one
        // pixel, as the conversion's 100 is no change).
        QTest::addRow("log2 ticked, full search, %d pixels", pixels)
            << 1 << true << false << pixels << true << (pixels == 1 ? phase : phase + phase);
        // The search ends at once with 100, then the conversion rises.
        QTest::addRow("logRGB ticked, early end, %d pixels", pixels)
            << 2 << true << true << pixels << true << (pixels == 1 ? phase : QVector<int>{ 100 } + phase);
    }
    // As in a real run, where the bar stands at 0 before the conversion: the
    // first pixel's 0 is no change.
    QTest::newRow("RGBM, 3 pixels, bar at 0") << 3 << false << false << 3 << false << QVector<int>{ 50, 100 };
    // With the bar at 0, the search's first 0 is not a change, but the conversion's 0 follows the
    // search's 100 and is one.
    QTest::newRow("log10 ticked, full search, 3 pixels, bar at 0")
        << 0 << true << false << 3 << false << QVector<int>{ 50, 100, 0, 50, 100 };
    // An early end reports 100 at once; the conversion then reports 0, 50 and 100 from that value.
    QTest::newRow("log10 ticked, early end, 3 pixels, bar at 0")
        << 0 << true << true << 3 << false << QVector<int>{ 100, 0, 50, 100 };
}

void TestConversions::progressSequences()
{
    QFETCH(int, encoding);
    QFETCH(bool, ticked);
    QFETCH(bool, bright);
    QFETCH(int, pixels);
    QFETCH(bool, reset);
    QFETCH(QVector<int>, expected);

    // Dim values: every log value below 1, every pixel searched.
    QVector<float> values(3 * pixels, 0.25f);
    // The first pixel's red value is what ends the search when `bright` is set.
    if (bright)
        values[0] = 30000.0f;
    if (reset)
        bar->reset();
    else
        bar->setValue(0);
    Observer observer(bar, status);
    const Result result = convert(encoding, ticked, 1.0, mallocPicture(values), pixels, 1);
    QVERIFY(result.bytes);
    std::free(result.bytes);
    QCOMPARE(observer.values, expected);
    QCOMPARE(bar->value(), 100);
    if (encoding <= 2) {
        const reference::LogResult want = reference::logarithmic(values.constData(), pixels, 1.0f,
                                                             logarithmFor(encoding), ticked);
        QCOMPARE(want.searchEndedEarly, ticked && bright);
        QCOMPARE(result.multiplierByte, int(want.multiplierByte));
        // The multiplier byte differs from 255 exactly when the box is ticked and the search runs
        // to its end.
        QVERIFY((ticked && !bright) == (result.multiplierByte != 255));
    }
}

// Every picture size from 1 to 130 pixels and a few larger ones, whatever
// the loops do inside: the bar shows exactly the changes of the per-pixel
// percentages, and the bytes are those of the second reading of the rules.
void TestConversions::progressEveryCount()
{
    std::vector<int> counts;
    for (int n = 1; n <= 130; ++n)
        counts.push_back(n);
    // Larger sizes beyond the run of every count up to 130.
    for (int n : { 255, 256, 257, 1000, 1023, 1025 })
        counts.push_back(n);
    for (int n : counts) {
        QVector<float> values(3 * n);
        for (int j = 0; j < 3 * n; ++j)
            values[j] = 0.001f * static_cast<float>((j * 7919) % 997); // below 1: a full search
        const float g = inverseGammaFor(2.2);
        for (int encoding : { 0, 3, 4 }) {
            for (bool ticked : { false, true }) {
                // The four-channel encodings ignore the box, as fourChannelPixels checks, so they
                // run only unticked.
                if (encoding > 2 && ticked)
                    continue;
                bar->reset();
                Observer observer(bar, status);
                const Result result = convert(encoding, ticked, 2.2, mallocPicture(values), n, 1);
                QVERIFY(result.bytes);
                const QVector<int> phase = changesOfOnePhase(n);
                const QVector<int> expected = (ticked && n > 1) ? phase + phase : phase;
                // QFAIL with a message names the pixel count and the encoding, which a bare
                // QCOMPARE inside this loop would not.
                if (observer.values != expected)
                    QFAIL(qPrintable(QStringLiteral("bar changes for %1 pixels, encoding %2").arg(n).arg(encoding)));
                std::vector<unsigned char> want;
                if (encoding == 0) {
                    want = reference::logarithmic(values.constData(), n, g, ::log10, ticked).bytes;
                } else {
                    want.resize(4 * static_cast<std::size_t>(n));
                    for (int i = 0; i < n; ++i)
                        (encoding == 3 ? reference::rgbm : reference::rgbd)(values.constData() + 3 * i, g, want.data() + 4 * i);
                }
                QVERIFY2(std::memcmp(result.bytes, want.data(), want.size()) == 0,
                         qPrintable(QStringLiteral("bytes for %1 pixels, encoding %2").arg(n).arg(encoding)));
                std::free(result.bytes);
            }
        }
    }
}

// ---------------------------------------------------------------- phase texts

void TestConversions::phaseTexts_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<bool>("bright");
    QTest::addColumn<QVector<QPair<int, QString>>>("expected");

    using Events = QVector<QPair<int, QString>>;
    // Pair makers for expected events under the search text and under the conversion text.
    const auto s = [](int v) { return qMakePair(v, SearchText); };
    const auto c = [](int v) { return qMakePair(v, ConvertText); };
    // Three dim pixels: the search gives 0, 50 and 100 under its own text, then the conversion
    // gives 0, 50 and 100 under its text.
    QTest::newRow("log10 ticked, full search") << 0 << true << false
                                               << Events{ s(0), s(50), s(100), c(0), c(50), c(100) };
    QTest::newRow("log10 ticked, early end") << 0 << true << true << Events{ s(100), c(0), c(50), c(100) };
    QTest::newRow("log2 not ticked") << 1 << false << false << Events{ c(0), c(50), c(100) };
    QTest::newRow("logRGB not ticked, bright") << 2 << false << true << Events{ c(0), c(50), c(100) };
    QTest::newRow("RGBM") << 3 << true << false << Events{ c(0), c(50), c(100) };
    QTest::newRow("RGBD") << 4 << true << false << Events{ c(0), c(50), c(100) };
}

void TestConversions::phaseTexts()
{
    QFETCH(int, encoding);
    QFETCH(bool, ticked);
    QFETCH(bool, bright);
    using Events = QVector<QPair<int, QString>>;
    QFETCH(Events, expected);

    QVector<float> values(9, 0.25f);
    if (bright)
        values[0] = 30000.0f;
    // A text that no phase uses; no expected event holds it, so each phase text must be shown
    // before that phase's first bar change.
    status->setText(QStringLiteral("before"));
    bar->reset();
    Observer observer(bar, status);
    const Result result = convert(encoding, ticked, 2.2, mallocPicture(values), 3, 1);
    QVERIFY(result.bytes);
    std::free(result.bytes);
    QCOMPARE(observer.events, expected);
    QCOMPARE(status->text(), ConvertText);
}

// ---------------------------------------------------------------- failures

void TestConversions::allocationFailure_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QVector<int>>("barChanges");
    QTest::addColumn<QStringList>("texts");
    // The allocation fails before any pixel is touched, so the bar does not change and no text is
    // seen.
    QTest::newRow("RGBM") << 3 << true << QVector<int>{} << QStringList{};
    QTest::newRow("RGBD") << 4 << false << QVector<int>{} << QStringList{};
    QTest::newRow("log10 not ticked") << 0 << false << QVector<int>{} << QStringList{};
    QTest::newRow("logRGB not ticked") << 2 << false << QVector<int>{} << QStringList{};
    // The search runs before the allocation is looked at; a first pixel whose
    // log value reaches 1 ends it there, so only that pixel is read.
    QTest::newRow("log10 ticked, first pixel ends the search")
        << 0 << true << QVector<int>{ 100 } << QStringList{ SearchText };
}

// A picture whose 8-bit size cannot be represented: nothing is allocated,
// no pixel is converted (the float block is three floats only, so ASan
// catches a read), the block is freed and the result is null.
void TestConversions::allocationFailure()
{
    QFETCH(int, encoding);
    QFETCH(bool, ticked);
    QFETCH(QVector<int>, barChanges);
    QFETCH(QStringList, texts);

    status->setText(QStringLiteral("before"));
    // The bar stands at 0, so the search's 100 in the ticked row counts as a change.
    bar->setValue(0);
    Observer observer(bar, status);
    // The first pixel's red value of 9 is what the ticked log10 row relies on to end the search at
    // the first pixel; the block holds only that one pixel.
    float *dummy = mallocPicture({ 9.0f, 0.0f, 0.0f });
    const Result result = convert(encoding, ticked, 1.0, dummy, INT_MAX, INT_MAX);
    QVERIFY(result.bytes == nullptr);
    // The label ends on the conversion text although nothing was converted; the Observer does not
    // record that text, since no bar change follows it.
    QCOMPARE(status->text(), ConvertText);
    QCOMPARE(observer.values, barChanges);
    QCOMPARE(observer.texts, texts);
    if (encoding <= 2)
        QCOMPARE(result.multiplierByte, 255);
}

void TestConversions::picturesWithoutPixels_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("barBefore");
    QTest::addColumn<int>("multiplierByte");
    // Three empty shapes, two starting bar values and six rows each give 36 rows.
    for (auto size : { std::pair<int, int>{ 0, 0 }, { 0, 16 }, { 16, 0 } }) {
        const int w = size.first, h = size.second;
        for (int barBefore : { 0, 42 }) {
            // The expected multiplier byte is 0 when ticked and 255 when not ticked; it is -1 for
            // RGBM and RGBD, where convert does not write it.
            QTest::addRow("log10 ticked %dx%d, bar %d", w, h, barBefore) << 0 << true << w << h << barBefore << 0;
            QTest::addRow("log10 not ticked %dx%d, bar %d", w, h, barBefore) << 0 << false << w << h << barBefore << 255;
            QTest::addRow("log2 ticked %dx%d, bar %d", w, h, barBefore) << 1 << true << w << h << barBefore << 0;
            QTest::addRow("logRGB not ticked %dx%d, bar %d", w, h, barBefore) << 2 << false << w << h << barBefore << 255;
            QTest::addRow("RGBM %dx%d, bar %d", w, h, barBefore) << 3 << true << w << h << barBefore << -1;
            QTest::addRow("RGBD %dx%d, bar %d", w, h, barBefore) << 4 << false << w << h << barBefore << -1;
        }
    }
}

// No pixels: an empty but present 8-bit picture, no percentage handed over.
void TestConversions::picturesWithoutPixels()
{
    QFETCH(int, encoding);
    QFETCH(bool, ticked);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, barBefore);
    QFETCH(int, multiplierByte);

    status->setText(QStringLiteral("before"));
    bar->setValue(barBefore);
    Observer observer(bar, status);
    // mallocPicture gives a one-byte block for the empty vector.
    const Result result = convert(encoding, ticked, 2.2, mallocPicture({}), width, height);
    QVERIFY(result.bytes != nullptr);
    std::free(result.bytes);
    QCOMPARE(result.multiplierByte, multiplierByte);
    QCOMPARE(observer.values, QVector<int>{});
    // The bar stays at its earlier 0 or 42, so no percentage was set.
    QCOMPARE(bar->value(), barBefore);
    QCOMPARE(status->text(), ConvertText);
}

// ---------------------------------------------------------------- reference

void TestConversions::conversionsMatchReference_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<float>("largest"); // generated values lie in 0..largest
    const char *names[] = { "log10RGB", "log2RGB", "logRGB", "RGBM", "RGBD" };
    // Five encodings, four gammas and three upper bounds, with both tick states only for the three
    // logarithmic encodings, give 96 rows.
    for (int encoding = 0; encoding < 5; ++encoding)
        for (double gamma : { 2.2, 1.0, 0.1, 10.0 })
            for (float largest : { 30000.0f, 8.0f, 0.5f })
                for (bool ticked : { false, true }) {
                    if (encoding > 2 && ticked)
                        continue;
                    QTest::addRow("%s gamma %g up to %g%s", names[encoding], gamma, double(largest),
                                  ticked ? " ticked" : "")
                        << encoding << ticked << gamma << largest;
                }
}

// Generated pictures through the whole conversions against the second
// reading of the rules; dim ones run the search to its end.
void TestConversions::conversionsMatchReference()
{
    QFETCH(int, encoding);
    QFETCH(bool, ticked);
    QFETCH(double, gamma);
    QFETCH(float, largest);

    const int width = 64, height = 48, count = width * height;
    // The seed depends on encoding, gamma and largest only, so the ticked and unticked rows share
    // a picture. For example, encoding 1 at gamma 1.0 up to 8 gives 1000 + 10 + 8 = 1018.
    std::mt19937 random(static_cast<unsigned>(encoding * 1000 + int(gamma * 10) + int(largest)));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    QVector<float> values(3 * count);
    for (float &v : values) {
        const float u = unit(random);
        // About 2% of the values are exactly 0; the rest are largest * u cubed, which packs most
        // of them near 0.
        v = u < 0.02f ? 0.0f : largest * u * u * u; // mostly dark, as photographs are
    }
    const Result result = convert(encoding, ticked, gamma, mallocPicture(values), width, height);
    QVERIFY(result.bytes);
    const float g = inverseGammaFor(gamma);
    // The logarithmic encodings are checked against one reference run, bytes and multiplier byte;
    // RGBM and RGBD below are checked pixel by pixel, four bytes each.
    if (encoding <= 2) {
        const reference::LogResult want = reference::logarithmic(values.constData(), count, g, logarithmFor(encoding), ticked);
        QCOMPARE(result.multiplierByte, int(want.multiplierByte));
        QVERIFY(std::memcmp(result.bytes, want.bytes.data(), want.bytes.size()) == 0);
    } else {
        std::vector<unsigned char> want(4 * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (encoding == 3)
                reference::rgbm(values.constData() + 3 * i, g, want.data() + 4 * i);
            else
                reference::rgbd(values.constData() + 3 * i, g, want.data() + 4 * i);
        }
        QVERIFY(std::memcmp(result.bytes, want.data(), want.size()) == 0);
    }
    std::free(result.bytes);
}

// The figures that the README gives for what each encoding keeps, at gamma
// 1.0: one value just inside and one just outside each end.
void TestConversions::statedRanges_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<float>("r");
    QTest::addColumn<float>("g");
    // Three colour bytes and then the multiplier byte of a picture of this
    // pixel alone (the box ticked) for the logarithmic encodings; four bytes
    // for RGBM and RGBD.
    QTest::addColumn<QVector<int>>("expected");

    // Each log row expects three colour bytes (red, then green 0 and blue 0) from the unticked
    // run, then the multiplier byte from a ticked run of the same pixel.
    QTest::newRow("log10RGB 0.0045: below its darkest") << 0 << 0.0045f << 0.0f << QVector<int>{ 0, 0, 0, 0 };
    QTest::newRow("log10RGB 0.0046") << 0 << 0.0046f << 0.0f << QVector<int>{ 1, 0, 0, 1 };
    QTest::newRow("log10RGB 8.9") << 0 << 8.9f << 0.0f << QVector<int>{ 254, 0, 0, 254 };
    QTest::newRow("log10RGB 9.5: clipped") << 0 << 9.5f << 0.0f << QVector<int>{ 255, 0, 0, 255 };
    QTest::newRow("log2RGB 0.0013: below its darkest") << 1 << 0.0013f << 0.0f << QVector<int>{ 0, 0, 0, 0 };
    QTest::newRow("log2RGB 0.0014") << 1 << 0.0014f << 0.0f << QVector<int>{ 1, 0, 0, 1 };
    QTest::newRow("log2RGB 0.99") << 1 << 0.99f << 0.0f << QVector<int>{ 253, 0, 0, 253 };
    QTest::newRow("log2RGB 1.01: clipped") << 1 << 1.01f << 0.0f << QVector<int>{ 255, 0, 0, 255 };
    QTest::newRow("logRGB 0.0019: below its darkest") << 2 << 0.0019f << 0.0f << QVector<int>{ 0, 0, 0, 0 };
    QTest::newRow("logRGB 0.0020") << 2 << 0.0020f << 0.0f << QVector<int>{ 1, 0, 0, 1 };
    QTest::newRow("logRGB 1.7") << 2 << 1.7f << 0.0f << QVector<int>{ 253, 0, 0, 253 };
    QTest::newRow("logRGB 1.72: clipped") << 2 << 1.72f << 0.0f << QVector<int>{ 255, 0, 0, 255 };
    // Below 6/510 the multiplier byte is 0, though the colour bytes, made
    // with the unrounded multiplier, are not.
    QTest::newRow("RGBM 0.0117: multiplier byte 0") << 3 << 0.0117f << 0.0f << QVector<int>{ 255, 0, 0, 0 };
    QTest::newRow("RGBM 0.0118") << 3 << 0.0118f << 0.0f << QVector<int>{ 255, 0, 0, 1 };
    // Above 6 the other channels are stored against 6, not the brightest.
    QTest::newRow("RGBM (5.9, 3)") << 3 << 5.9f << 3.0f << QVector<int>{ 255, 130, 0, 251 };
    QTest::newRow("RGBM (6.5, 3): clipped") << 3 << 6.5f << 3.0f << QVector<int>{ 255, 128, 0, 255 };
    QTest::newRow("RGBD 0.0019: below its darkest") << 4 << 0.0019f << 0.0f << QVector<int>{ 0, 0, 0, 255 };
    QTest::newRow("RGBD 0.0020") << 4 << 0.0020f << 0.0f << QVector<int>{ 1, 0, 0, 255 };
    QTest::newRow("RGBD 509") << 4 << 509.0f << 0.0f << QVector<int>{ 255, 0, 0, 1 };
    QTest::newRow("RGBD 511: divider byte 0") << 4 << 511.0f << 0.0f << QVector<int>{ 255, 0, 0, 0 };
}

void TestConversions::statedRanges()
{
    QFETCH(int, encoding);
    QFETCH(float, r);
    QFETCH(float, g);
    QFETCH(QVector<int>, expected);

    const QVector<float> pixel = { r, g, 0.0f };
    // Box unticked and gamma 1 for the colour bytes; RGBM and RGBD need nothing more.
    const Result result = convert(encoding, false, 1.0, mallocPicture(pixel), 1, 1);
    QVERIFY(result.bytes);
    // Three colour bytes for the logarithmic encodings, four bytes for RGBM and RGBD.
    QVector<int> bytes = bytesOf(result.bytes, encoding >= 3 ? 4 : 3);
    std::free(result.bytes);
    if (encoding < 3) {
        // The ticked run is made only for its multiplier byte; its colour bytes are freed without
        // being checked.
        const Result searched = convert(encoding, true, 1.0, mallocPicture(pixel), 1, 1);
        QVERIFY(searched.bytes);
        std::free(searched.bytes);
        bytes << searched.multiplierByte;
    }
    QCOMPARE(bytes, expected);
}

QTEST_MAIN(TestConversions)
#include "tst_conversions.moc"
