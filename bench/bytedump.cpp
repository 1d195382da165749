// Writes the bytes that the five conversions make of a fixed set of pixels,
// so that two builds (say -O0 and Release) can be compared byte for byte:
//
//   build-a/bench/lumivane_bytedump > a.bin
//   build-b/bench/lumivane_bytedump > b.bin && cmp a.bin b.bin
//
// The pixels are the encodings' edge values, every float exponent with
// a few mantissas, and generated ones, under the gammas 2.2, 1.0, 0.1, 10,
// 1.8 and 0.45, with the multiplier box ticked and not ticked; they are made
// from integer bit patterns, so the input itself cannot depend on the build.

#include "encodingparameters.h"
#include "fourchannelencoding.h"
#include "logarithmicencoding.h"
#include "mainwindow.h"
#include "mainwindowform.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <math.h>

namespace {

float floatOfBits(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::vector<float> makeValues()
{
    std::vector<float> values;
    const std::uint32_t specials[] = {
        0x00000000, 0x80000000, 0x3f800000, 0x40c00000, 0x3f000000, 0x49742400, 0x497423ff, 0x358637bd,
        0x358637be, 0x40418181, 0x3ffe01fe, 0x3f010101, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000,
        0x00000001, 0x007fffff, 0x7f7fffff, 0x41100000, 0x46ea6000, 0xbf800000, 0x3dcccccd, 0x3e800000,
    };
    for (std::uint32_t bits : specials)
        values.push_back(floatOfBits(bits));
    // Every exponent of non-negative floats, with several mantissas.
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent)
        for (std::uint32_t mantissa : { 0u, 1u, 0x1234u, 0x400000u, 0x555555u, 0x7fffffu })
            values.push_back(floatOfBits(exponent << 23 | mantissa));
    // Generated values in the loader's usual range, 0 to about 30,000.
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < 30000; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Exponents from 2^-20 to 2^15.
        const std::uint32_t exponent = 107 + state % 36;
        values.push_back(floatOfBits(exponent << 23 | (state >> 9 & 0x7fffff)));
    }
    while (values.size() % 3)
        values.push_back(0.0f);
    return values;
}

float *copyOf(const std::vector<float> &values)
{
    float *copy = static_cast<float *>(std::malloc(values.size() * sizeof(float)));
    std::memcpy(copy, values.data(), values.size() * sizeof(float));
    return copy;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainWindow window;
    MainWindowForm form{};
    form.CL_Status = window.findChild<QLabel *>(QStringLiteral("CL_Status"));
    form.CPb_progressBar = window.findChild<QProgressBar *>(QStringLiteral("CPb_progressBar"));
    QCheckBox *box = window.findChild<QCheckBox *>(QStringLiteral("CC_GenerateMult"));

    const std::vector<float> values = makeValues();
    const int pixels = static_cast<int>(values.size() / 3);
    // Also a dim picture (every log value below 1), so that the search runs
    // to its end and the normalisation is exercised.
    std::vector<float> dim(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        dim[i] = (v >= 0.0f && v < 0.99f) ? v : 0.5f;
    }

    long bytes = 0;
    for (double gamma : { 2.2, 1.0, 0.1, 10.0, 1.8, 0.45 }) {
        inverseGamma = inverseGammaFor(gamma);
        for (const std::vector<float> *picture : { &values, static_cast<const std::vector<float> *>(&dim) }) {
            for (int encoding = 0; encoding < 5; ++encoding) {
                for (bool ticked : { false, true }) {
                    if (encoding > 2 && ticked)
                        continue;
                    box->setChecked(ticked);
                    unsigned char multiplierByte = 0;
                    unsigned char *encoded = nullptr;
                    int channels = 3;
                    if (encoding == 3 || encoding == 4) {
                        channels = 4;
                        encoded = (encoding == 3 ? encodeRgbm : encodeRgbd)(copyOf(*picture), pixels, 1, &form);
                    } else {
                        const Logarithm logs[] = { ::log10, ::log2, ::log };
                        const Logarithm logarithm = logs[encoding];
                        encoded = encodeLogarithmic(copyOf(*picture), pixels, 1, &window, &multiplierByte, logarithm);
                    }
                    if (!encoded)
                        return 1;
                    std::fwrite(&multiplierByte, 1, 1, stdout);
                    std::fwrite(encoded, 1, static_cast<std::size_t>(channels) * pixels, stdout);
                    bytes += 1 + static_cast<long>(channels) * pixels;
                    std::free(encoded);
                }
            }
        }
    }
    std::fprintf(stderr, "%d pixels, %ld bytes written\n", pixels, bytes);
    return 0;
}
