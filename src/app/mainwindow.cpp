#include "mainwindow.h"
#include "mainwindowform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , form(new MainWindowForm)
{
    form->setup(this);

    form->CL_InvalidFile->setStyleSheet("QLabel { color : red; }");
    form->CL_OutputURL->setStyleSheet("QLabel { color : blue; }");

    // The run dispatches on these indexes, so the order is fixed.
    static const char *const encodingNames[] = {
        QT_TR_NOOP("log10RGB"), QT_TR_NOOP("log2RGB"), QT_TR_NOOP("logRGB"), QT_TR_NOOP("RGBM"), QT_TR_NOOP("RGBD")
    };
    for (const char *name : encodingNames)
        form->CCb_EoncodingMethod->insertItem(form->CCb_EoncodingMethod->count(), tr(name));

    pathValid = false;
    checkInputPath(QString());
}

MainWindow::~MainWindow()
{
    // The widgets belong to the window's object tree; only the form goes here.
    delete form;
}

void MainWindow::setProgress(int percent)
{
    form->CPb_progressBar->setValue(percent);
}

void MainWindow::setStatusText(const QString &text)
{
    form->CL_Status->setText(text);
}

bool MainWindow::isMultiplierChecked() const
{
    return form->CC_GenerateMult->isChecked();
}

void MainWindow::checkInputPath(const QString &path)
{
    if (path.endsWith(QStringLiteral(".hdr"), Qt::CaseInsensitive)) {
        // The output label keeps its text: only Browse derives an output path.
        form->CL_InvalidFile->setText(QString());
        pathValid = true;
        form->CL_OutputURL->setEnabled(true);
        form->CB_Compress->setEnabled(pathValid);
    } else {
        form->CL_InvalidFile->setText(QStringLiteral("Invalid file!"));
        form->CL_OutputURL->setText(QStringLiteral("N/A"));
        pathValid = false;
        form->CL_OutputURL->setEnabled(false);
        form->CB_Compress->setEnabled(pathValid);
    }
}

void MainWindow::on_CE_Browse_textChanged(const QString &arg1)
{
    checkInputPath(arg1);
}

void MainWindow::on_CB_Browse_released()
{
    const QString caption = tr("Open File...");
    const QString filter = tr("HDR-Files (*.hdr);;All Files (*)");
    QString path = QFileDialog::getOpenFileName(this, caption, QString(), filter, nullptr,
                                                QFileDialog::Options());
    if (path.isEmpty())
        return;

    // Runs the path check before it returns, so pathValid belongs to this path.
    form->CE_Browse->setText(path);
    if (!pathValid)
        return;

    const int dot = path.lastIndexOf(QLatin1Char('.'), -1, Qt::CaseSensitive);
    form->CL_OutputURL->setText(path.replace(dot, 4, QStringLiteral(".tga")));
}

void MainWindow::on_CB_G22_released()
{
    form->CSpin_Gamma->setValue(2.2);
}

void MainWindow::on_CB_G10_released()
{
    form->CSpin_Gamma->setValue(1.0);
}

void MainWindow::on_CCb_EoncodingMethod_currentIndexChanged(int index)
{
    // Only the logarithmic encodings (0 to 2) make a multiplier picture.
    form->CC_GenerateMult->setEnabled(static_cast<unsigned>(index) <= 2u);
}
