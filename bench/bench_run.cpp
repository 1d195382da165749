// A whole encoding run of a run-length Radiance file (4096 x 2048 unless
// --picture=WIDTHxHEIGHT says otherwise), from the release of Encode to the
// final status, through a real (hidden, offscreen) MainWindow, beside the
// same work done bare: stb's loader reading the file itself without the
// structure check, the conversion arithmetic without progress or status, and
// the writes straight through stb_image_write.
//
//   build-bench/bench/bench_run [--picture=8192x4096] [--benchmark_filter=...]
//   build-bench/bench/bench_run [--picture=8192x4096] --memory
//
// --memory runs each encoding once instead and prints how far the process's
// peak resident memory rose above the idle window's, against the float
// picture plus the 8-bit picture plus 16 MiB.
//
// The picture is written once to $TMPDIR/lumivane-bench-run/ and kept.

#include "encodingparameters.h"
#include "hdrfixture.h"
#include "logarithmicencoding.h"
#include "mainwindow.h"
#include "pixelcoding.h"
#include "processstatus.h"
#include "radiancefile.h"
#include "targafile.h"

#include <benchmark/benchmark.h>

#include <stb_image.h>
#include <stb_image_write.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <math.h>

namespace {

// Not const: main may overwrite both from --picture before the input is prepared or any benchmark
// runs.
int Width = 4096;
int Height = 2048;
const double Gamma = 2.2;
const char *const EncodingNames[] = { "log10RGB", "log2RGB", "logRGB", "RGBM", "RGBD" };

// Set once in main. prepareInput fills the two paths, which setUpWindow, bareRun and loadAlone all
// read afterwards.
MainWindow *window = nullptr;
QString inputPath;
QString outputPath;

// Packs one pixel into a shared exponent. frexp splits the brightest channel into a mantissa in
// [0.5, 1) and its power of two, so scale works out to 256 / 2^exponent. Example: 5000 = 0.6104 ×
// 2^13, so scale is 256/8192 = 0.03125, that channel becomes byte 156 and the exponent byte is
// 141. Anything below 1e-32 becomes four zero bytes.
Rgbe rgbeOf(float red, float green, float blue)
{
    const float brightest = std::max(red, std::max(green, blue));
    if (brightest < 1e-32f)
        return { 0, 0, 0, 0 };
    int exponent = 0;
    const float scale = static_cast<float>(std::frexp(brightest, &exponent)) * 256.0f / brightest;
    return { static_cast<unsigned char>(red * scale), static_cast<unsigned char>(green * scale),
             static_cast<unsigned char>(blue * scale), static_cast<unsigned char>(exponent + 128) };
}

// A sky that darkens towards the horizon, a bright sun and a textured ground:
// long runs in the exponents, dumps in the mantissas, as in a photograph.
QByteArray skyPicture()
{
    QVector<Rgbe> pixels;
    pixels.reserve(Width * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            // Runs from 1 on the top row down to 1/Height on the bottom row, so the sky is
            // brightest at the top.
            const float height = 1.0f - static_cast<float>(y) / Height;
            // A fixed hash of the position, kept in [0.5, 1), so the ground mantissas vary from
            // pixel to pixel while staying the same from one run to the next.
            const float texture = 0.5f + 0.5f * static_cast<float>(((x * 7919 + y * 104729) % 997)) / 997.0f;
            float red = 0.3f + 1.2f * height;
            float green = 0.5f + 1.5f * height;
            float blue = 0.9f + 2.5f * height;
            // The bottom third is dark ground of 0.02 to 0.05, well away from the sky's values.
            if (y > Height * 2 / 3) {
                red = 0.05f * texture;
                green = 0.04f * texture;
                blue = 0.02f * texture;
            }
            // A disc of radius 60 around (3000, 500). With --picture narrower than about 2940 or
            // shorter than about 440 it falls outside the picture, and no value reaches 5000.
            const int dx = x - 3000;
            const int dy = y - 500;
            if (dx * dx + dy * dy < 60 * 60)
                red = green = blue = 5000.0f;
            pixels << rgbeOf(red, green, blue);
        }
    }
    return HdrFixture(Width, Height, pixels).bytes();
}

bool prepareInput()
{
    // The file names carry the size, so each size is written once and reused by later runs. A file
    // that already exists is used as it stands, without being regenerated or compared.
    const QString folder = QDir::temp().filePath(QStringLiteral("lumivane-bench-run"));
    const QString stem = QStringLiteral("/sky-%1x%2").arg(Width).arg(Height);
    inputPath = folder + stem + QStringLiteral(".hdr");
    outputPath = folder + stem + QStringLiteral(".tga");
    if (QFile::exists(inputPath))
        return true;
    // Gives false if the folder or the file cannot be made; main then exits with 1.
    return QDir().mkpath(folder) && HdrFixture::writeFile(inputPath, skyPicture());
}

// Fills in the widgets that a run reads. The combo index is the same 0 to 4 number that indexes
// EncodingNames.
void setUpWindow(int encoding, bool ticked)
{
    window->findChild<QLineEdit *>(QStringLiteral("CE_Browse"))->setText(inputPath);
    // What Browse would have derived for this input.
    window->findChild<QLabel *>(QStringLiteral("CL_OutputURL"))->setText(outputPath);
    window->findChild<QCheckBox *>(QStringLiteral("CC_GenerateMult"))->setChecked(ticked);
    window->findChild<QComboBox *>(QStringLiteral("CCb_EoncodingMethod"))->setCurrentIndex(encoding);
    window->findChild<QDoubleSpinBox *>(QStringLiteral("CSpin_Gamma"))->setValue(Gamma);
}

void wholeRun(benchmark::State &state, int encoding, bool ticked)
{
    setUpWindow(encoding, ticked);
    QPushButton *encode = window->findChild<QPushButton *>(QStringLiteral("CB_Compress"));
    QLabel *status = window->findChild<QLabel *>(QStringLiteral("CL_Status"));
    for (auto _ : state) {
        // The status is read right after click returns, so this only counts as a finished run if
        // the whole encoding completes inside the signal handling.
        encode->click(); // emits released(), which starts the run
        if (!status->text().startsWith(QLatin1String("Done!")))
            state.SkipWithError("the run did not finish with Done!");
    }
}

void bareRun(benchmark::State &state, int encoding, bool ticked)
{
    const QByteArray input = QFile::encodeName(inputPath);
    // Each encoding has its own output file, while every logarithmic one writes the same
    // multiplier file.
    const QByteArray encodedName = QFile::encodeName(
        QDir::temp().filePath(QStringLiteral("lumivane-bench-run/bare_%1.tga").arg(EncodingNames[encoding])));
    const QByteArray multiplierName = QFile::encodeName(QDir::temp().filePath(QStringLiteral("lumivane-bench-run/bare_M.tga")));
    for (auto _ : state) {
        std::FILE *file = std::fopen(input.constData(), "rb");
        int width = 0;
        int height = 0;
        int channels = 0;
        // Asking for 3 channels gives RGB floats whatever the file declares, which is the layout
        // the per-pixel encoders index below.
        float *picture = stbi_loadf_from_file(file, &width, &height, &channels, 3);
        if (!picture) {
            state.SkipWithError("stb could not load the picture");
            std::fclose(file);
            break;
        }
        const float inverse = inverseGammaFor(Gamma);
        const std::int64_t count = std::int64_t(width) * height;
        // RGBM and RGBD (3 and 4) give four bytes per pixel; the logarithmic encodings give three.
        const int encodedChannels = encoding >= 3 ? 4 : 3;
        unsigned char *encoded = static_cast<unsigned char *>(std::malloc(count * encodedChannels));
        // Stays 255 unless the search below finds every value under 1.
        unsigned char multiplierByte = 255;
        if (encoding == 3) {
            for (std::int64_t i = 0; i < count; ++i)
                encodeRgbmPixel(picture + 3 * i, scaleFactor, inverse, encoded + 4 * i);
        } else if (encoding == 4) {
            for (std::int64_t i = 0; i < count; ++i)
                encodeRgbdPixel(picture + 3 * i, scaleFactor, inverse, encoded + 4 * i);
        } else {
            const Logarithm logarithm = logarithmFor(encoding);
            float factor = 1.0f;
            if (ticked) {
                float brightest = 0.0f;
                // Stops at the first value of at least 1. A picture with any bright value
                // therefore ends after a few reads, and only one that stays below 1 everywhere is
                // scanned to its end.
                for (std::int64_t i = 0; i < 3 * count && brightest < 1.0f; ++i)
                    brightest = selectGreater(static_cast<float>(logValue(picture[i], scaleFactor, inverse, logarithm)),
                                      brightest);
                // Only then does the normalising factor replace 1 and the multiplier byte replace
                // 255.
                if (brightest < 1.0f) {
                    factor = normalisingFactorFor(brightest);
                    multiplierByte = multiplierByteFor(brightest);
                }
            }
            for (std::int64_t i = 0; i < 3 * count; ++i)
                encoded[i] = logarithmicByte(logValue(picture[i], scaleFactor, inverse, logarithm), factor);
        }
        std::free(picture);
        // A global in stb, so this turns off run-length compression for this write and every later
        // one.
        stbi_write_tga_with_rle = 0;
        stbi_write_tga(encodedName.constData(), width, height, encodedChannels, encoded);
        std::free(encoded);
        // The multiplier picture is 16 × 16 RGB filled with the one byte, and is made only for a
        // ticked logarithmic encoding.
        if (ticked && encoding < 3) {
            unsigned char multiplier[16 * 16 * 3];
            std::memset(multiplier, multiplierByte, sizeof multiplier);
            stbi_write_tga(multiplierName.constData(), 16, 16, 3, multiplier);
        }
        // The file stays open through the conversion and the writes, so its closing is part of the
        // timed work.
        std::fclose(file);
    }
}

// Runs each encoding once, ticked for the logarithmic ones, and measures the rise in resident
// memory. It returns 1 as soon as the peak cannot be reset or a run fails to reach Done!.
int measureMemory()
{
    QPushButton *encode = window->findChild<QPushButton *>(QStringLiteral("CB_Compress"));
    QLabel *status = window->findChild<QLabel *>(QStringLiteral("CL_Status"));
    const double mib = 1024.0 * 1024.0;
    // Three floats, so 12 bytes, per pixel: 96 MiB at 4096 × 2048.
    const double floatMib = 12.0 * Width * Height / mib;
    std::printf("picture %d x %d, float picture %.1f MiB\n", Width, Height, floatMib);
    for (int encoding = 0; encoding < 5; ++encoding) {
        setUpWindow(encoding, encoding < 3);
        QFile clearPeak(QStringLiteral("/proc/self/clear_refs"));
        // On Linux, writing 5 to clear_refs resets the peak (VmHWM) to the current resident size,
        // so the later peak belongs to this run alone.
        if (!clearPeak.open(QIODevice::WriteOnly) || clearPeak.write("5") != 1) {
            std::fprintf(stderr, "cannot reset the peak resident memory\n");
            return 1;
        }
        clearPeak.close();
        const qint64 idle = processStatusKib("VmRSS:");
        encode->click();
        const qint64 peak = processStatusKib("VmHWM:");
        if (!status->text().startsWith(QLatin1String("Done!"))) {
            std::fprintf(stderr, "the run did not finish with Done!\n");
            return 1;
        }
        const double above = (peak - idle) / 1024.0;
        // Example at 4096 × 2048: 96 + 24 + 16 = 136 MiB for the three-byte encodings and 96 + 32
        // + 16 = 144 MiB for RGBM and RGBD.
        const double allowed = floatMib + (encoding < 3 ? 3.0 : 4.0) * Width * Height / mib + 16.0;
        std::printf("%-9s peak above idle %7.1f MiB, float + 8-bit + 16 MiB = %7.1f MiB, ratio %.3f\n",
                    EncodingNames[encoding], above, allowed, above / allowed);
    }
    return 0;
}

// The load alone: through the checking stream, and stb reading the file.
using Loader = float *(*)(std::FILE *file, int *width, int *height, int *channels);

float *checkedLoader(std::FILE *file, int *width, int *height, int *channels)
{
    return loadRadiancePicture(file, width, height, channels);
}

float *bareLoader(std::FILE *file, int *width, int *height, int *channels)
{
    return stbi_loadf_from_file(file, width, height, channels, 3);
}

// Rates come out in file bytes a second, because the count set at the end uses the file's size on
// disk and not the decoded picture's.
void loadAlone(benchmark::State &state, Loader load)
{
    const QByteArray input = QFile::encodeName(inputPath);
    for (auto _ : state) {
        std::FILE *file = openRegularFile(input.constData());
        int width = 0;
        int height = 0;
        int channels = 0;
        // An open that fails is reported like a load that fails, and the benchmark stops.
        float *picture = file ? load(file, &width, &height, &channels) : nullptr;
        if (file)
            std::fclose(file);
        if (!picture) {
            state.SkipWithError("the picture did not load");
            break;
        }
        std::free(picture);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(inputPath).size());
}

// A four-channel picture's write alone: replacing its name once complete,
// and stb writing the file itself.
void replacingWrite(benchmark::State &state)
{
    // A constant four-channel picture, 32 MiB at the default size, built before the timed loop.
    const QVector<unsigned char> pixels(4 * Width * Height, 77);
    const QString name = QDir::temp().filePath(QStringLiteral("lumivane-bench-run/write_replace.tga"));
    for (auto _ : state) {
        if (!writeTarga(name, Width, Height, 4, pixels.constData())) {
            state.SkipWithError("the picture was not written");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * pixels.size());
}

void bareWrite(benchmark::State &state)
{
    const QVector<unsigned char> pixels(4 * Width * Height, 77);
    const QByteArray name = QFile::encodeName(QDir::temp().filePath(QStringLiteral("lumivane-bench-run/write_bare.tga")));
    stbi_write_tga_with_rle = 0;
    for (auto _ : state)
        stbi_write_tga(name.constData(), Width, Height, 4, pixels.constData());
    state.SetBytesProcessed(state.iterations() * pixels.size());
}

// Times the loop alone, as a floor for the other figures.
void idle(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(window);
}

} // namespace

int main(int argc, char **argv)
{
    // Our own options, taken out before the benchmark library sees them.
    bool memory = false;
    // Compacts argv in place. Only --memory and a --picture with two positive sides are taken out;
    // every other argument stays for Qt and the benchmark library.
    int kept = 1;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--memory") == 0)
            memory = true;
        else if (std::sscanf(argv[k], "--picture=%dx%d", &Width, &Height) == 2 && Width > 0 && Height > 0)
            continue;
        else
            argv[kept++] = argv[k];
    }
    argc = kept;

    // Offscreen unless the caller has chosen a platform, so no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainWindow mainWindow; // never shown
    window = &mainWindow;

    benchmark::RegisterBenchmark("idle", idle);
    benchmark::RegisterBenchmark("load/checked", loadAlone, checkedLoader)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("load/bare", loadAlone, bareLoader)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("write/replacing", replacingWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("write/bare", bareWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
    // The logarithmic encodings run ticked and RGBM and RGBD unticked, in both the real and the
    // bare form.
    for (int encoding = 0; encoding < 5; ++encoding) {
        const bool ticked = encoding < 3;
        const std::string name = EncodingNames[encoding];
        benchmark::RegisterBenchmark(("run/" + name).c_str(), wholeRun, encoding, ticked)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("bare/" + name).c_str(), bareRun, encoding, ticked)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    // Placed after argument parsing so the file matches the final Width and Height, and before
    // anything is measured, so writing it is never timed.
    if (!prepareInput()) {
        std::fprintf(stderr, "cannot write the input picture\n");
        return 1;
    }
    // --memory bypasses the benchmark library completely, and its flags are never parsed.
    if (memory)
        return measureMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
