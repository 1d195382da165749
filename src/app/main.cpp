#include "applicationfont.h"
#include "mainwindow.h"
#include "toolkitenvironment.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // A write beyond the process's file size limit would otherwise end the
    // program; ignored, the write fails and the run reports it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    ToolkitEnvironment environment;
    QApplication application(argc, argv);
    QApplication::setFont(applicationFont());
    MainWindow window;
    window.show();
    environment.restore();
    return application.exec();
}
