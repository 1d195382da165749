/*
 * Builds the main window's widgets in code, at fixed pixel positions in a window of fixed size,
 * then fills their texts and connects the window's slots. Each widget is made a child of the
 * window, its central widget or one of three holder widgets whose layouts place their children, so
 * the object tree owns them all. setup must run before retranslate or any use of the widget
 * pointers, since only it sets them.
 */
#include "mainwindowform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

// The window's minimum, maximum and starting size are all 365 by 230 pixels, so it can't be
// resized and the fixed geometries below always fit it.
static const int WindowWidth = 365;
static const int WindowHeight = 230;
// Given as a maximum height, it leaves a widget's height free while its width is capped.
static const int Unbounded = 16777215; // QWIDGETSIZE_MAX

// Zero margins let each layout fill its holder widget to the edge, so the holder's geometry alone
// places the widgets in it.
static void setNoMargins(QLayout *layout)
{
    layout->setContentsMargins(0, 0, 0, 0);
}

void MainWindowForm::setup(QMainWindow *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QString::fromUtf8("MainWindow"));
    window->resize(WindowWidth, WindowHeight);
    window->setMinimumSize(QSize(WindowWidth, WindowHeight));
    window->setMaximumSize(QSize(WindowWidth, WindowHeight));
    window->setAnimated(false);

    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QString::fromUtf8("centralWidget"));

    CL_InvalidFile = new QLabel(centralWidget);
    CL_InvalidFile->setObjectName(QString::fromUtf8("CL_InvalidFile"));
    CL_InvalidFile->setGeometry(QRect(10, 40, 71, 16));

    layoutWidget = new QWidget(centralWidget);
    layoutWidget->setObjectName(QString::fromUtf8("layoutWidget"));
    // The path row: a 341 by 25 pixel holder whose layout splits its width between the line edit
    // and Browse, 6 pixels apart.
    layoutWidget->setGeometry(QRect(10, 20, 341, 25));

    horizontalLayout_3 = new QHBoxLayout(layoutWidget);
    horizontalLayout_3->setObjectName(QString::fromUtf8("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    setNoMargins(horizontalLayout_3);

    CE_Browse = new QLineEdit(layoutWidget);
    // connectSlotsByName ties this name's textChanged to MainWindow::on_CE_Browse_textChanged;
    // renaming the object or the slot alone leaves the slot unconnected, as for every named widget
    // with a slot.
    CE_Browse->setObjectName(QString::fromUtf8("CE_Browse"));
    horizontalLayout_3->addWidget(CE_Browse);

    CB_Browse = new QPushButton(layoutWidget);
    CB_Browse->setObjectName(QString::fromUtf8("CB_Browse"));
    horizontalLayout_3->addWidget(CB_Browse);

    label = new QLabel(centralWidget);
    label->setObjectName(QString::fromUtf8("label"));
    label->setGeometry(QRect(180, 70, 81, 20));

    CL_OutputURL = new QLabel(centralWidget);
    CL_OutputURL->setObjectName(QString::fromUtf8("CL_OutputURL"));
    CL_OutputURL->setGeometry(QRect(10, 90, 351, 16));
    CL_OutputURL->setTextFormat(Qt::RichText);

    CPb_progressBar = new QProgressBar(centralWidget);
    CPb_progressBar->setObjectName(QString::fromUtf8("CPb_progressBar"));
    CPb_progressBar->setGeometry(QRect(10, 150, 351, 21));
    // The default range is 0 to 100, so MainWindow::setProgress passes a percentage straight
    // through.
    CPb_progressBar->setValue(0);

    label_3 = new QLabel(centralWidget);
    label_3->setObjectName(QString::fromUtf8("label_3"));
    label_3->setGeometry(QRect(230, 170, 131, 40));
    label_3->setCursor(QCursor(Qt::ArrowCursor));
    label_3->setFocusPolicy(Qt::NoFocus);
    // Clicking the link opens it with the desktop's handler rather than only emitting
    // linkActivated.
    label_3->setOpenExternalLinks(true);

    CL_Status = new QLabel(centralWidget);
    CL_Status->setObjectName(QString::fromUtf8("CL_Status"));
    CL_Status->setGeometry(QRect(10, 170, 211, 40));

    CC_GenerateMult = new QCheckBox(centralWidget);
    CC_GenerateMult->setObjectName(QString::fromUtf8("CC_GenerateMult"));
    CC_GenerateMult->setGeometry(QRect(10, 70, 161, 18));
    // Checked from the start; MainWindow enables it only while one of the first three encodings is
    // chosen.
    CC_GenerateMult->setChecked(true);

    CCb_EoncodingMethod = new QComboBox(centralWidget);
    CCb_EoncodingMethod->setObjectName(QString::fromUtf8("CCb_EoncodingMethod"));
    CCb_EoncodingMethod->setGeometry(QRect(270, 70, 81, 22));
    // Left empty here: MainWindow inserts the encodings after setup, in the order its run
    // dispatches on.
    CCb_EoncodingMethod->setEditable(false);

    label_2 = new QLabel(centralWidget);
    label_2->setObjectName(QString::fromUtf8("label_2"));
    label_2->setGeometry(QRect(11, 115, 35, 21));
    label_2->setMaximumSize(QSize(50, Unbounded));

    layoutWidget1 = new QWidget(centralWidget);
    layoutWidget1->setObjectName(QString::fromUtf8("layoutWidget1"));
    // Holder of the two gamma presets, 41 by 31 pixels, stacked one per row in the form layout's
    // label column.
    layoutWidget1->setGeometry(QRect(60, 110, 41, 31));

    formLayout = new QFormLayout(layoutWidget1);
    formLayout->setObjectName(QString::fromUtf8("formLayout"));
    // No spacing, so that the two gamma buttons touch.
    formLayout->setHorizontalSpacing(0);
    formLayout->setVerticalSpacing(0);
    setNoMargins(formLayout);

    QFont smallFont;
    // A default QFont copies the application font, which main sets before the window exists, so
    // only the size changes: 7 points, which grow with the screen's dpi.
    smallFont.setPointSize(7);

    CB_G22 = new QPushButton(layoutWidget1);
    CB_G22->setObjectName(QString::fromUtf8("CB_G22"));
    // 30 pixels wide at most, so the button fits the 41 pixel holder.
    CB_G22->setMaximumSize(QSize(30, Unbounded));
    CB_G22->setFont(smallFont);
    formLayout->setWidget(0, QFormLayout::LabelRole, CB_G22);

    CB_G10 = new QPushButton(layoutWidget1);
    CB_G10->setObjectName(QString::fromUtf8("CB_G10"));
    CB_G10->setMaximumSize(QSize(30, Unbounded));
    CB_G10->setFont(smallFont);
    formLayout->setWidget(1, QFormLayout::LabelRole, CB_G10);

    layoutWidget2 = new QWidget(centralWidget);
    layoutWidget2->setObjectName(QString::fromUtf8("layoutWidget2"));
    // The gamma row: the spin box and Encode take their minimum widths of 80 and 150 pixels plus 6
    // of spacing, 236 of the holder's 238.
    layoutWidget2->setGeometry(QRect(110, 110, 238, 31));

    horizontalLayout = new QHBoxLayout(layoutWidget2);
    horizontalLayout->setObjectName(QString::fromUtf8("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    setNoMargins(horizontalLayout);

    CSpin_Gamma = new QDoubleSpinBox(layoutWidget2);
    CSpin_Gamma->setObjectName(QString::fromUtf8("CSpin_Gamma"));
    CSpin_Gamma->setMinimumSize(QSize(80, 0));
    CSpin_Gamma->setMinimum(0.1);
    CSpin_Gamma->setMaximum(10.0);
    CSpin_Gamma->setSingleStep(0.1);
    CSpin_Gamma->setValue(2.2);
    horizontalLayout->addWidget(CSpin_Gamma);

    CB_Compress = new QPushButton(layoutWidget2);
    CB_Compress->setObjectName(QString::fromUtf8("CB_Compress"));
    CB_Compress->setMinimumSize(QSize(150, 0));
    horizontalLayout->addWidget(CB_Compress);

    window->setCentralWidget(centralWidget);

    menuBar = new QMenuBar(window);
    menuBar->setObjectName(QString::fromUtf8("menuBar"));
    menuBar->setGeometry(QRect(0, 0, WindowWidth, 18));
    window->setMenuBar(menuBar);

    statusBar = new QStatusBar(window);
    statusBar->setObjectName(QString::fromUtf8("statusBar"));
    window->setStatusBar(statusBar);

    retranslate(window);

    // Connected last, so that the settings above reach no slot.
    QMetaObject::connectSlotsByName(window);
}

// Sets every visible text through QCoreApplication::translate in the MainWindow context, so an
// installed translator can replace the English defaults; called again, it also resets the output
// label and clears the status.
void MainWindowForm::retranslate(QMainWindow *window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "Lumivane", nullptr));
    CL_InvalidFile->setText(QCoreApplication::translate("MainWindow", "Invalid File!", nullptr));
    CB_Browse->setText(QCoreApplication::translate("MainWindow", "Browse", nullptr));
    label->setText(QCoreApplication::translate("MainWindow", "Encoding Method", nullptr));
    // The same text checkInputPath writes when the path is not an .hdr file.
    CL_OutputURL->setText(QCoreApplication::translate("MainWindow", "N/A", nullptr));
    label_3->setText(QCoreApplication::translate(
        "MainWindow",
        "<a href=\"https://lumivane.example/docs/\">Lumivane team</a>",
        nullptr));
    CL_Status->setText(QString());
    CC_GenerateMult->setToolTip(QString());
    CC_GenerateMult->setStatusTip(QString());
    CC_GenerateMult->setWhatsThis(QString());
    CC_GenerateMult->setText(
        QCoreApplication::translate("MainWindow", "Generate \"Multiply\" image", nullptr));
    CCb_EoncodingMethod->setCurrentText(QString());
    label_2->setText(QCoreApplication::translate("MainWindow", "Gamma", nullptr));
    CB_G22->setText(QCoreApplication::translate("MainWindow", "2.2", nullptr));
    CB_G10->setText(QCoreApplication::translate("MainWindow", "1.0", nullptr));
    CSpin_Gamma->setPrefix(QString());
    CSpin_Gamma->setSuffix(QString());
    CB_Compress->setText(QCoreApplication::translate("MainWindow", "Encode", nullptr));
}
