#include "logarithmicencoding.h"

#include "encodingparameters.h"
#include "mainwindow.h"
#include "picturememory.h"
#include "pixelprogress.h"

#include <cstdlib>
#include <math.h>

namespace {

struct Normalisation
{
    float factor;
    unsigned char multiplierByte;
};

// Finds the largest log value, narrowed to float. Ends early once it reaches
// 1: such a picture needs no normalising.
Normalisation searchBrightest(const float *picture, std::int64_t count, MainWindow *window,
                              Logarithm logarithm)
{
    window->setStatusText(QStringLiteral("Get brightest pixel..."));
    float brightest = 0.0f;
    PixelProgress progress(count);
    for (std::int64_t i = 0; i < count; ++i) {
        const float *rgb = picture + 3 * i;
        for (int k = 0; k < 3; ++k) {
            const float value = static_cast<float>(logValue(rgb[k], scaleFactor, inverseGamma, logarithm));
            if (value > brightest)
                brightest = value;
        }
        if (brightest >= 1.0f) {
            window->setProgress(100);
            return { 1.0f, 255 };
        }
        if (progress.changesAt(i))
            window->setProgress(progress.percentAt(i));
    }
    return { normalisingFactorFor(brightest), multiplierByteFor(brightest) };
}

} // namespace

Logarithm logarithmFor(int encodingMethod)
{
    // The C runtime's own functions, as the bytes are defined by them.
    switch (encodingMethod) {
    case 1:
        return ::log2;
    case 2:
        return ::log;
    default:
        return ::log10;
    }
}

unsigned char *encodeLogarithmic(float *picture, int width, int height, MainWindow *window,
                                 unsigned char *multiplierByte, Logarithm logarithm)
{
    const std::int64_t count = pixelCount(width, height);
    unsigned char *encoded = allocatePicture(width, height, 3);

    Normalisation normalisation = { 1.0f, 255 };
    if (window->isMultiplierChecked())
        normalisation = searchBrightest(picture, count, window, logarithm);
    *multiplierByte = normalisation.multiplierByte;
    window->setStatusText(QStringLiteral("Convert HDR to BMP..."));

    if (encoded) {
        // In blocks (1.04 times the bare calls instead of 1.1 to 1.15). The
        // search stays pixel by pixel: it must not look past the pixel that
        // ends it.
        double values[3 * PixelBlock];
        PixelProgress progress(count);
        for (std::int64_t start = 0; start < count; start += PixelBlock) {
            const std::int64_t end = count - start < PixelBlock ? count : start + PixelBlock;
            const std::int64_t channels = 3 * (end - start);
            for (std::int64_t j = 0; j < channels; ++j)
                values[j] = logValue(picture[3 * start + j], scaleFactor, inverseGamma, logarithm);
            for (std::int64_t j = 0; j < channels; ++j)
                encoded[3 * start + j] = logarithmicByte(values[j], normalisation.factor);
            for (std::int64_t i = start; i < end; ++i) {
                if (progress.changesAt(i))
                    window->setProgress(progress.percentAt(i));
            }
        }
    }
    std::free(picture);
    return encoded;
}
