#include "fourchannelencoding.h"

#include "encodingparameters.h"
#include "mainwindowform.h"
#include "picturememory.h"
#include "pixelcoding.h"
#include "pixelprogress.h"

#include <QLabel>
#include <QProgressBar>

#include <cstdlib>

using PoweredEncoder = void (*)(const double *powered, int pixels, unsigned char *out);

// The frame both encodings share; they differ only in the pixel.
template <PoweredEncoder encodePowered>
static unsigned char *encodeFourChannel(float *picture, int width, int height, const MainWindowForm *form)
{
    const std::int64_t count = pixelCount(width, height);
    unsigned char *encoded = allocatePicture(width, height, 4);
    form->CL_Status->setText(QStringLiteral("Convert HDR to BMP..."));

    if (encoded) {
        PixelProgress progress(count);
        // In blocks: pixel by pixel, the divisions and narrowings of one pixel
        // sit between its pow calls and the next pixel's and cannot overlap
        // them (about 1.16 times the bare pow calls instead of 1.45; the rest
        // is the divisions and narrowings that the encodings require).
        double powered[3 * PixelBlock];
        for (std::int64_t start = 0; start < count; start += PixelBlock) {
            const std::int64_t end = count - start < PixelBlock ? count : start + PixelBlock;
            for (std::int64_t j = 0; j < 3 * (end - start); ++j)
                powered[j] = poweredValue(picture[3 * start + j], scaleFactor, inverseGamma);
            encodePowered(powered, static_cast<int>(end - start), encoded + 4 * start);
            for (std::int64_t i = start; i < end; ++i) {
                if (progress.changesAt(i))
                    form->CPb_progressBar->setValue(progress.percentAt(i));
            }
        }
    }
    std::free(picture);
    return encoded;
}

unsigned char *encodeRgbm(float *picture, int width, int height, const MainWindowForm *form)
{
    return encodeFourChannel<encodeRgbmPowered>(picture, width, height, form);
}

unsigned char *encodeRgbd(float *picture, int width, int height, const MainWindowForm *form)
{
    return encodeFourChannel<encodeRgbdPowered>(picture, width, height, form);
}
