#include "fulldisk.h"
#include "hdrfixture.h"
#include "modaldriver.h"
#include "processstatus.h"
#include "outputnames.h"
#include "targabytes.h"
#include "targafile.h"
#include "testfiles.h"
#include "readgate.h"
#include "referencecoding.h"
#include "windowfixture.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>

namespace {

// Generous: only there to catch a run that never ends.
const qint64 HangGuardMs = 5000;

// Pixels whose RGBE form is exact; the comment gives the float values.
const Rgbe Black = { 0, 0, 0, 0 };
const Rgbe White = { 128, 128, 128, 129 };          // (1, 1, 1)
const Rgbe OneHalfZero = { 128, 64, 0, 129 };       // (1, 0.5, 0)
const Rgbe HalfQuarterZero = { 128, 64, 0, 128 };   // (0.5, 0.25, 0)
const Rgbe HalfQuarterEighth = { 128, 64, 32, 128 }; // (0.5, 0.25, 0.125)
const Rgbe TwoOneHalf = { 128, 64, 32, 130 };       // (2, 1, 0.5)
const Rgbe HalfGrey = { 128, 128, 128, 128 };       // (0.5, 0.5, 0.5)
const Rgbe QuarterGrey = { 128, 128, 128, 127 };    // (0.25, 0.25, 0.25)

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int value : values)
        bytes.append(static_cast<char>(value));
    return bytes;
}

// 16 by 16 pixels of three bytes, every byte the multiplier byte.
QByteArray multiplierFile(int multiplierByte)
{
    return targaFile(16, 16, 3, QByteArray(16 * 16 * 3, static_cast<char>(multiplierByte)));
}

QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Limits this process's address space to what it uses now and `more`
// bytes, for as long as the object lives.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(qint64 more)
    {
        const qint64 used = processStatusKib("VmSize:");
        if (used < 0 || getrlimit(RLIMIT_AS, &saved) != 0)
            return;
        rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(used * 1024 + more);
        set = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (set)
            setrlimit(RLIMIT_AS, &saved);
    }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

    bool isSet() const { return set; }

private:
    rlimit saved = {};
    bool set = false;
};

// The dialogs of a run were one error box with this text. Callers return
// when the test has failed.
void compareOneErrorBox(const QList<ModalSnapshot> &shownDialogs, const QString &text)
{
    QCOMPARE(shownDialogs.size(), 1);
    QCOMPARE(shownDialogs.at(0).className, QStringLiteral("QMessageBox"));
    QCOMPARE(shownDialogs.at(0).windowTitle, QStringLiteral("Error"));
    QCOMPARE(shownDialogs.at(0).text, text);
}

QVector<int> valuesOf(const QSignalSpy &spy)
{
    QVector<int> values;
    for (const QList<QVariant> &arguments : spy)
        values << arguments.at(0).toInt();
    return values;
}

QVector<int> rising(QVector<int> values)
{
    for (int percent = 0; percent <= 100; ++percent)
        values << percent;
    return values;
}

// A picture whose every component is a dump of literal bytes, so that its
// file is far longer than the least its size needs and a cut to 60% shows
// only while the pixels are decoded. Pictures of other seeds have files of
// the same size and structure.
HdrFixture literalPicture(int width, int height, int seed)
{
    QVector<Rgbe> pixels;
    for (int i = 0; i < width * height; ++i)
        pixels << Rgbe{ static_cast<unsigned char>(i * seed), static_cast<unsigned char>(i * (seed + 6)),
                        static_cast<unsigned char>(i * (seed + 22)), static_cast<unsigned char>(120 + i % 16) };
    return HdrFixture(width, height, pixels);
}

// The Targa file that RGBM at gamma 1 makes of the picture.
QByteArray rgbmTarga(const HdrFixture &picture)
{
    const QVector<Rgbe> &pixels = picture.rgbePixels();
    QByteArray encoded(4 * pixels.size(), 0);
    for (int i = 0; i < pixels.size(); ++i) {
        const Rgbe &pixel = pixels.at(i);
        const float values[3] = { HdrFixture::valueOf(pixel.red, pixel.exponent),
                                  HdrFixture::valueOf(pixel.green, pixel.exponent),
                                  HdrFixture::valueOf(pixel.blue, pixel.exponent) };
        reference::rgbm(values, 1.0f, reinterpret_cast<unsigned char *>(encoded.data()) + 4 * i);
    }
    return targaFile(picture.width(), picture.height(), 4, encoded);
}

// Changes the file as named; `other` is a picture of the file's size. Only
// POSIX calls, since it may run on another thread than the test's.
bool changeFile(const QString &path, const QString &change, const QByteArray &other)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before;
    if (stat(name.constData(), &before) != 0)
        return false;
    if (change == QLatin1String("cut to 60%"))
        return truncate(name.constData(), before.st_size * 6 / 10) == 0;
    if (change == QLatin1String("cut to 20 bytes"))
        return truncate(name.constData(), 20) == 0;
    if (change == QLatin1String("cut by one"))
        return truncate(name.constData(), before.st_size - 1) == 0;
    if (change == QLatin1String("rename over")) {
        const QByteArray staged = name + ".new";
        const int file = open(staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = file >= 0 && write(file, other.constData(), static_cast<size_t>(other.size())) == other.size();
        return close(file) == 0 && written && rename(staged.constData(), name.constData()) == 0;
    }

    const int file = open(name.constData(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    bool done = false;
    if (change == QLatin1String("grow")) {
        const QByteArray tail(5000, '\xff');
        done = pwrite(file, tail.constData(), static_cast<size_t>(tail.size()), before.st_size) == tail.size();
    } else {
        done = other.size() == before.st_size
            && pwrite(file, other.constData(), static_cast<size_t>(other.size()), 0) == other.size();
        if (done && change == QLatin1String("rewrite, times set back")) {
            // Only the status-change time can still tell.
            const timespec times[2] = { before.st_atim, before.st_mtim };
            struct stat after;
            done = futimens(file, times) == 0 && fstat(file, &after) == 0 && after.st_size == before.st_size
                && after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
        }
    }
    return close(file) == 0 && done;
}

// Waits until a file written in `folder` gets later times than the last
// change of `path`, so that a write to `path` from now on shows in its times
// however soon it comes and however coarse the file system's clock.
bool waitForNewerFileTimes(const QString &folder, const QString &path)
{
    struct stat last;
    if (stat(QFile::encodeName(path).constData(), &last) != 0)
        return false;
    const auto later = [](const timespec &a, const timespec &b) {
        return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
    };
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/clock-probe"));
    QElapsedTimer clock;
    clock.start();
    bool passed = false;
    while (!passed && clock.elapsed() < HangGuardMs) {
        struct stat now;
        const int file = open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        passed = file >= 0 && write(file, "x", 1) == 1 && fstat(file, &now) == 0
            && later(now.st_mtim, last.st_mtim) && later(now.st_ctim, last.st_ctim);
        if (file >= 0)
            close(file);
        if (!passed)
            QThread::usleep(200);
    }
    unlink(probe.constData());
    return passed;
}

} // namespace

class EncodingRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encodesChosenPicture_data();
    void encodesChosenPicture();
    void namesOutputFiles_data();
    void namesOutputFiles();
    void writesUnderNamesFromChosenPath_data();
    void writesUnderNamesFromChosenPath();
    void refusesTypedPathWithoutTargaName();
    void replacesExistingFiles();
    void replacesOutputOfLongestName_data();
    void replacesOutputOfLongestName();
    void replacesWhatHoldsTheName_data();
    void replacesWhatHoldsTheName();
    void reportsLoadFailure_data();
    void reportsLoadFailure();
    void reportsWriteFailure_data();
    void reportsWriteFailure();
    void reportsMissingMemory();
    void loadsInputThatChangesDuringRun_data();
    void loadsInputThatChangesDuringRun();
    void refusesPictureBeyondTargaSides_data();
    void refusesPictureBeyondTargaSides();
    void reportsProgress_data();
    void reportsProgress();

private:
    QString writeInput(const QString &relativePath, const QByteArray &bytes);
    bool chooseInput(const QString &path);
    bool setUpRun(const QString &encoding, const QString &gamma, bool ticked);
    qint64 encode();
    QList<ModalSnapshot> dialogsSince(int count) const;

    QScopedPointer<QTemporaryDir> folder;
    QScopedPointer<ShownWindow> shown;
    QStringList filesToChoose;
    QScopedPointer<ModalDriver> dialogs;
};

void EncodingRunTest::init()
{
    folder.reset(new QTemporaryDir);
    QVERIFY(folder->isValid());
    shown.reset(new ShownWindow);
    QVERIFY(shown->exposed);
    filesToChoose.clear();
    // The file dialog gets the next file to choose; every message box is
    // closed with OK, as the user would.
    dialogs.reset(new ModalDriver([this](QWidget *modal) {
        if (QFileDialog *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (filesToChoose.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed into the file name field, as selectFile() leaves that
            // field alone once it has the focus.
            const QString path = filesToChoose.takeFirst();
            dialog->selectFile(path);
            if (QLineEdit *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            // QDialog::accept() is public; the dialog's override takes the typed file.
            static_cast<QDialog *>(dialog)->accept();
            return;
        }
        ModalDriver::clickButton(QMessageBox::Ok)(modal);
    }));
}

void EncodingRunTest::cleanup()
{
    if (dialogs)
        QVERIFY2(dialogs->failure().isEmpty(), qPrintable(dialogs->failure()));
    dialogs.reset();
    shown.reset();
    folder.reset();
}

QString EncodingRunTest::writeInput(const QString &relativePath, const QByteArray &bytes)
{
    const QString path = folder->filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return HdrFixture::writeFile(path, bytes) ? path : QString();
}

// Through Browse and the real file dialog, as the user chooses a file; the
// output path in the label comes from there.
bool EncodingRunTest::chooseInput(const QString &path)
{
    filesToChoose << path;
    QTest::mouseClick(shown->ui.browse, Qt::LeftButton);
    return shown->ui.path->text() == path && shown->ui.encode->isEnabled();
}

// The encoding from the list, the gamma with its button or typed into the
// spin box, and the multiplier box, all before the encoding disables the box.
bool EncodingRunTest::setUpRun(const QString &encoding, const QString &gamma, bool ticked)
{
    const WindowWidgets &ui = shown->ui;
    if (ui.multiplier->isChecked() != ticked)
        QTest::mouseClick(ui.multiplier, Qt::LeftButton);

    const int index = ui.encodings->findText(encoding);
    if (index < 0)
        return false;
    ui.encodings->setCurrentIndex(index);

    if (gamma == QLatin1String("1.0")) {
        QTest::mouseClick(ui.gamma22, Qt::LeftButton);
        QTest::mouseClick(ui.gamma10, Qt::LeftButton);
    } else if (gamma == QLatin1String("2.2")) {
        // From another value, so that the button is seen to act.
        QTest::mouseClick(ui.gamma10, Qt::LeftButton);
        QTest::mouseClick(ui.gamma22, Qt::LeftButton);
    } else {
        ui.gamma->selectAll();
        QTest::keyClicks(ui.gamma, gamma);
    }
    return ui.multiplier->isChecked() == ticked && ui.encodings->currentText() == encoding
        && qFuzzyCompare(ui.gamma->value(), gamma.toDouble());
}

// Releases Encode as the user does; returns how long the run took.
qint64 EncodingRunTest::encode()
{
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(shown->ui.encode, Qt::LeftButton);
    return clock.elapsed();
}

QList<ModalSnapshot> EncodingRunTest::dialogsSince(int count) const
{
    return dialogs->snapshots().mid(count);
}

void EncodingRunTest::encodesChosenPicture_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("gamma");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<int>("multiplierByte"); // -1: no multiplier picture
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("finalProgress");

    const QString multFactor = QStringLiteral("Done!      MultFactor = ");

    // log10(1 + v) * 255 + 0.5 with gamma 1: 1 -> 77.26, 0.5 -> 45.40,
    // 9 -> 255.5 (clamped), 0.25 -> 25.21, 2 -> 122.17.
    QTest::newRow("log10RGB, flat, box unticked")
        << HdrFixture(2, 1, { OneHalfZero, { 144, 4, 32, 132 } /* (9, 0.25, 2) */ }).bytes()
        << "log10RGB" << "1.0" << false
        << targaFile(2, 1, 3, bytesOf({ 77, 45, 0, 255, 25, 122 })) << -1 << multFactor + "1" << 100;

    {
        // The brightest log value is log10(1 + 2.171875) = 0.501316, so the
        // multiplier byte is int(255 * 0.501316 + 0.5) = 128 and every log
        // value is scaled by 1 / 0.501316 before it becomes a byte:
        // log10(2) / 0.501316 * 255 + 0.5 = 153.6, log10(1.5) -> 90.1,
        // log10(1.25) -> 49.8, log10(1.125) -> 26.5, log10(2.5) -> 202.9,
        // log10(3) -> 243.2.
        const Rgbe bright = { 139, 64, 32, 130 }; // (2.171875, 1, 0.5)
        const Rgbe mixed = { 96, 128, 32, 130 };  // (1.5, 2, 0.5)
        const HdrFixture picture(8, 2, { bright, bright, bright, bright, White, HalfQuarterEighth, Black, mixed,
                                         HalfGrey, HalfGrey, HalfGrey, HalfGrey, HalfGrey, HalfGrey, HalfGrey,
                                         HalfGrey });
        QTest::newRow("log10RGB, run-length, MultFactor of byte 128")
            << picture.bytes() << "log10RGB" << "1.0" << true
            << targaFile(8, 2, 3,
                         bytesOf({ 255, 153, 90, 255, 153, 90, 255, 153, 90, 255, 153, 90, 153, 153, 153, 90, 49, 26,
                                   0, 0, 0, 202, 243, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90,
                                   90, 90, 90, 90, 90, 90, 90, 90, 90, 90, 90 }))
            << 128 << multFactor + "0.501961" << 100;
    }
    // Brightest log10(1.0751953125) = 0.031487: 255 * m + 0.5 = 8.53 gives
    // byte 8, whose 8 / 255 in double precision prints as 0.0313725.
    // log10(1.037109375) / 0.031487 * 255 + 0.5 = 128.7.
    QTest::newRow("log10RGB, flat, MultFactor of byte 8")
        << HdrFixture(2, 1, { { 77, 0, 0, 126 } /* (0.0751953125, 0, 0) */,
                              { 38, 77, 0, 126 } /* (0.037109375, 0.0751953125, 0) */ }).bytes()
        << "log10RGB" << "1.0" << true << targaFile(2, 1, 3, bytesOf({ 255, 0, 0, 128, 255, 0 }))
        << 8 << multFactor + "0.0313725" << 100;
    QTest::newRow("log10RGB, all black, MultFactor of byte 0")
        << HdrFixture::uniform(8, 1, Black).bytes() << "log10RGB" << "1.0" << true
        << targaFile(8, 1, 3, QByteArray(24, 0)) << 0 << multFactor + "0" << 100;
    // log2(1 + 1) is 1 at the first pixel: the search ends there with the
    // byte 255 and no scaling. log2(1.5) -> 149.7, log2(1.25) -> 82.6,
    // log2(1.125) -> 43.8.
    QTest::newRow("log2RGB, search ends at a log value of 1")
        << HdrFixture(2, 1, { OneHalfZero, HalfQuarterEighth }).bytes() << "log2RGB" << "1.0" << true
        << targaFile(2, 1, 3, bytesOf({ 255, 149, 0, 149, 82, 43 })) << 255 << multFactor + "1" << 100;
    // Inverse gamma 1 / 2.2f = 0.454545438: ln(1 + 0.5^0.4545) * 255 + 0.5
    // = 140.2, 0.25 -> 109.4, 0.125 -> 84.2; ticked, the brightest value
    // 0.54797 gives the byte 140 (140 / 255 prints as 0.54902) and the
    // scaled bytes 255.5 (clamped to 255), 199.2 and 153.3.
    QTest::newRow("logRGB, gamma 2.2, box unticked")
        << HdrFixture(1, 1, { HalfQuarterEighth }).bytes() << "logRGB" << "2.2" << false
        << targaFile(1, 1, 3, bytesOf({ 140, 109, 84 })) << -1 << multFactor + "1" << 100;
    QTest::newRow("logRGB, gamma 2.2, box ticked")
        << HdrFixture(1, 1, { HalfQuarterEighth }).bytes() << "logRGB" << "2.2" << true
        << targaFile(1, 1, 3, bytesOf({ 255, 199, 153 })) << 140 << multFactor + "0.54902" << 100;

    {
        const Rgbe threeHalfZero = { 192, 96, 0, 130 }; // (3, 1.5, 0)
        const Rgbe twelveThreeZero = { 192, 48, 0, 132 }; // (12, 3, 0)
        const Rgbe six = { 192, 192, 192, 131 };           // (6, 6, 6)
        const HdrFixture picture(8, 2, { White, White, White, White, threeHalfZero, twelveThreeZero, Black, Black,
                                         six, TwoOneHalf, HalfQuarterZero, HalfQuarterZero, HalfQuarterZero,
                                         HalfQuarterZero, HalfQuarterZero, OneHalfZero });
        // RGBM, gamma 1: multiplier m = max channel / 6 (at least 1e-6),
        // alpha = float(m * 255 + 0.5) truncated, colours v / 6 / m.
        // White: m = 1/6 -> 43. (3, 1.5, 0): m = 0.5 -> 128, (255, 128, 0).
        // (12, 3, 0): m = 2 > 1 -> 255, colours / 6 only: (255, 128, 0).
        // Black: m = 1e-6 -> 0. (6, 6, 6): m = 1 -> 255. (2, 1, 0.5):
        // m = 1/3 -> 85, (255, 128, 64). (0.5, 0.25, 0): m = 1/12 -> 21.75,
        // 21. (1, 0.5, 0): m = 1/6 -> 43.
        QTest::newRow("RGBM, run-length, box ticked but disabled")
            << picture.bytes() << "RGBM" << "1.0" << true
            << targaFile(8, 2, 4,
                         bytesOf({ 255, 255, 255, 43, 255, 255, 255, 43, 255, 255, 255, 43, 255, 255, 255, 43,
                                   255, 128, 0, 128, 255, 128, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0,
                                   255, 255, 255, 255, 255, 128, 64, 85, 255, 128, 0, 21, 255, 128, 0, 21,
                                   255, 128, 0, 21, 255, 128, 0, 21, 255, 128, 0, 21, 255, 128, 0, 43 }))
            << -1 << "Done!" << 100;
        // RGBD, gamma 1: divider d = 1 / max channel, at most 1 (then 255)
        // and at least 1e-6; alpha as above from d, colours v * d.
        // White and (1, 0.5, 0): d = 1 -> 255. (3, 1.5, 0): d = 1/3 -> 85,
        // (255, 128, 0). (12, 3, 0): d = 1/12 -> 21, (255, 64, 0). Black:
        // d = inf > 1 -> 255. (6, 6, 6): d = 1/6 -> 43. (2, 1, 0.5): d = 0.5
        // -> 128, (255, 128, 64). (0.5, 0.25, 0): d = 2 > 1 -> 255,
        // (128, 64, 0).
        QTest::newRow("RGBD, run-length")
            << picture.bytes() << "RGBD" << "1.0" << false
            << targaFile(8, 2, 4,
                         bytesOf({ 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                   255, 128, 0, 85, 255, 64, 0, 21, 0, 0, 0, 255, 0, 0, 0, 255,
                                   255, 255, 255, 43, 255, 128, 64, 128, 128, 64, 0, 255, 128, 64, 0, 255,
                                   128, 64, 0, 255, 128, 64, 0, 255, 128, 64, 0, 255, 255, 128, 0, 255 }))
            << -1 << "Done!" << 100;
    }
    // Gamma 0.5 typed: inverse gamma 2, so the channels are squared.
    // (0.5, 0.25, 0) -> (0.25, 0.0625, 0), d = 4 > 1: (64.25, 16.4, 0, 255).
    // (2, 1, 0.5) -> (4, 1, 0.25), d = 0.25: (255, 64.25, 16.4, 64.25).
    QTest::newRow("RGBD, gamma typed into the spin box")
        << HdrFixture(3, 1, { HalfQuarterZero, TwoOneHalf, White }).bytes() << "RGBD" << "0.5" << false
        << targaFile(3, 1, 4, bytesOf({ 64, 16, 0, 255, 255, 64, 16, 64, 255, 255, 255, 255 }))
        << -1 << "Done!" << 100;

    // Pictures without pixels are still written: an 18-byte header alone.
    // With the box ticked the search finds nothing: byte 0.
    QTest::newRow("no rows, log10RGB, box ticked")
        << HdrFixture(8, 0, {}).bytes() << "log10RGB" << "1.0" << true << targaFile(8, 0, 3, QByteArray())
        << 0 << multFactor + "0" << 100;
    QTest::newRow("no rows, log2RGB, box unticked")
        << HdrFixture(5, 0, {}).bytes() << "log2RGB" << "1.0" << false << targaFile(5, 0, 3, QByteArray())
        << -1 << multFactor + "1" << 0;
    QTest::newRow("no columns, RGBM")
        << HdrFixture(0, 3, {}).bytes() << "RGBM" << "1.0" << true << targaFile(0, 3, 4, QByteArray())
        << -1 << "Done!" << 0;
}

void EncodingRunTest::encodesChosenPicture()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, encoding);
    QFETCH(QString, gamma);
    QFETCH(bool, ticked);
    QFETCH(QByteArray, picture);
    QFETCH(int, multiplierByte);
    QFETCH(QString, status);
    QFETCH(int, finalProgress);

    const QString path = writeInput(QStringLiteral("picture.hdr"), input);
    QVERIFY(chooseInput(path));
    QCOMPARE(shown->ui.outputPath->text(), folder->filePath(QStringLiteral("picture.tga")));
    QVERIFY(setUpRun(encoding, gamma, ticked));

    const int dialogsBefore = dialogs->dialogsSeen();
    QVERIFY(encode() < HangGuardMs);

    QCOMPARE(dialogsSince(dialogsBefore).size(), 0);
    QCOMPARE(shown->ui.status->text(), status);
    QCOMPARE(shown->ui.progress->value(), finalProgress);
    const QString encodedName = QStringLiteral("picture_") + encoding + QStringLiteral(".tga");
    QCOMPARE(readFile(folder->filePath(encodedName)), picture);

    QStringList expectedEntries = { QStringLiteral("picture.hdr"), encodedName };
    if (multiplierByte >= 0) {
        QCOMPARE(readFile(folder->filePath(QStringLiteral("picture_M.tga"))), multiplierFile(multiplierByte));
        expectedEntries << QStringLiteral("picture_M.tga");
    }
    expectedEntries.sort();
    QCOMPARE(entriesUnder(folder->path()), expectedEntries);
}

void EncodingRunTest::namesOutputFiles_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("encodedName");
    QTest::addColumn<QString>("multiplierName");
    QTest::addColumn<bool>("namesTarga");

    QTest::newRow("lower-case suffix")
        << "photos/sky.tga" << "log2RGB" << "photos/sky_log2RGB.tga" << "photos/sky_M.tga" << true;
    QTest::newRow("upper-case suffix")
        << "photos/SKY.TGA" << "RGBD" << "photos/SKY_RGBD.tga" << "photos/SKY_M.tga" << true;
    QTest::newRow("mixed-case suffix") << "sky.Tga" << "RGBM" << "sky_RGBM.tga" << "sky_M.tga" << true;
    // Only the final suffix: the pictures go beside the input.
    QTest::newRow("a folder named .tga")
        << "renders/sky.tga/a.tga" << "logRGB" << "renders/sky.tga/a_logRGB.tga" << "renders/sky.tga/a_M.tga"
        << true;
    QTest::newRow("a stem that holds .tga") << "a.tga.tga" << "RGBM" << "a.tga_RGBM.tga" << "a.tga_M.tga" << true;
    QTest::newRow("no suffix: the label's N/A") << "N/A" << "log10RGB" << "N/A" << "N/A" << false;
    QTest::newRow("other suffix") << "/data/sky.tg" << "log10RGB" << "/data/sky.tg" << "/data/sky.tg" << false;
    QTest::newRow(".tga not at the end")
        << "/data/sky.tga.bak" << "log10RGB" << "/data/sky.tga.bak" << "/data/sky.tga.bak" << false;
}

void EncodingRunTest::namesOutputFiles()
{
    QFETCH(QString, output);
    QFETCH(QString, encoding);
    QFETCH(QString, encodedName);
    QFETCH(QString, multiplierName);
    QFETCH(bool, namesTarga);

    QCOMPARE(encodedPictureName(output, encoding), encodedName);
    QCOMPARE(multiplierPictureName(output), multiplierName);
    QCOMPARE(namesTargaFile(output), namesTarga);
}

void EncodingRunTest::writesUnderNamesFromChosenPath_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("written");

    QTest::newRow("log2RGB") << "photos/sky.hdr" << "log2RGB" << "photos/sky.tga"
                             << QStringList({ "photos/sky_M.tga", "photos/sky_log2RGB.tga" });
    // RGBD disables the multiplier box, so there is no second file.
    QTest::newRow("upper-case suffix, RGBD") << "photos/SKY.HDR" << "RGBD" << "photos/SKY.tga"
                                              << QStringList({ "photos/SKY_RGBD.tga" });
    QTest::newRow("a folder named .tga, logRGB")
        << "renders/sky.tga/a.hdr" << "logRGB" << "renders/sky.tga/a.tga"
        << QStringList({ "renders/sky.tga/a_M.tga", "renders/sky.tga/a_logRGB.tga" });
    QTest::newRow("a stem that holds .tga, log10RGB")
        << "a.tga.hdr" << "log10RGB" << "a.tga.tga" << QStringList({ "a.tga_M.tga", "a.tga_log10RGB.tga" });
}

void EncodingRunTest::writesUnderNamesFromChosenPath()
{
    QFETCH(QString, input);
    QFETCH(QString, encoding);
    QFETCH(QString, output);
    QFETCH(QStringList, written);

    const QString path = writeInput(input, HdrFixture(1, 1, { OneHalfZero }).bytes());
    const QStringList entriesBefore = entriesUnder(folder->path());
    QVERIFY(chooseInput(path));
    QCOMPARE(shown->ui.outputPath->text(), folder->filePath(output));
    QVERIFY(setUpRun(encoding, QStringLiteral("1.0"), true));

    const int dialogsBefore = dialogs->dialogsSeen();
    encode();

    QCOMPARE(dialogsSince(dialogsBefore).size(), 0);
    QStringList expectedEntries = entriesBefore + written;
    expectedEntries.sort();
    QCOMPARE(entriesUnder(folder->path()), expectedEntries);
    // One pixel: a header and three or four bytes; the multiplier picture 768.
    for (const QString &name : written) {
        const int size = name.contains(QLatin1String("_M.tga")) ? 18 + 768
                                                                : 18 + (encoding.startsWith(QLatin1String("RGB")) ? 4 : 3);
        QCOMPARE(readFile(folder->filePath(name)).size(), size);
    }
}

void EncodingRunTest::refusesTypedPathWithoutTargaName()
{
    const QString path = writeInput(QStringLiteral("typed.hdr"), HdrFixture(1, 1, { White }).bytes());
    // "N/A" would be opened relative to the working folder.
    const QString workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder->path()));

    QTest::keyClicks(shown->ui.path, path);
    QCOMPARE(shown->ui.outputPath->text(), QStringLiteral("N/A"));
    QVERIFY(shown->ui.encode->isEnabled());
    shown->ui.status->setText(QStringLiteral("as before"));

    encode();
    QDir::setCurrent(workingFolder);

    compareOneErrorBox(dialogsSince(0), QStringLiteral("No output file for ") + path
                                            + QStringLiteral(": choose the input with Browse to name the Targa files."));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entriesUnder(folder->path()), QStringList({ QStringLiteral("typed.hdr") }));
    QCOMPARE(shown->ui.status->text(), QStringLiteral("as before"));
}

void EncodingRunTest::replacesExistingFiles()
{
    const QString path = writeInput(QStringLiteral("sky.hdr"), HdrFixture(2, 1, { OneHalfZero, HalfQuarterEighth }).bytes());
    // Longer than the new files, so that a file left untruncated shows.
    const QByteArray stale(4000, 'x');
    QVERIFY(HdrFixture::writeFile(folder->filePath(QStringLiteral("sky_log2RGB.tga")), stale));
    QVERIFY(HdrFixture::writeFile(folder->filePath(QStringLiteral("sky_M.tga")), stale));

    QVERIFY(chooseInput(path));
    QVERIFY(setUpRun(QStringLiteral("log2RGB"), QStringLiteral("1.0"), true));
    const int dialogsBefore = dialogs->dialogsSeen();
    encode();

    // No question asked: no dialog at all. The bytes as in the log2RGB row
    // of encodesChosenPicture.
    QCOMPARE(dialogsSince(dialogsBefore).size(), 0);
    QCOMPARE(readFile(folder->filePath(QStringLiteral("sky_log2RGB.tga"))),
             targaFile(2, 1, 3, bytesOf({ 255, 149, 0, 149, 82, 43 })));
    QCOMPARE(readFile(folder->filePath(QStringLiteral("sky_M.tga"))), multiplierFile(255));
    QCOMPARE(shown->ui.status->text(), QStringLiteral("Done!      MultFactor = 1"));
}

// An output name of 253 bytes, near the file system's limit of 255: the run
// that wrote it can replace it, and a replace that fails half-way through
// leaves the older picture and nothing else.
void EncodingRunTest::replacesOutputOfLongestName_data()
{
    QTest::addColumn<QString>("cause"); // "", "size limit" or "tmpfs"

    QTest::newRow("replaced") << QString();
    QTest::newRow("disk full half-way, size limit") << "size limit";
    QTest::newRow("disk full half-way, tmpfs") << "tmpfs";
}

void EncodingRunTest::replacesOutputOfLongestName()
{
    QFETCH(QString, cause);

    const QString disk = folder->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    FullDisk full(disk, cause == QLatin1String("tmpfs") ? FullDisk::Tmpfs : FullDisk::SizeLimit);
    if (!full.isReady())
        QSKIP("no tmpfs can be mounted here (not root?); the size limit row stands for it");

    const QString stem = disk + QLatin1Char('/') + QString(240, QLatin1Char('s'));
    const QString input = stem + QStringLiteral(".hdr");
    const QString encodedName = stem + QStringLiteral("_log10RGB.tga");
    const QString multiplierName = stem + QStringLiteral("_M.tga");
    QCOMPARE(QFileInfo(encodedName).fileName().toUtf8().size(), 253);
    QVERIFY(HdrFixture::writeFile(input, HdrFixture::uniform(64, 64, OneHalfZero).bytes()));

    // (1, 0.5, 0), ticked: log10 2 is the brightest log value, so the byte
    // 77 and red 255. Green is log10 1.5 at gamma 1, log10(1 + 0.5^(1/2.2))
    // at gamma 2.2, each over log10 2.
    const auto picture = [](int green) {
        QByteArray pixels;
        for (int i = 0; i < 64 * 64; ++i)
            pixels += bytesOf({ 255, green, 0 });
        return targaFile(64, 64, 3, pixels);
    };
    const QByteArray older = picture(149);
    const QByteArray newer = picture(202);

    QVERIFY(chooseInput(input));
    QVERIFY(setUpRun(QStringLiteral("log10RGB"), QStringLiteral("1.0"), true));
    encode();
    QCOMPARE(dialogs->dialogsSeen(), 1); // the file dialog
    QCOMPARE(readFile(encodedName), older);
    QCOMPARE(readFile(multiplierName), multiplierFile(77));

    if (!cause.isEmpty())
        QVERIFY(full.leaveRoom(older.size() / 3));
    const QStringList entriesBefore = entriesUnder(disk);
    QVERIFY(setUpRun(QStringLiteral("log10RGB"), QStringLiteral("2.2"), true));
    const int dialogsBefore = dialogs->dialogsSeen();
    full.beginRun();
    encode();
    full.endRun();

    QCOMPARE(entriesUnder(disk), entriesBefore);
    QCOMPARE(readFile(multiplierName), multiplierFile(77));
    if (cause.isEmpty()) {
        QCOMPARE(dialogsSince(dialogsBefore).size(), 0);
        QCOMPARE(readFile(encodedName), newer);
        QCOMPARE(shown->ui.status->text(), QStringLiteral("Done!      MultFactor = 0.301961"));
        return;
    }
    compareOneErrorBox(dialogsSince(dialogsBefore), QStringLiteral("Failed writing file ") + encodedName);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readFile(encodedName), older);
}

// What holds an output's name when a picture replaces it: an older file
// keeps its permissions, a link stays a link and the file it leads to is
// replaced, and anything but a regular file is left alone.
void EncodingRunTest::replacesWhatHoldsTheName_data()
{
    QTest::addColumn<QString>("holder"); // "none", "file 0640", "link" or "fifo"
    QTest::addColumn<bool>("written");

    QTest::newRow("nothing") << "none" << true;
    QTest::newRow("a file of mode 0640") << "file 0640" << true;
    QTest::newRow("a link to a file in another folder") << "link" << true;
    QTest::newRow("a pipe") << "fifo" << false;
}

void EncodingRunTest::replacesWhatHoldsTheName()
{
    QFETCH(QString, holder);
    QFETCH(bool, written);

    const QString name = folder->filePath(QStringLiteral("a.tga"));
    const QString linked = folder->filePath(QStringLiteral("elsewhere/b.tga"));
    const QByteArray older(100, 'o');
    const QByteArray pixels = bytesOf({ 1, 2, 3, 4, 5, 6 });
    mode_t expectedMode = 0;
    if (holder == QLatin1String("none")) {
        const mode_t mask = umask(0);
        umask(mask);
        expectedMode = 0666 & ~mask;
    } else if (holder == QLatin1String("file 0640")) {
        QVERIFY(HdrFixture::writeFile(name, older));
        QCOMPARE(chmod(QFile::encodeName(name).constData(), 0640), 0);
        expectedMode = 0640;
    } else if (holder == QLatin1String("link")) {
        QVERIFY(QDir().mkpath(QFileInfo(linked).absolutePath()));
        QVERIFY(HdrFixture::writeFile(linked, older));
        QVERIFY(QFile::link(linked, name));
    } else {
        QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    }
    QStringList entriesAfter = entriesUnder(folder->path());
    if (!entriesAfter.contains(QStringLiteral("a.tga"))) {
        entriesAfter << QStringLiteral("a.tga");
        entriesAfter.sort();
    }

    QCOMPARE(writeTarga(name, 2, 1, 3, reinterpret_cast<const unsigned char *>(pixels.constData())), written);

    QCOMPARE(entriesUnder(folder->path()), entriesAfter);
    const QFileInfo info(name);
    if (!written) {
        QVERIFY(!info.isFile());
        return;
    }
    const QByteArray expected = targaFile(2, 1, 3, pixels);
    QCOMPARE(readFile(name), expected);
    if (holder == QLatin1String("link")) {
        QVERIFY(info.isSymLink());
        QCOMPARE(readFile(linked), expected);
        return;
    }
    struct stat status;
    QCOMPARE(stat(QFile::encodeName(name).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, expectedMode);
}

void EncodingRunTest::reportsLoadFailure_data()
{
    QTest::addColumn<QByteArray>("input");
    // What replaces the chosen file before Encode: nothing, "missing",
    // "folder" or "fifo". The file dialog only chooses existing files, so
    // these stand for a file that changed after it was chosen.
    QTest::addColumn<QString>("replacement");

    const HdrFixture encoded = HdrFixture::uniform(8, 2, White);
    const HdrFixture flat(3, 1, { White, OneHalfZero, TwoOneHalf });
    HdrFixture rgbe = flat;
    rgbe.setSignatureLine("#?RGBE");
    HdrFixture huge = encoded;
    huge.setDimensionLine("-Y 100000 +X 100000");

    QTest::newRow("missing file") << encoded.bytes() << "missing";
    QTest::newRow("folder") << encoded.bytes() << "folder";
    QTest::newRow("pipe") << encoded.bytes() << "fifo";
    QTest::newRow("empty file") << QByteArray() << QString();
    QTest::newRow("#?RGBE signature") << rgbe.bytes() << QString();
    QTest::newRow("PNG named .hdr") << pngBytes() << QString();
    QTest::newRow("ends after its header") << encoded.header() << QString();
    QTest::newRow("run-length data cut short") << encoded.truncatedBytes(3) << QString();
    QTest::newRow("flat data cut short") << flat.truncatedBytes(3) << QString();
    QTest::newRow("zero run count") << encoded.zeroRunCountBytes(1, 2) << QString();
    QTest::newRow("wrong scanline width") << encoded.scanlineWidthBytes(16) << QString();
    QTest::newRow("dimensions far beyond the file") << huge.bytes() << QString();
}

void EncodingRunTest::reportsLoadFailure()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, replacement);

    const QString path = writeInput(QStringLiteral("x.hdr"), input);
    QVERIFY(chooseInput(path));
    QVERIFY(setUpRun(QStringLiteral("log10RGB"), QStringLiteral("1.0"), true));
    if (!replacement.isEmpty())
        QVERIFY(QFile::remove(path));
    if (replacement == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (replacement == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QStringList entriesBefore = entriesUnder(folder->path());

    // As a previous run left them.
    const QString previousStatus = QStringLiteral("Done!      MultFactor = 1");
    shown->ui.status->setText(previousStatus);
    shown->ui.progress->setValue(42);
    QSignalSpy progress(shown->ui.progress, &QProgressBar::valueChanged);

    const int dialogsBefore = dialogs->dialogsSeen();
    const qint64 elapsed = encode();

    QVERIFY2(elapsed < HangGuardMs, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    compareOneErrorBox(dialogsSince(dialogsBefore), QStringLiteral("Failed loading file ") + path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entriesUnder(folder->path()), entriesBefore);
    QCOMPARE(valuesOf(progress), QVector<int>({ 0 }));
    QCOMPARE(shown->ui.status->text(), previousStatus);
}

void EncodingRunTest::reportsWriteFailure_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("failing"); // "encoded" or "multiplier"
    // "tmpfs" or "size limit" (a full disk), or "folder": a folder has the
    // failing picture's name. As root a folder without write permission
    // would still be written.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("status");

    // The pixel (1, 0.5, 0) at gamma 1: log values log(2) and log(1.5) in
    // any base, so ticked every encoding stores (255, 149, 0); the factor is
    // log10(2) -> byte 77, log2(2) = 1 -> 255, ln(2) -> 177.
    const QString failedWith = QStringLiteral("Failed!      MultFactor = ");
    for (const char *disk : { "tmpfs", "size limit" }) {
        for (const char *encoding : { "log10RGB", "log2RGB", "logRGB", "RGBM", "RGBD" })
            QTest::addRow("%s, encoded picture, %s", encoding, disk)
                << encoding << true << "encoded" << disk << "Failed!";
        QTest::addRow("log10RGB unticked, encoded picture, %s", disk)
            << "log10RGB" << false << "encoded" << disk << "Failed!";
        QTest::addRow("log10RGB, multiplier picture, %s", disk)
            << "log10RGB" << true << "multiplier" << disk << failedWith + "0.301961";
        QTest::addRow("log2RGB, multiplier picture, %s", disk)
            << "log2RGB" << true << "multiplier" << disk << failedWith + "1";
        QTest::addRow("logRGB, multiplier picture, %s", disk)
            << "logRGB" << true << "multiplier" << disk << failedWith + "0.694118";
    }
    QTest::newRow("log10RGB, encoded picture, name taken by a folder")
        << "log10RGB" << true << "encoded" << "folder" << "Failed!";
    QTest::newRow("log10RGB, multiplier picture, name taken by a folder")
        << "log10RGB" << true << "multiplier" << "folder" << failedWith + "0.301961";
    QTest::newRow("RGBD, encoded picture, name taken by a folder") << "RGBD" << false << "encoded" << "folder"
                                                                   << "Failed!";
}

// Older pictures of both names lie beside the input. A picture that fails
// leaves its older file as it was and no part of itself; a failed encoded
// picture writes no multiplier picture either, which would no longer belong
// to the encoded picture of that name.
void EncodingRunTest::reportsWriteFailure()
{
    QFETCH(QString, encoding);
    QFETCH(bool, ticked);
    QFETCH(QString, failing);
    QFETCH(QString, cause);
    QFETCH(QString, status);

    const QString disk = folder->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    // For a name taken by a folder, a size limit that is never set.
    FullDisk full(disk, cause == QLatin1String("tmpfs") ? FullDisk::Tmpfs : FullDisk::SizeLimit);
    if (!full.isReady())
        QSKIP("no tmpfs can be mounted here (not root?); the size limit rows stand for it");

    const QString input = disk + QStringLiteral("/a.hdr");
    QVERIFY(HdrFixture::writeFile(input, HdrFixture(1, 1, { OneHalfZero }).bytes()));
    const QString encodedName = disk + QStringLiteral("/a_") + encoding + QStringLiteral(".tga");
    const QString multiplierName = disk + QStringLiteral("/a_M.tga");
    const QString failingName = failing == QLatin1String("encoded") ? encodedName : multiplierName;
    const QByteArray olderEncoded(3000, 'e');
    const QByteArray olderMultiplier(3000, 'm');
    const bool folderTakesName = cause == QLatin1String("folder");
    if (folderTakesName)
        QVERIFY(QDir().mkdir(failingName));
    if (!folderTakesName || failingName != encodedName)
        QVERIFY(HdrFixture::writeFile(encodedName, olderEncoded));
    if (!folderTakesName || failingName != multiplierName)
        QVERIFY(HdrFixture::writeFile(multiplierName, olderMultiplier));
    // Replacing the older encoded picture must not make room for the
    // multiplier picture.
    if (failingName == multiplierName)
        QVERIFY(full.holdSpaceOf(encodedName));

    // Only the logarithmic encodings have a multiplier picture to fail.
    const QByteArray newEncoded = targaFile(1, 1, 3, bytesOf({ 255, 149, 0 }));
    if (!folderTakesName)
        QVERIFY(full.leaveRoom(failing == QLatin1String("encoded") ? 0 : newEncoded.size()));
    const QStringList entriesBefore = entriesUnder(disk);

    QVERIFY(chooseInput(input));
    QVERIFY(setUpRun(encoding, QStringLiteral("1.0"), ticked));
    const int dialogsBefore = dialogs->dialogsSeen();
    full.beginRun();
    encode();
    full.endRun();

    compareOneErrorBox(dialogsSince(dialogsBefore), QStringLiteral("Failed writing file ") + failingName);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shown->ui.status->text(), status);
    QCOMPARE(entriesUnder(disk), entriesBefore);
    if (failing == QLatin1String("encoded")) {
        if (!folderTakesName)
            QCOMPARE(readFile(encodedName), olderEncoded);
        QCOMPARE(readFile(multiplierName), olderMultiplier);
    } else {
        QCOMPARE(readFile(encodedName), newEncoded);
        if (!folderTakesName)
            QCOMPARE(readFile(multiplierName), olderMultiplier);
    }
}

// No memory for the 8-bit picture: said as such, and nothing is written.
// The address space is limited to what the float picture needs and a little
// more, so that the loader gets its memory and the conversion does not.
void EncodingRunTest::reportsMissingMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves far more address space than any limit here allows");
#endif
    // 4096 x 4608 pixels in runs: a file of about 2 MiB for floats of 216
    // MiB and RGBM bytes of 72 MiB, more than one of malloc's arenas holds,
    // so that malloc must ask the system for them and cannot take them from
    // the address space that an arena keeps in reserve.
    const int width = 4096;
    const int height = 4608;
    const qint64 floatBytes = qint64(width) * height * 3 * 4;
    const QString path = writeInput(QStringLiteral("large.hdr"), HdrFixture::uniform(width, height, White).bytes());
    QVERIFY(chooseInput(path));
    QVERIFY(setUpRun(QStringLiteral("RGBM"), QStringLiteral("1.0"), false));
    const QStringList entriesBefore = entriesUnder(folder->path());
    shown->ui.status->setText(QStringLiteral("as before"));

    const int dialogsBefore = dialogs->dialogsSeen();
    {
        AddressSpaceLimit limit(floatBytes + 8 * 1024 * 1024);
        QVERIFY(limit.isSet());
        encode();
    }

    compareOneErrorBox(dialogsSince(dialogsBefore), QStringLiteral("Not enough memory to encode ") + path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(shown->ui.status->text(), QStringLiteral("Failed!"));
    QCOMPARE(entriesUnder(folder->path()), entriesBefore);
}

// The input changes while the run has it open: right after the open, or
// while the loader is inside it, at a read that the test chooses. A file
// that was written to is refused, also when every byte the loader saw was
// well formed and when its times were set back; one that another file was
// renamed over still holds the picture that was opened, which is encoded.
// The run never hangs.
void EncodingRunTest::loadsInputThatChangesDuringRun_data()
{
    QTest::addColumn<QString>("moment"); // "after the open" or "inside the load"
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("loads");

    for (const char *moment : { "after the open", "inside the load" }) {
        QTest::addRow("%s: cut inside the pixel data", moment) << moment << "cut to 60%" << false;
        QTest::addRow("%s: cut by its last byte", moment) << moment << "cut by one" << false;
        QTest::addRow("%s: grown by trailing bytes", moment) << moment << "grow" << false;
        QTest::addRow("%s: rewritten in place", moment) << moment << "rewrite" << false;
        QTest::addRow("%s: rewritten in place, times set back", moment) << moment << "rewrite, times set back"
                                                                         << false;
        QTest::addRow("%s: another file renamed over it", moment) << moment << "rename over" << true;
    }
    QTest::newRow("after the open: cut inside the header") << "after the open" << "cut to 20 bytes" << false;
}

void EncodingRunTest::loadsInputThatChangesDuringRun()
{
    QFETCH(QString, moment);
    QFETCH(QString, change);
    QFETCH(bool, loads);

    // Two pictures of literal bytes in every component: both files have the
    // same size and scanline structure, so a loader that reads part of each
    // sees nothing but well-formed bytes. About 1 MiB, some sixteen reads.
    const int width = 512;
    const int height = 512;
    const HdrFixture original = literalPicture(width, height, 7);
    const HdrFixture rewritten = literalPicture(width, height, 11);
    const QByteArray bytes = original.bytes();
    const QByteArray otherBytes = rewritten.bytes();
    QCOMPARE(otherBytes.size(), bytes.size());
    QVERIFY(otherBytes != bytes);

    const QString path = writeInput(QStringLiteral("changing.hdr"), bytes);
    QVERIFY(chooseInput(path));
    QVERIFY(setUpRun(QStringLiteral("RGBM"), QStringLiteral("1.0"), false));
    QVERIFY(waitForNewerFileTimes(folder->path(), path));
    const QStringList entriesBefore = entriesUnder(folder->path());

    std::atomic<bool> changed{ false };
    const std::function<void()> changeInput = [&] { changed = changeFile(path, change, otherBytes); };
    QScopedPointer<ReadGate> gate;
    QMetaObject::Connection onReset;
    if (moment == QLatin1String("inside the load")) {
        // The first read takes the signature, the second the header and the
        // first scanlines.
        gate.reset(new ReadGate(path, 3, changeInput));
        if (!gate->isReady())
            QSKIP("holding a read needs fanotify's permission events (root); the rows after the open stand for it");
    } else {
        // The run resets the bar to 0 right after it has opened the input.
        shown->ui.progress->setValue(42);
        onReset = connect(shown->ui.progress, &QProgressBar::valueChanged, [&](int value) {
            if (value == 0 && !changed)
                changeInput();
        });
    }
    const int dialogsBefore = dialogs->dialogsSeen();
    const qint64 elapsed = encode();
    disconnect(onReset);

    QVERIFY2(changed, "the input was not changed as planned");
    if (gate) {
        // The loader read before the change and went on reading after it.
        QVERIFY2(gate->readsAfterChange() >= 2, qPrintable(QStringLiteral("%1 reads").arg(gate->reads())));
        gate.reset();
    }
    QVERIFY2(elapsed < HangGuardMs, qPrintable(QStringLiteral("took %1 ms").arg(elapsed)));
    const QList<ModalSnapshot> shownDialogs = dialogsSince(dialogsBefore);
    if (loads) {
        QCOMPARE(shownDialogs.size(), 0);
        QCOMPARE(shown->ui.status->text(), QStringLiteral("Done!"));
        const QByteArray written = readFile(folder->filePath(QStringLiteral("changing_RGBM.tga")));
        QVERIFY(written == rgbmTarga(original));
        QVERIFY(written != rgbmTarga(rewritten));
        return;
    }
    compareOneErrorBox(shownDialogs, QStringLiteral("Failed loading file ") + path);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entriesUnder(folder->path()), entriesBefore);
}

void EncodingRunTest::refusesPictureBeyondTargaSides_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fits");

    // Widths from 32768 on are stored flat, so these files are 256 KiB.
    QTest::newRow("65535 wide") << 65535 << 1 << true;
    QTest::newRow("65536 wide") << 65536 << 1 << false;
    QTest::newRow("65536 high") << 1 << 65536 << false;
}

void EncodingRunTest::refusesPictureBeyondTargaSides()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, fits);

    const QString path = writeInput(QStringLiteral("wide.hdr"), HdrFixture::uniform(width, height, OneHalfZero).bytes());
    QVERIFY(chooseInput(path));
    // RGBD leaves out the multiplier picture.
    QVERIFY(setUpRun(QStringLiteral("RGBD"), QStringLiteral("1.0"), true));
    const QStringList entriesBefore = entriesUnder(folder->path());
    shown->ui.status->setText(QStringLiteral("as before"));

    const int dialogsBefore = dialogs->dialogsSeen();
    encode();

    const QList<ModalSnapshot> shownDialogs = dialogsSince(dialogsBefore);
    const QString encodedPath = folder->filePath(QStringLiteral("wide_RGBD.tga"));
    if (fits) {
        QCOMPARE(shownDialogs.size(), 0);
        // (1, 0.5, 0): divider 1, so (255, 128, 0) and alpha 255.
        QByteArray pixels;
        for (int k = 0; k < width * height; ++k)
            pixels += bytesOf({ 255, 128, 0, 255 });
        QCOMPARE(readFile(encodedPath), targaFile(width, height, 4, pixels));
        QCOMPARE(shown->ui.status->text(), QStringLiteral("Done!"));
        return;
    }
    compareOneErrorBox(shownDialogs, QStringLiteral("Failed writing file ") + encodedPath
                                         + QStringLiteral(": a Targa picture is at most 65535 pixels wide and high."));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(entriesUnder(folder->path()), entriesBefore);
    QCOMPARE(shown->ui.status->text(), QStringLiteral("as before"));
}

void EncodingRunTest::reportsProgress_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QVector<int>>("values"); // the bar's value at each change

    // The bar starts at 42, so the reset to 0 before loading shows. Pixel i
    // of n shows 100 * i / (n - 1): 0, 50, 100 for three pixels, 100 for
    // one. The multiplier picture's pixel k shows 100 * k / 255, which rises
    // by at most 1 a pixel (0 for k = 0..2, 1 from k = 3), so every value
    // from 0 to 100 shows once. A value equal to the shown one is no change.
    const QByteArray three = HdrFixture(3, 1, { QuarterGrey, HalfGrey, { 128, 0, 0, 126 } }).bytes();
    QTest::newRow("log10RGB, search and conversion, three pixels")
        << three << "log10RGB" << true << rising({ 0, 50, 100, 0, 50, 100 });
    // One pixel: the conversion's 100 repeats the search's, so a reset
    // between the phases would show as another 0.
    QTest::newRow("log10RGB, one pixel")
        << HdrFixture(1, 1, { QuarterGrey }).bytes() << "log10RGB" << true << rising({ 0, 100 });
    // log2(1 + 1) = 1 at the first pixel ends the search with 100 at once.
    QTest::newRow("log2RGB, search ends early")
        << HdrFixture(3, 1, { White, HalfGrey, QuarterGrey }).bytes() << "log2RGB" << true
        << rising({ 0, 100, 0, 50, 100 });
    QTest::newRow("log10RGB, box unticked") << three << "log10RGB" << false << QVector<int>({ 0, 50, 100 });
    QTest::newRow("RGBM") << three << "RGBM" << true << QVector<int>({ 0, 50, 100 });
    QTest::newRow("RGBD, no pixels") << HdrFixture(8, 0, {}).bytes() << "RGBD" << false << QVector<int>({ 0 });
}

void EncodingRunTest::reportsProgress()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, encoding);
    QFETCH(bool, ticked);
    QFETCH(QVector<int>, values);

    const QString path = writeInput(QStringLiteral("progress.hdr"), input);
    QVERIFY(chooseInput(path));
    QVERIFY(setUpRun(encoding, QStringLiteral("1.0"), ticked));
    shown->ui.progress->setValue(42);
    QSignalSpy progress(shown->ui.progress, &QProgressBar::valueChanged);

    encode();

    QCOMPARE(valuesOf(progress), values);
    QVERIFY(shown->ui.status->text().startsWith(QLatin1String("Done!")));
}

QTEST_MAIN(EncodingRunTest)

#include "tst_encodingrun.moc"
