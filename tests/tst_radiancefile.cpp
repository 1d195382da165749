#include "childprocess.h"
#include "hdrfixture.h"
#include "radiancefile.h"
#include "teststreams.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Generous: the decoder that these checks protect loops forever on some of
// the broken files, so any finite time passes.
const int HangGuardMs = 5000;

const Rgbe Black = { 0, 0, 0, 0 };
const Rgbe One = { 128, 128, 128, 129 };        // (1, 1, 1)
const Rgbe Mixed = { 128, 192, 0, 129 };        // (1, 1.5, 0)
const Rgbe Two = { 128, 128, 128, 130 };        // (2, 2, 2)
const Rgbe Halves = { 128, 64, 32, 129 };       // (1, 0.5, 0.25)
const Rgbe Quarter = { 128, 128, 128, 127 };    // (0.25, 0.25, 0.25)
const Rgbe NearlyOne = { 255, 1, 128, 128 };    // (0.99609375, 0.00390625, 0.5)
const Rgbe ExponentOnly = { 255, 255, 255, 0 }; // black: no exponent, no value

// Runs of equal bytes and stretches of distinct ones in every component, so
// that the run-length scanlines hold both runs and dumps.
QVector<Rgbe> patternPixels(int width, int height)
{
    QVector<Rgbe> pixels;
    pixels.reserve(width * height);
    for (int i = 0; i < width * height; ++i) {
        const Rgbe pixel = { static_cast<unsigned char>((i * 7) % 256), static_cast<unsigned char>((i / 3) % 256),
                             static_cast<unsigned char>((i / 200) % 2 ? 200 : i % 256),
                             static_cast<unsigned char>(120 + (i / 50) % 16) };
        pixels << pixel;
    }
    return pixels;
}

QVector<float> valuesOf(const QVector<Rgbe> &pixels)
{
    QVector<float> values;
    values.reserve(3 * pixels.size());
    for (const Rgbe &pixel : pixels)
        values << HdrFixture::valueOf(pixel.red, pixel.exponent) << HdrFixture::valueOf(pixel.green, pixel.exponent)
               << HdrFixture::valueOf(pixel.blue, pixel.exponent);
    return values;
}

// Loads a picture from a stream and closes it, when the channel count does
// not matter.
float *loadFrom(std::FILE *stream, int *width, int *height)
{
    int channels = 0;
    return loadAndClose(stream, width, height, &channels);
}

// The loader on all of the file's own bytes, for comparison: only for files
// that are known to be well formed, as it may loop forever on others.
QByteArray decodedByLoader(const QByteArray &file)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    float *picture = stbi_loadf_from_memory(reinterpret_cast<const stbi_uc *>(file.constData()), file.size(), &width,
                                            &height, &channels, 3);
    QByteArray values;
    if (picture)
        values = QByteArray(reinterpret_cast<const char *>(picture),
                            static_cast<int>(sizeof(float)) * 3 * width * height);
    std::free(picture);
    return values;
}

QByteArray pngBytes()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class RadianceFileTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsOnlyCompletePictures_data();
    void loadsOnlyCompletePictures();
    void opensOnlyRegularFiles_data();
    void opensOnlyRegularFiles();
    void stopsLoaderWhereverFileEnds_data();
    void stopsLoaderWhereverFileEnds();
    void decodesOnlyWellFormedBytes_data();
    void decodesOnlyWellFormedBytes();
    void failsWhenFileChangesDuringLoad_data();
    void failsWhenFileChangesDuringLoad();

private:
    QTemporaryDir folder;
};

void RadianceFileTest::loadsOnlyCompletePictures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QVector<float>>("values"); // red, green, blue; top row first

    const HdrFixture flat(2, 1, { Mixed, Two });
    const QVector<float> flatValues = { 1.0f, 1.5f, 0.0f, 2.0f, 2.0f, 2.0f };
    // Eight columns: the narrowest width that is run-length encoded.
    const HdrFixture encoded(8, 2, { One, One, One, One, Mixed, Two, Black, Halves,
                                     Quarter, NearlyOne, NearlyOne, NearlyOne, Two, Two, Two, One });
    const QVector<float> encodedValues = {
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1.5f, 0, 2, 2, 2, 0, 0, 0, 1, 0.5f, 0.25f,
        0.25f, 0.25f, 0.25f, 0.99609375f, 0.00390625f, 0.5f, 0.99609375f, 0.00390625f, 0.5f,
        0.99609375f, 0.00390625f, 0.5f, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1 };

    QTest::newRow("flat, 2 x 1") << flat.bytes() << true << 2 << 1 << flatValues;
    QTest::newRow("flat, 7 x 1, the widest flat width")
        << HdrFixture(7, 1, { One, Mixed, Two, Halves, Quarter, NearlyOne, ExponentOnly }).bytes() << true << 7 << 1
        << QVector<float>({ 1, 1, 1, 1, 1.5f, 0, 2, 2, 2, 1, 0.5f, 0.25f, 0.25f, 0.25f, 0.25f,
                            0.99609375f, 0.00390625f, 0.5f, 0, 0, 0 });
    QTest::newRow("run-length, 8 x 2") << encoded.bytes() << true << 8 << 2 << encodedValues;
    {
        // 400 columns: the width needs both bytes of the scanline start, the
        // runs are longer than one count byte holds and the dumps longer than
        // one dump.
        QVector<Rgbe> pixels(400, Halves);
        for (int column = 200; column < 400; ++column)
            pixels[column] = { static_cast<unsigned char>(column), static_cast<unsigned char>(255 - column % 256),
                               static_cast<unsigned char>(column * 3), static_cast<unsigned char>(100 + column % 50) };
        QTest::newRow("run-length, long runs and dumps")
            << HdrFixture(400, 1, pixels).bytes() << true << 400 << 1 << valuesOf(pixels);
    }
    {
        // About 300 KiB: the check reads several blocks.
        const QVector<Rgbe> pixels = patternPixels(1024, 96);
        QTest::newRow("run-length, larger than a read block")
            << HdrFixture(1024, 96, pixels).bytes() << true << 1024 << 96 << valuesOf(pixels);
        QTest::newRow("run-length, zero run count in the last component of a later block")
            << HdrFixture(1024, 96, pixels).zeroRunCountBytes(95, 3) << false << 0 << 0 << QVector<float>();
    }
    QTest::newRow("flat at a run-length width")
        << encoded.flatBytes() << true << 8 << 2 << encodedValues;
    QTest::newRow("flat, 32768 x 1, too wide for run-length")
        << HdrFixture::uniform(32768, 1, Halves).bytes() << true << 32768 << 1
        << valuesOf(QVector<Rgbe>(32768, Halves));
    {
        HdrFixture commented = flat;
        commented.setHeaderLines({ "# written by a test", "EXPOSURE=1.0", "FORMAT=32-bit_rle_rgbe",
                                   "PRIMARIES=0.640 0.330 0.290 0.600 0.150 0.060 0.333 0.333" });
        QTest::newRow("more header lines around the format")
            << commented.bytes() << true << 2 << 1 << flatValues;
    }
    QTest::newRow("bytes after the last scanline")
        << encoded.bytes() + QByteArray("trailing") << true << 8 << 2 << encodedValues;
    QTest::newRow("no rows") << HdrFixture(8, 0, {}).bytes() << true << 8 << 0 << QVector<float>();
    QTest::newRow("no columns") << HdrFixture(0, 3, {}).bytes() << true << 0 << 3 << QVector<float>();

    // Refused: not a Radiance file, or a header that the loader reads differently.
    QTest::newRow("empty file") << QByteArray() << false << 0 << 0 << QVector<float>();
    {
        HdrFixture rgbe = flat;
        rgbe.setSignatureLine("#?RGBE");
        QTest::newRow("#?RGBE signature") << rgbe.bytes() << false << 0 << 0 << QVector<float>();
        HdrFixture spaced = flat;
        spaced.setSignatureLine("#?RADIANCE ");
        QTest::newRow("signature with more on its line") << spaced.bytes() << false << 0 << 0 << QVector<float>();
    }
    QTest::newRow("signature alone, no line feed")
        << QByteArray("#?RADIANCE") << false << 0 << 0 << QVector<float>();
    QTest::newRow("PNG picture") << pngBytes() << false << 0 << 0 << QVector<float>();
    QTest::newRow("PNG after a Radiance signature")
        << QByteArray("#?RADIANCE\n") + pngBytes() << false << 0 << 0 << QVector<float>();
    {
        HdrFixture noFormat = flat;
        noFormat.setHeaderLines({ "EXPOSURE=1.0" });
        QTest::newRow("no FORMAT line") << noFormat.bytes() << false << 0 << 0 << QVector<float>();
        HdrFixture xyze = flat;
        xyze.setHeaderLines({ "FORMAT=32-bit_rle_xyze" });
        QTest::newRow("XYZE format") << xyze.bytes() << false << 0 << 0 << QVector<float>();
    }
    QTest::newRow("header without its empty line")
        << QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n") << false << 0 << 0 << QVector<float>();
    QTest::newRow("no dimension line")
        << QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n") << false << 0 << 0 << QVector<float>();
    {
        HdrFixture upward = encoded;
        upward.setDimensionLine("+Y 2 +X 8");
        QTest::newRow("rows bottom to top") << upward.bytes() << false << 0 << 0 << QVector<float>();
        HdrFixture negative = encoded;
        negative.setDimensionLine("-Y -2 +X 8");
        QTest::newRow("negative height") << negative.bytes() << false << 0 << 0 << QVector<float>();
        HdrFixture tooWide = flat;
        tooWide.setDimensionLine("-Y 1 +X 16777217");
        QTest::newRow("wider than the loader takes") << tooWide.bytes() << false << 0 << 0 << QVector<float>();
    }

    // Refused: pixel data that ends early or cannot fill the picture. The
    // loader would loop forever on the run-length ones (a missing byte reads
    // as a count of 0) and fill the flat ones with black.
    QTest::newRow("ends after the header, run-length width")
        << encoded.header() << false << 0 << 0 << QVector<float>();
    QTest::newRow("ends after the header, flat width") << flat.header() << false << 0 << 0 << QVector<float>();
    QTest::newRow("run-length, last byte missing")
        << encoded.truncatedBytes(1) << false << 0 << 0 << QVector<float>();
    QTest::newRow("run-length, ends inside the first scanline")
        << encoded.bytes().left(encoded.header().size() + 9) << false << 0 << 0 << QVector<float>();
    {
        // The first scanline whole, then only the start of the second.
        HdrFixture firstRow(8, 1, { One, One, One, One, Mixed, Two, Black, Halves });
        firstRow.setDimensionLine("-Y 2 +X 8");
        QTest::newRow("run-length, ends after a scanline start")
            << firstRow.bytes() + QByteArray::fromHex("02020008") << false << 0 << 0 << QVector<float>();
    }
    QTest::newRow("flat, last byte missing") << flat.truncatedBytes(1) << false << 0 << 0 << QVector<float>();
    QTest::newRow("zero run count, first component")
        << encoded.zeroRunCountBytes(0, 0) << false << 0 << 0 << QVector<float>();
    QTest::newRow("zero run count, exponents of the last scanline")
        << encoded.zeroRunCountBytes(1, 3) << false << 0 << 0 << QVector<float>();
    QTest::newRow("scanline announces a wider width")
        << encoded.scanlineWidthBytes(9) << false << 0 << 0 << QVector<float>();
    QTest::newRow("scanline announces a narrower width")
        << encoded.scanlineWidthBytes(7) << false << 0 << 0 << QVector<float>();
    // Count 128 + 9: a run of 9 in a scanline of 8; then 9 literal bytes.
    QTest::newRow("run longer than the scanline")
        << encoded.header() + QByteArray::fromHex("02020008" "8901") << false << 0 << 0 << QVector<float>();
    QTest::newRow("dump longer than the scanline")
        << encoded.header() + QByteArray::fromHex("02020008" "09010203040506070809") << false << 0 << 0
        << QVector<float>();
    QTest::newRow("run-length, then flat")
        << encoded.runLengthThenFlatBytes() << false << 0 << 0 << QVector<float>();
    {
        HdrFixture huge = encoded;
        huge.setDimensionLine("-Y 100000 +X 100000");
        QTest::newRow("dimensions far beyond the file") << huge.bytes() << false << 0 << 0 << QVector<float>();
        HdrFixture taller = encoded;
        taller.setDimensionLine("-Y 1000 +X 8");
        QTest::newRow("more run-length rows than the file holds")
            << taller.bytes() << false << 0 << 0 << QVector<float>();
        HdrFixture flatTaller = flat;
        flatTaller.setDimensionLine("-Y 1000 +X 2");
        QTest::newRow("more flat rows than the file holds")
            << flatTaller.bytes() << false << 0 << 0 << QVector<float>();
    }
}

void RadianceFileTest::loadsOnlyCompletePictures()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loads);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QVector<float>, values);

    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("picture.hdr"));
    QVERIFY(HdrFixture::writeFile(path, file));
    const QByteArray name = QFile::encodeName(path);

    // In a child: the decoder loops forever on some of these files if they
    // reach it.
    const ChildResult result = runInChild(HangGuardMs, [&name] {
        int loadedWidth = -1;
        int loadedHeight = -1;
        int channels = -1;
        std::FILE *stream = openRegularFile(name.constData());
        if (!stream)
            return QByteArray("not opened");
        float *picture = loadAndClose(stream, &loadedWidth, &loadedHeight, &channels);
        if (!picture)
            return QByteArray("refused");
        QByteArray loaded = QByteArray::number(loadedWidth) + ' ' + QByteArray::number(loadedHeight) + ' '
            + QByteArray::number(channels) + ' ';
        loaded += QByteArray(reinterpret_cast<const char *>(picture),
                             static_cast<int>(sizeof(float)) * 3 * loadedWidth * loadedHeight);
        std::free(picture);
        return loaded;
    });

    QVERIFY2(result.finished, "the load did not end");
    if (!loads) {
        QCOMPARE(result.output, QByteArray("refused"));
        return;
    }
    // Every value is m * 2^(e - 136) with an 8-bit m, so exact as a float.
    const QByteArray expected = QByteArray::number(width) + ' ' + QByteArray::number(height) + " 3 "
        + QByteArray(reinterpret_cast<const char *>(values.constData()), static_cast<int>(sizeof(float)) * values.size());
    QCOMPARE(result.output, expected);
}

void RadianceFileTest::opensOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");

    QTest::newRow("regular file") << QStringLiteral("file") << true;
    QTest::newRow("missing file") << QStringLiteral("missing") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    // Opening a pipe for reading would wait for a writer.
    QTest::newRow("pipe") << QStringLiteral("fifo") << false;
}

void RadianceFileTest::opensOnlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);

    QVERIFY(folder.isValid());
    const QString path = folder.filePath(kind + QStringLiteral("/x.hdr"));
    QVERIFY(QDir(folder.path()).mkpath(kind));
    if (kind == QLatin1String("file"))
        QVERIFY(HdrFixture::writeFile(path, HdrFixture(1, 1, { One }).bytes()));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(folder.path()).mkpath(kind + QStringLiteral("/x.hdr")));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    QElapsedTimer clock;
    clock.start();
    std::FILE *stream = openRegularFile(QFile::encodeName(path).constData());
    QVERIFY(clock.elapsed() < HangGuardMs);
    QCOMPARE(stream != nullptr, opens);
    if (stream)
        std::fclose(stream);
}

// The decoder's worst case is the end of its data inside a run-length
// scanline, where it loops forever. Every possible end, each after the size
// check has passed, must give a failed load, and soon.
void RadianceFileTest::stopsLoaderWhereverFileEnds_data()
{
    QTest::addColumn<QByteArray>("file");

    // 300 columns: both bytes of the width count, components need several
    // runs of the longest length, and the pattern gives dumps too.
    QTest::newRow("run-length, runs and dumps, 300 wide") << HdrFixture(300, 3, patternPixels(300, 3)).bytes();
    QTest::newRow("run-length, 8 wide") << HdrFixture(8, 3, patternPixels(8, 3)).bytes();
    QTest::newRow("run-length, runs only, 1000 wide") << HdrFixture::uniform(1000, 2, Mixed).bytes();
    QTest::newRow("flat, 5 wide") << HdrFixture(5, 3, patternPixels(5, 3)).bytes();
    QTest::newRow("flat at a run-length width") << HdrFixture(16, 3, patternPixels(16, 3)).flatBytes();
}

void RadianceFileTest::stopsLoaderWhereverFileEnds()
{
    QFETCH(QByteArray, file);

    const ChildResult result = runInChild(60000, [&file] {
        for (int readable = 0; readable < file.size(); ++readable) {
            int width = 0;
            int height = 0;
            float *picture = loadFrom(openShortStream(file, readable), &width, &height);
            if (picture) {
                std::free(picture);
                return QByteArray("loaded a picture from the first ") + QByteArray::number(readable) + " bytes";
            }
        }
        int width = 0;
        int height = 0;
        float *whole = loadFrom(openShortStream(file, file.size()), &width, &height);
        std::free(whole);
        return QByteArray(whole ? "ok" : "the whole file did not load");
    });
    QVERIFY2(result.finished, "a load did not end");
    QCOMPARE(result.output, QByteArray("ok"));
}

// Each byte of the pixel data replaced by values that matter to the
// decoder: counts of zero, of one and of the longest run or dump, scanline
// start bytes. A file that still loads must decode exactly as the loader
// decodes it on its own; none may hang.
void RadianceFileTest::decodesOnlyWellFormedBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("headerLength");

    const HdrFixture encoded(300, 2, patternPixels(300, 2));
    QTest::newRow("run-length, 300 wide") << encoded.bytes() << encoded.header().size();
    const HdrFixture narrow(8, 2, patternPixels(8, 2));
    QTest::newRow("run-length, 8 wide") << narrow.bytes() << narrow.header().size();
    QTest::newRow("flat at a run-length width") << narrow.flatBytes() << narrow.header().size();
}

void RadianceFileTest::decodesOnlyWellFormedBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, headerLength);

    const ChildResult result = runInChild(60000, [&file, headerLength] {
        static const unsigned char replacements[] = { 0, 1, 2, 0x7f, 0x80, 0x81, 0xff };
        int loaded = 0;
        for (int position = headerLength; position < file.size(); ++position) {
            for (unsigned char replacement : replacements) {
                QByteArray changed = file;
                changed[position] = static_cast<char>(replacement);
                int width = 0;
                int height = 0;
                float *picture = loadFrom(fmemopen(changed.data(), static_cast<size_t>(changed.size()), "rb"),
                                          &width, &height);
                if (!picture)
                    continue;
                ++loaded;
                const QByteArray values(reinterpret_cast<const char *>(picture),
                                        static_cast<int>(sizeof(float)) * 3 * width * height);
                std::free(picture);
                if (values != decodedByLoader(changed))
                    return QByteArray("byte ") + QByteArray::number(position) + " = "
                        + QByteArray::number(replacement) + " decodes differently";
            }
        }
        // Replacing a literal byte keeps the file well formed, so some load.
        return QByteArray(loaded > 0 ? "ok" : "no changed file loaded");
    });
    QVERIFY2(result.finished, "a load did not end");
    QCOMPARE(result.output, QByteArray("ok"));
}

// A real file of about 1 MiB, changed under the reader at a chosen moment
// of the load: the load gives the picture only when what it read is the
// whole, well-formed file.
void RadianceFileTest::failsWhenFileChangesDuringLoad_data()
{
    // When: after the size check, or once the reading reaches the middle.
    QTest::addColumn<int>("moment"); // a ChangeMoment
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("loads");

    const int check = static_cast<int>(ChangeMoment::AfterSizeLookup);
    const int middle = static_cast<int>(ChangeMoment::AtOffset);
    QTest::newRow("cut to half between the check and the load") << check << "cut to half" << false;
    QTest::newRow("cut by one byte between the check and the load") << check << "cut by one" << false;
    QTest::newRow("cut to half in the middle of the load") << middle << "cut to half" << false;
    QTest::newRow("cut by one byte in the middle of the load") << middle << "cut by one" << false;
    QTest::newRow("zeros over the second half in the middle of the load") << middle << "zeros" << false;
    QTest::newRow("grows in the middle of the load") << middle << "grow" << true;
    QTest::newRow("unchanged") << middle << "none" << true;
}

void RadianceFileTest::failsWhenFileChangesDuringLoad()
{
    QFETCH(int, moment);
    QFETCH(QString, change);
    QFETCH(bool, loads);

    const QVector<Rgbe> pixels = patternPixels(1024, 480);
    const QByteArray bytes = HdrFixture(1024, 480, pixels).bytes();
    // Several of the stream's read blocks, so that it cannot have read it all at once.
    QVERIFY2(bytes.size() > 1000000, qPrintable(QString::number(bytes.size())));
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("changing.hdr"));
    QVERIFY(HdrFixture::writeFile(path, bytes));
    const int descriptor = open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(descriptor >= 0);

    const qint64 size = bytes.size();
    bool changeFailed = false;
    const std::function<void(int)> changeFile = [change, size, &changeFailed](int file) {
        if (change == QLatin1String("cut to half")) {
            changeFailed = ftruncate(file, size / 2) != 0;
        } else if (change == QLatin1String("cut by one")) {
            changeFailed = ftruncate(file, size - 1) != 0;
        } else if (change == QLatin1String("zeros")) {
            const QByteArray zeros(static_cast<int>(size - size / 2), '\0');
            changeFailed = pwrite(file, zeros.constData(), static_cast<size_t>(zeros.size()), size / 2) != zeros.size();
        } else if (change == QLatin1String("grow")) {
            const QByteArray more(4096, '\xff');
            changeFailed = pwrite(file, more.constData(), static_cast<size_t>(more.size()), size) != more.size();
        }
    };
    const ChildResult result = runInChild(10000, [&] {
        int width = 0;
        int height = 0;
        float *picture = loadFrom(openChangingFile(descriptor, static_cast<ChangeMoment>(moment), size / 2, changeFile),
                                  &width, &height);
        if (changeFailed)
            return QByteArray("the file could not be changed");
        if (!picture)
            return QByteArray("failed");
        const bool same = width == 1024 && height == 480
            && QVector<float>(picture, picture + 3 * width * height) == valuesOf(pixels);
        std::free(picture);
        return QByteArray(same ? "loaded" : "loaded other pixels");
    });
    close(descriptor);
    QVERIFY2(result.finished, "the load did not end");
    QCOMPARE(result.output, QByteArray(loads ? "loaded" : "failed"));
}

QTEST_GUILESS_MAIN(RadianceFileTest)

#include "tst_radiancefile.moc"
