#include "fourchannelencoding.h"

#include "encodingparameters.h"
#include "mainwindowform.h"
#include "picturememory.h"
#include "pixelcoding.h"
#include "pixelprogress.h"

#include <QLabel>
#include <QProgressBar>

#include <cstdlib>

using PixelEncoder = void (*)(const float *rgb, float scale, float inverseGamma, unsigned char *out);

// The frame both encodings share; they differ only in the pixel.
template <PixelEncoder encodePixel>
static unsigned char *encodeFourChannel(float *picture, int width, int height, const MainWindowForm *form)
{
    const std::int64_t count = pixelCount(width, height);
    unsigned char *encoded = allocatePicture(width, height, 4);
    form->CL_Status->setText(QStringLiteral("Convert HDR to BMP..."));

    if (encoded) {
        PixelProgress progress(count);
        for (std::int64_t i = 0; i < count; ++i) {
            encodePixel(picture + 3 * i, scaleFactor, inverseGamma, encoded + 4 * i);
            if (progress.changesAt(i))
                form->CPb_progressBar->setValue(progress.percentAt(i));
        }
    }
    std::free(picture);
    return encoded;
}

unsigned char *encodeRgbm(float *picture, int width, int height, const MainWindowForm *form)
{
    return encodeFourChannel<encodeRgbmPixel>(picture, width, height, form);
}

unsigned char *encodeRgbd(float *picture, int width, int height, const MainWindowForm *form)
{
    return encodeFourChannel<encodeRgbdPixel>(picture, width, height, form);
}
