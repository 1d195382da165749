#include "logarithmicencoding.h"

#include "encodingparameters.h"
#include "mainwindow.h"
#include "picturememory.h"
#include "pixelprogress.h"

#include <cstdlib>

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
        PixelProgress progress(count);
        for (std::int64_t i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k) {
                const double value = logValue(picture[3 * i + k], scaleFactor, inverseGamma, logarithm);
                encoded[3 * i + k] = logarithmicByte(value, normalisation.factor);
            }
            if (progress.changesAt(i))
                window->setProgress(progress.percentAt(i));
        }
    }
    std::free(picture);
    return encoded;
}
