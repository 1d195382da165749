#include "applicationfont.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setFont(applicationFont());
    MainWindow window;
    window.show();
    return application.exec();
}
