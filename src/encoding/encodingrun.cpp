#include "mainwindow.h"
#include "mainwindowform.h"

#include "encodingparameters.h"
#include "fourchannelencoding.h"
#include "logarithmicencoding.h"
#include "multiplierpicture.h"
#include "outputnames.h"
#include "radiancefile.h"
#include "targafile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>

#include <cstdio>
#include <cstdlib>

static void reportError(const QString &text)
{
    QMessageBox::critical(nullptr, QStringLiteral("Error"), text, QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::on_CB_Compress_released()
{
    const QString output = form->CL_OutputURL->text();
    const QString input = form->CE_Browse->text();
    encodeImage(input, output);
}

void MainWindow::encodeImage(const QString &input, const QString &output)
{
    int width = 0;
    int height = 0;
    int loaderChannels = 0;
    const QString multiplierName = multiplierPictureName(output);
    const QString encodedName = encodedPictureName(output, form->CCb_EoncodingMethod->currentText());

    // A typed input path leaves "N/A" as the output path; both pictures
    // would then go to one file of that name in the working folder.
    if (!namesTargaFile(output)) {
        reportError(QStringLiteral("No output file for ") + input
                    + QStringLiteral(": choose the input with Browse to name the Targa files."));
        return;
    }

    FileState opened;
    std::FILE *file = openRegularFile(input.toUtf8().constData(), &opened);
    form->CPb_progressBar->setValue(0);
    float *picture = file ? loadRadiancePicture(file, &width, &height, &loaderChannels) : nullptr;
    // Every byte may be well formed and still come from two pictures: a
    // file written while it was read is not the picture that it holds.
    if (picture && !isUnchanged(file, opened)) {
        std::free(picture);
        picture = nullptr;
    }
    if (!picture) {
        reportError(QStringLiteral("Failed loading file ") + input);
        if (file)
            std::fclose(file);
        return;
    }
    if (!fitsTargaHeader(width, height)) {
        std::free(picture);
        reportError(QStringLiteral("Failed writing file ") + encodedName
                    + QStringLiteral(": a Targa picture is at most 65535 pixels wide and high."));
        std::fclose(file);
        return;
    }

    inverseGamma = inverseGammaFor(form->CSpin_Gamma->value());

    const int encodingMethod = form->CCb_EoncodingMethod->currentIndex();
    unsigned char multiplierByte = 255;
    unsigned char *encoded = nullptr;
    int encodedChannels = 3;
    switch (encodingMethod) {
    case 3:
        encoded = encodeRgbm(picture, width, height, form);
        encodedChannels = 4;
        break;
    case 4:
        encoded = encodeRgbd(picture, width, height, form);
        encodedChannels = 4;
        break;
    default:
        encoded = encodeLogarithmic(picture, width, height, this, &multiplierByte, logarithmFor(encodingMethod));
        break;
    }

    // Nothing is written without the encoded picture: a new multiplier
    // picture would no longer belong to the encoded picture of that name.
    bool encodedWritten = false;
    if (!encoded)
        reportError(QStringLiteral("Not enough memory to encode ") + input);
    else if (writeTarga(encodedName, width, height, encodedChannels, encoded))
        encodedWritten = true;
    else
        reportError(QStringLiteral("Failed writing file ") + encodedName);
    bool failed = !encodedWritten;

    unsigned char *multiplierPicture = nullptr;
    if (encodedWritten && form->CC_GenerateMult->isChecked() && form->CC_GenerateMult->isEnabled()) {
        multiplierPicture = makeMultiplierPicture(multiplierByte, loaderChannels, form);
        if (!multiplierPicture) {
            reportError(QStringLiteral("Not enough memory to encode ") + input);
            failed = true;
        } else if (!writeTarga(multiplierName, MultiplierPictureSide, MultiplierPictureSide, loaderChannels,
                               multiplierPicture)) {
            reportError(QStringLiteral("Failed writing file ") + multiplierName);
            failed = true;
        }
    }

    // A written logarithmic picture can only be decoded with its factor, so
    // the factor is shown even when the multiplier picture failed.
    QString status = failed ? QStringLiteral("Failed!") : QStringLiteral("Done!");
    if (encodedWritten && static_cast<unsigned>(form->CCb_EoncodingMethod->currentIndex()) <= 2u) {
        status += QStringLiteral("      MultFactor = ")
            + QString::number(static_cast<double>(multiplierByte) / 255.0, 'g', 6);
    }
    form->CL_Status->setText(status);

    std::free(encoded);
    std::free(multiplierPicture);
    std::fclose(file);
}
