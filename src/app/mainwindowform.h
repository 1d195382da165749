#ifndef MAINWINDOWFORM_H
#define MAINWINDOWFORM_H

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QWidget;

// The widgets of the main window, built in code at fixed positions. The
// pointers do not own: every widget belongs to the window's object tree.
struct MainWindowForm
{
    QWidget *centralWidget;
    QLabel *CL_InvalidFile;
    QWidget *layoutWidget;
    QHBoxLayout *horizontalLayout_3;
    QLineEdit *CE_Browse;
    QPushButton *CB_Browse;
    QLabel *label;
    QLabel *CL_OutputURL;
    QProgressBar *CPb_progressBar;
    QLabel *label_3;
    QLabel *CL_Status;
    QCheckBox *CC_GenerateMult;
    QComboBox *CCb_EoncodingMethod;
    QLabel *label_2;
    QWidget *layoutWidget1;
    QFormLayout *formLayout;
    QPushButton *CB_G22;
    QPushButton *CB_G10;
    QWidget *layoutWidget2;
    QHBoxLayout *horizontalLayout;
    QDoubleSpinBox *CSpin_Gamma;
    QPushButton *CB_Compress;
    QMenuBar *menuBar;
    QStatusBar *statusBar;

    void setup(QMainWindow *window);
    void retranslate(QMainWindow *window);
};

#endif // MAINWINDOWFORM_H
