/*
 * Fills a new square picture with the multiplier byte, one pixel at a time, and moves the form's
 * progress bar after every pixel.
 */
#include "multiplierpicture.h"

#include "mainwindowform.h"
#include "picturememory.h"
#include "pixelprogress.h"

#include <QLabel>
#include <QProgressBar>

#include <cstring>

unsigned char *makeMultiplierPicture(unsigned char multiplierByte, int channels, const MainWindowForm *form)
{
    unsigned char *picture = allocatePicture(MultiplierPictureSide, MultiplierPictureSide, channels);
    form->CL_Status->setText(QStringLiteral("Create multiplier image..."));
    if (!picture)
        return nullptr;

    const int count = MultiplierPictureSide * MultiplierPictureSide;
    for (int k = 0; k < count; ++k) {
        // With 3 channels, pixel k takes bytes 3k to 3k+2, all set to the multiplier byte.
        std::memset(picture + k * channels, multiplierByte, static_cast<std::size_t>(channels));
        form->CPb_progressBar->setValue(progressPercent(k, count));
    }
    return picture;
}
