#include "mainwindow.h"
#include "mainwindowform.h"

#include <QLabel>
#include <QLineEdit>

void MainWindow::on_CB_Compress_released()
{
    const QString output = form->CL_OutputURL->text();
    const QString input = form->CE_Browse->text();
    encodeImage(input, output);
}

void MainWindow::encodeImage(const QString &input, const QString &output)
{
    Q_UNUSED(input);
    Q_UNUSED(output);
}
