// Feeds arbitrary bytes through what an encoding run does with its input
// file: the regular-file open, the Radiance check and load (also of the
// file cut short under the reader), the five conversions on a real (hidden)
// main window, the Targa writes and the multiplier picture. A crash, a
// sanitizer report, a hang or a broken promise of the loader (checked below)
// is a finding.

#include "encodingparameters.h"
#include "fourchannelencoding.h"
#include "logarithmicencoding.h"
#include "mainwindow.h"
#include "mainwindowform.h"
#include "multiplierpicture.h"
#include "picturememory.h"
#include "radiancefile.h"
#include "targafile.h"
#include "teststreams.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <stb_image.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Larger pictures are still checked and loaded, but not converted, so that
// one input stays well inside the one-second timeout. A 4 KiB input can
// describe about 65,000 run-length pixels.
const std::int64_t MaxConvertedPixels = 1 << 16;

// Appended for the second load: a file that the check passes as complete
// must decode the same whatever follows it.
const std::size_t PaddingLength = 256;
const unsigned char PaddingByte = 0xff;

QApplication *application = nullptr;
MainWindow *window = nullptr;
// The window's own widgets, found by their object names, for the
// conversions that take the form.
MainWindowForm form = {};

// The input lives in a memory file, which is a regular file to fstat, and
// is opened through its /proc path so that the run's own open code runs.
int inputDescriptor = -1;
std::string inputPath;

// The Targa pictures, replaced by every input.
QString encodedName;
QString multiplierName;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_radiance: %s\n", what);
    std::abort();
}

template <typename Widget>
Widget *windowWidget(const char *name)
{
    Widget *widget = window->findChild<Widget *>(QString::fromLatin1(name));
    if (!widget)
        fail("a widget of the main window is missing");
    return widget;
}

bool storeInput(const std::uint8_t *data, std::size_t size)
{
    if (ftruncate(inputDescriptor, 0) != 0)
        return false;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t step = pwrite(inputDescriptor, data + written, size - written, static_cast<off_t>(written));
        if (step <= 0)
            return false;
        written += static_cast<std::size_t>(step);
    }
    return true;
}

bool appendPadding(std::size_t size)
{
    unsigned char padding[PaddingLength];
    std::memset(padding, PaddingByte, sizeof padding);
    return pwrite(inputDescriptor, padding, sizeof padding, static_cast<off_t>(size))
        == static_cast<ssize_t>(sizeof padding);
}

void checkLoadedPicture(const float *picture, int width, int height, int channels)
{
    if (channels != 3)
        fail("the loader reported a channel count other than 3");
    if (width < 0 || height < 0)
        fail("the loader reported a negative side");
    const std::int64_t values = 3 * pixelCount(width, height);
    for (std::int64_t i = 0; i < values; ++i) {
        if (!std::isfinite(picture[i]) || picture[i] < 0.0f)
            fail("the loader delivered a value that is not finite and not negative");
    }
}

// The complete file decodes without looking past its end: the same bytes
// followed by padding give the same picture.
void checkIndependentOfPadding(const float *picture, int width, int height, std::size_t size)
{
    if (!appendPadding(size))
        fail("cannot pad the memory file");
    std::FILE *file = openRegularFile(inputPath.c_str());
    if (!file)
        fail("cannot reopen the memory file");
    int paddedWidth = 0;
    int paddedHeight = 0;
    int paddedChannels = 0;
    float *padded = stbi_loadf_from_file(file, &paddedWidth, &paddedHeight, &paddedChannels, 3);
    std::fclose(file);
    if (!padded)
        fail("a picture that loaded fails to load once padded");
    if (paddedWidth != width || paddedHeight != height)
        fail("padding changed the picture's size");
    const std::size_t bytes = static_cast<std::size_t>(3 * pixelCount(width, height)) * sizeof(float);
    if (std::memcmp(padded, picture, bytes) != 0)
        fail("padding changed the decoded pixels: the load read past the end of the file");
    std::free(padded);
}

// The same bytes cut short right after the size check, at a point that the
// input picks: wherever the cut falls the load ends, and it gives a picture
// only when the bytes before the cut hold the whole picture.
void checkCutShort(const std::uint8_t *data, std::size_t size, const float *picture, int width, int height)
{
    if (size < 2)
        return;
    const qint64 cut = static_cast<qint64>((size - 1) * data[size - 2] / 255);
    std::FILE *file = openShortStream(QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size)), cut);
    if (!file)
        fail("cannot open the short stream");
    int cutWidth = 0;
    int cutHeight = 0;
    int cutChannels = 0;
    float *cutPicture = loadAndClose(file, &cutWidth, &cutHeight, &cutChannels);
    if (!cutPicture)
        return;
    if (!picture)
        fail("a cut file loaded where the whole file does not");
    const std::size_t bytes = static_cast<std::size_t>(3 * pixelCount(width, height)) * sizeof(float);
    if (cutWidth != width || cutHeight != height || std::memcmp(cutPicture, picture, bytes) != 0)
        fail("a cut file loaded as another picture");
    std::free(cutPicture);
}

// One conversion as the run dispatches it, with its Targa write and, for
// the logarithmic encodings, the multiplier picture.
void convert(const float *picture, int width, int height, int loaderChannels, int encodingMethod)
{
    form.CCb_EoncodingMethod->setCurrentIndex(encodingMethod);
    inverseGamma = inverseGammaFor(form.CSpin_Gamma->value());

    // The conversions free their input, so each gets its own copy.
    const std::size_t bytes = static_cast<std::size_t>(3 * pixelCount(width, height)) * sizeof(float);
    float *copy = static_cast<float *>(std::malloc(bytes > 0 ? bytes : 1));
    if (!copy)
        fail("out of memory for a copy of the picture");
    std::memcpy(copy, picture, bytes);

    unsigned char multiplierByte = 255;
    unsigned char *encoded = nullptr;
    int encodedChannels = 3;
    switch (encodingMethod) {
    case 3:
        encoded = encodeRgbm(copy, width, height, &form);
        encodedChannels = 4;
        break;
    case 4:
        encoded = encodeRgbd(copy, width, height, &form);
        encodedChannels = 4;
        break;
    default:
        encoded = encodeLogarithmic(copy, width, height, window, &multiplierByte, logarithmFor(encodingMethod));
        break;
    }
    if (!encoded)
        fail("a conversion gave no picture for a small one");
    if (!writeTarga(encodedName, width, height, encodedChannels, encoded))
        fail("writing the encoded picture failed");
    std::free(encoded);

    if (form.CC_GenerateMult->isChecked() && form.CC_GenerateMult->isEnabled()) {
        unsigned char *multiplierPicture = makeMultiplierPicture(multiplierByte, loaderChannels, &form);
        if (!multiplierPicture)
            fail("no multiplier picture");
        if (!writeTarga(multiplierName, MultiplierPictureSide, MultiplierPictureSide, loaderChannels,
                        multiplierPicture))
            fail("writing the multiplier picture failed");
        std::free(multiplierPicture);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application gets its own arguments: it would take away those that
    // it knows from the fuzzer's command line.
    static int applicationArgc = 1;
    static char applicationName[] = "fuzz_radiance";
    static char *applicationArgv[] = { applicationName, nullptr };
    application = new QApplication(applicationArgc, applicationArgv);
    window = new MainWindow;

    form.CL_Status = windowWidget<QLabel>("CL_Status");
    form.CPb_progressBar = windowWidget<QProgressBar>("CPb_progressBar");
    form.CC_GenerateMult = windowWidget<QCheckBox>("CC_GenerateMult");
    form.CCb_EoncodingMethod = windowWidget<QComboBox>("CCb_EoncodingMethod");
    form.CSpin_Gamma = windowWidget<QDoubleSpinBox>("CSpin_Gamma");

    inputDescriptor = memfd_create("fuzz_radiance.hdr", MFD_CLOEXEC);
    if (inputDescriptor < 0)
        fail("cannot create the memory file");
    inputPath = "/proc/self/fd/" + std::to_string(inputDescriptor);

    // Removed when the fuzzer exits.
    static QTemporaryDir outputFolder;
    if (!outputFolder.isValid())
        fail("cannot create the output folder");
    encodedName = outputFolder.filePath(QStringLiteral("picture_encoded.tga"));
    multiplierName = outputFolder.filePath(QStringLiteral("picture_M.tga"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!storeInput(data, size))
        fail("cannot write the memory file");
    std::FILE *file = openRegularFile(inputPath.c_str());
    if (!file)
        fail("cannot open the memory file");

    int width = 0;
    int height = 0;
    int loaderChannels = 0;
    float *picture = loadAndClose(file, &width, &height, &loaderChannels);
    checkCutShort(data, size, picture, width, height);
    if (!picture)
        return 0;
    checkLoadedPicture(picture, width, height, loaderChannels);
    // Without pixels nothing is read after the header's last line feed; the
    // second load would only double the loader's empty row loop, which for
    // 16 million rows is the slowest thing an input can ask for.
    if (pixelCount(width, height) > 0)
        checkIndependentOfPadding(picture, width, height, size);

    // The run refuses what a Targa header cannot hold before it converts.
    if (fitsTargaHeader(width, height) && pixelCount(width, height) <= MaxConvertedPixels) {
        // The last byte, which a complete picture may be followed by, picks
        // the options: the top bit ticks the multiplier box, the rest one
        // of the spin box's gammas 0.1 to 10.
        const unsigned char options = size > 0 ? data[size - 1] : 0;
        form.CC_GenerateMult->setChecked((options & 0x80) != 0);
        form.CSpin_Gamma->setValue(((options & 0x7f) % 100 + 1) / 10.0);
        for (int encodingMethod = 0; encodingMethod < 5; ++encodingMethod)
            convert(picture, width, height, loaderChannels, encodingMethod);
        // The run returns to the event loop when it is done.
        QCoreApplication::processEvents();
    }
    std::free(picture);
    return 0;
}
