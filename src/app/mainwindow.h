/*
 * Declares the main window, which owns its form of widgets and reacts to them through slots that
 * the form connects by object name; pathValid records whether the path in the line edit ends in
 * .hdr.
 */
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>

struct MainWindowForm;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // For conversion code outside the window: each forwards to one widget.
    void setProgress(int percent);
    void setStatusText(const QString &text);
    bool isMultiplierChecked() const;

private slots:
    void on_CE_Browse_textChanged(const QString &arg1);
    void on_CB_Browse_released();
    void on_CB_Compress_released();
    void on_CB_G22_released();
    void on_CB_G10_released();
    void on_CCb_EoncodingMethod_currentIndexChanged(int index);

private:
    void checkInputPath(const QString &path);
    void encodeImage(const QString &input, const QString &output);

    MainWindowForm *form;
    // Set by checkInputPath on every text change; Browse reads it right after setting the text.
    bool pathValid;
};

#endif // MAINWINDOW_H
