// Mouse events go through the window as the platform delivers them, so that
// a press that is dragged off Browse reaches the button as a real one does.
#define QTEST_QPA_MOUSE_HANDLING

#include "mainwindow.h"
#include "modaldriver.h"
#include "windowfixture.h"

#include <QtTest>
#include <QtWidgets>

static const char HdrFilter[] = "HDR-Files (*.hdr)";
static const char AllFilesFilter[] = "All Files (*)";

// What the open-file dialog looked like, and whether it could do as told.
struct DialogVisit
{
    QString windowTitle;
    QStringList nameFilters;
    QString selectedNameFilter;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
    QFileDialog::Options options;
    bool widgetDialog = false;
    bool modal = false;
    QWidget *parent = nullptr;
    QString directory;
    QString problem;
};

// Notes what the dialog shows, then chooses the file at path with the given
// filter in force and accepts, as a user does; an empty path cancels.
static ModalDriver::Action fileDialogAction(const QString &path, const QString &nameFilter,
                                            DialogVisit *visit)
{
    return [=](QWidget *modal) {
        QFileDialog *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            visit->problem = QStringLiteral("a %1 opened instead of the file dialog")
                                 .arg(QLatin1String(modal->metaObject()->className()));
            ModalDriver::reject()(modal);
            return;
        }
        visit->windowTitle = dialog->windowTitle();
        visit->nameFilters = dialog->nameFilters();
        visit->selectedNameFilter = dialog->selectedNameFilter();
        visit->fileMode = dialog->fileMode();
        visit->acceptMode = dialog->acceptMode();
        visit->options = dialog->options();
        QLineEdit *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        visit->widgetDialog = fileName && fileName->isVisible();
        visit->modal = dialog->isModal();
        visit->parent = dialog->parentWidget();
        visit->directory = dialog->directory().absolutePath();

        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectNameFilter(nameFilter);
        if (!ModalDriver::chooseFile(dialog, path)) {
            visit->problem = QStringLiteral("the dialog did not take %1 but holds %2")
                                 .arg(path, dialog->selectedFiles().join(QLatin1Char(' ')));
            if (dialog->isVisible())
                dialog->reject();
        }
    };
}

class TestFileChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void browse_data();
    void browse();
    void dialogAsOpened();
    void dialogOpensInTheLastFolder();
    void pressDraggedOffBrowseOpensTheDialog();

private:
    QString expand(QString text) const;
    void perform(const WindowWidgets &ui, const QString &step);

    QTemporaryDir m_files;
};

void TestFileChoice::initTestCase()
{
    // The file dialog keeps its history in the settings; keep the user's own
    // out of reach.
    QStandardPaths::setTestModeEnabled(true);

    QVERIFY2(m_files.isValid(), qPrintable(m_files.errorString()));
    const QStringList files = { "sky.hdr",    "SKY.HDR",     "sky.Hdr",
                                "my.pictures/sky.day.hdr",   "folder/.hdr",
                                "sky.day.png", "README",     "other/sky.hdr" };
    for (const QString &name : files) {
        const QString path = m_files.filePath(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        file.write("#?RADIANCE\n");
    }
}

// Test texts name the test folder as {dir}.
QString TestFileChoice::expand(QString text) const
{
    return text.replace(QLatin1String("{dir}"), m_files.path());
}

// Carries out one user action in the window:
//   "choose NAME"         Browse, then choose the file NAME of the test folder
//   "choose-any NAME"     Browse, switch to "All Files (*)", choose NAME
//   "cancel"              Browse, then cancel the dialog
//   "type TEXT"           select the path field's text and type TEXT over it
//   "paste TEXT"          select the path field's text and paste TEXT over it
//   "append TEXT"         type TEXT at the end of the path field
//   "backspace"           delete the last character of the path field
//   "retype-folder TEXT"  select all before the file name and type TEXT over it
void TestFileChoice::perform(const WindowWidgets &ui, const QString &step)
{
    const int blank = step.indexOf(QLatin1Char(' '));
    const QString verb = step.left(blank < 0 ? step.size() : blank);
    const QString argument = blank < 0 ? QString() : expand(step.mid(blank + 1));

    if (verb == QLatin1String("choose") || verb == QLatin1String("choose-any")
        || verb == QLatin1String("cancel")) {
        const QString path = verb == QLatin1String("cancel") ? QString() : m_files.filePath(argument);
        const QString filter = QLatin1String(verb == QLatin1String("choose-any") ? AllFilesFilter
                                                                                : HdrFilter);
        DialogVisit visit;
        ModalDriver driver(fileDialogAction(path, filter, &visit));
        QTest::mouseClick(ui.browse, Qt::LeftButton);
        QCOMPARE(driver.dialogsSeen(), 1);
        QVERIFY2(driver.failure().isEmpty(), qPrintable(driver.failure()));
        QVERIFY2(visit.problem.isEmpty(), qPrintable(visit.problem));
    } else if (verb == QLatin1String("type")) {
        ui.path->selectAll();
        QTest::keyClicks(ui.path, argument);
    } else if (verb == QLatin1String("paste")) {
        QApplication::clipboard()->setText(argument);
        ui.path->selectAll();
        QTest::keyClick(ui.path, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(ui.path->text(), argument);
    } else if (verb == QLatin1String("append")) {
        ui.path->end(false);
        QTest::keyClicks(ui.path, argument);
    } else if (verb == QLatin1String("backspace")) {
        ui.path->end(false);
        QTest::keyClick(ui.path, Qt::Key_Backspace);
    } else if (verb == QLatin1String("retype-folder")) {
        ui.path->setCursorPosition(ui.path->text().lastIndexOf(QLatin1Char('/')));
        QTest::keyClick(ui.path, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(ui.path, argument);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
}

void TestFileChoice::browse_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("fieldText");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("outputPath");

    const QString na = QStringLiteral("N/A");

    // A chosen .hdr file: its last four characters become ".tga".
    QTest::newRow("small suffix") << QStringList{ "choose sky.hdr" } << "{dir}/sky.hdr" << true
                                  << "{dir}/sky.tga";
    QTest::newRow("capital suffix") << QStringList{ "choose SKY.HDR" } << "{dir}/SKY.HDR" << true
                                    << "{dir}/SKY.tga";
    QTest::newRow("mixed suffix") << QStringList{ "choose sky.Hdr" } << "{dir}/sky.Hdr" << true
                                  << "{dir}/sky.tga";
    QTest::newRow("dots in folder and name")
        << QStringList{ "choose my.pictures/sky.day.hdr" } << "{dir}/my.pictures/sky.day.hdr" << true
        << "{dir}/my.pictures/sky.day.tga";
    QTest::newRow("whole name is the suffix") << QStringList{ "choose folder/.hdr" }
                                              << "{dir}/folder/.hdr" << true << "{dir}/folder/.tga";

    // Another file, through "All Files (*)": taken, but nothing derived.
    QTest::newRow("other file with dots") << QStringList{ "choose-any sky.day.png" }
                                          << "{dir}/sky.day.png" << false << na;
    QTest::newRow("other file without dots")
        << QStringList{ "choose-any README" } << "{dir}/README" << false << na;
    QTest::newRow("other file after an .hdr file")
        << QStringList{ "choose sky.hdr", "choose-any README" } << "{dir}/README" << false << na;
    QTest::newRow(".hdr file after another file")
        << QStringList{ "choose-any README", "choose sky.hdr" } << "{dir}/sky.hdr" << true
        << "{dir}/sky.tga";
    QTest::newRow("second .hdr file replaces the first")
        << QStringList{ "choose sky.hdr", "choose my.pictures/sky.day.hdr" }
        << "{dir}/my.pictures/sky.day.hdr" << true << "{dir}/my.pictures/sky.day.tga";

    // A cancelled dialog changes nothing.
    QTest::newRow("cancel with empty field") << QStringList{ "cancel" } << "" << false << na;
    QTest::newRow("cancel after a chosen file")
        << QStringList{ "choose sky.hdr", "cancel" } << "{dir}/sky.hdr" << true << "{dir}/sky.tga";
    QTest::newRow("cancel after a chosen other file")
        << QStringList{ "choose-any README", "cancel" } << "{dir}/README" << false << na;
    QTest::newRow("cancel after typing a valid path")
        << QStringList{ "type /typed/sky.hdr", "cancel" } << "/typed/sky.hdr" << true << na;
    QTest::newRow("cancel after typing an invalid path")
        << QStringList{ "type /typed/sky.png", "cancel" } << "/typed/sky.png" << false << na;
    QTest::newRow("cancel while an earlier file's output stands")
        << QStringList{ "choose sky.hdr", "paste /pasted/other.hdr", "cancel" }
        << "/pasted/other.hdr" << true << "{dir}/sky.tga";

    // Choosing the file that the field holds already: no check runs, but the
    // output path is derived again.
    QTest::newRow("same file again") << QStringList{ "choose sky.hdr", "choose sky.hdr" }
                                     << "{dir}/sky.hdr" << true << "{dir}/sky.tga";
    QTest::newRow("same file again after editing left N/A")
        << QStringList{ "choose sky.hdr", "backspace", "append r", "choose sky.hdr" }
        << "{dir}/sky.hdr" << true << "{dir}/sky.tga";
    QTest::newRow("same file again after typing its path")
        << QStringList{ "type {dir}/sky.hdr", "choose sky.hdr" } << "{dir}/sky.hdr" << true
        << "{dir}/sky.tga";
    QTest::newRow("chosen file after an invalid edit")
        << QStringList{ "choose sky.hdr", "backspace", "choose sky.hdr" } << "{dir}/sky.hdr" << true
        << "{dir}/sky.tga";

    // Editing after Browse never derives an output path.
    QTest::newRow("folder changed")
        << QStringList{ "choose my.pictures/sky.day.hdr", "retype-folder /elsewhere" }
        << "/elsewhere/sky.day.hdr" << true << "{dir}/my.pictures/sky.day.tga";
    QTest::newRow("suffix letter deleted") << QStringList{ "choose sky.hdr", "backspace" }
                                           << "{dir}/sky.hd" << false << na;
    QTest::newRow("suffix letter typed back")
        << QStringList{ "choose sky.hdr", "backspace", "append r" } << "{dir}/sky.hdr" << true << na;
    // Pasted all at once, another valid path never fails the check, so the
    // earlier output path stays; typed letter by letter, it passes through
    // texts that fail it.
    QTest::newRow("path of another file pasted")
        << QStringList{ "choose sky.hdr", "paste {dir}/other/sky.hdr" } << "{dir}/other/sky.hdr"
        << true << "{dir}/sky.tga";
    QTest::newRow("path of another file typed")
        << QStringList{ "choose sky.hdr", "type {dir}/other/sky.hdr" } << "{dir}/other/sky.hdr"
        << true << na;
    QTest::newRow("character typed after the suffix")
        << QStringList{ "choose sky.hdr", "append x" } << "{dir}/sky.hdrx" << false << na;
}

void TestFileChoice::browse()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, fieldText);
    QFETCH(bool, valid);
    QFETCH(QString, outputPath);

    ShownWindow shown;
    QVERIFY(shown.exposed);
    for (const QString &step : qAsConst(steps)) {
        perform(shown.ui, step);
        if (QTest::currentTestFailed()) {
            qInfo().noquote() << "failed at step:" << step;
            return;
        }
    }

    QCOMPARE(shown.ui.path->text(), expand(fieldText));
    const PathState expected = valid ? PathState::valid(expand(outputPath)) : PathState::invalid();
    QCOMPARE(PathState::of(shown.ui), expected);
}

// The toolkit's own open-file dialog, as the program asks for it.
void TestFileChoice::dialogAsOpened()
{
    ShownWindow shown;
    QVERIFY(shown.exposed);

    DialogVisit visit;
    ModalDriver driver(fileDialogAction(QString(), QString(), &visit));
    QTest::mouseClick(shown.ui.browse, Qt::LeftButton);
    QCOMPARE(driver.dialogsSeen(), 1);
    QVERIFY2(visit.problem.isEmpty(), qPrintable(visit.problem));

    QCOMPARE(visit.windowTitle, QStringLiteral("Open File..."));
    const QStringList filters = { HdrFilter, AllFilesFilter };
    QCOMPARE(visit.nameFilters, filters);
    QCOMPARE(visit.selectedNameFilter, QString::fromLatin1(HdrFilter));
    QCOMPARE(visit.fileMode, QFileDialog::ExistingFile);
    QCOMPARE(visit.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(visit.options, QFileDialog::Options());
    QVERIFY(visit.widgetDialog);
    QVERIFY(visit.modal);
    QCOMPARE(visit.parent, static_cast<QWidget *>(&shown.window));
}

// No start folder is given, so the dialog opens where the user was last.
void TestFileChoice::dialogOpensInTheLastFolder()
{
    ShownWindow shown;
    QVERIFY(shown.exposed);
    perform(shown.ui, QStringLiteral("choose my.pictures/sky.day.hdr"));
    if (QTest::currentTestFailed())
        return;

    DialogVisit visit;
    ModalDriver driver(fileDialogAction(QString(), QString(), &visit));
    QTest::mouseClick(shown.ui.browse, Qt::LeftButton);
    QCOMPARE(driver.dialogsSeen(), 1);
    QCOMPARE(visit.directory, m_files.filePath(QStringLiteral("my.pictures")));
}

// A press on Browse that leaves the button releases it, and that opens the
// dialog at once; letting go afterwards opens no second one.
void TestFileChoice::pressDraggedOffBrowseOpensTheDialog()
{
    ShownWindow shown;
    QVERIFY(shown.exposed);
    QPushButton *browse = shown.ui.browse;

    DialogVisit visit;
    ModalDriver driver(
        fileDialogAction(m_files.filePath(QStringLiteral("sky.hdr")), HdrFilter, &visit));
    const QPoint inside = browse->rect().center();
    const QPoint outside(inside.x(), browse->height() + 40);
    QTest::mousePress(browse, Qt::LeftButton, Qt::NoModifier, inside);
    QCOMPARE(driver.dialogsSeen(), 0);
    QTest::mouseMove(browse, outside);
    QCOMPARE(driver.dialogsSeen(), 1);
    QVERIFY2(visit.problem.isEmpty(), qPrintable(visit.problem));
    QTest::mouseRelease(browse, Qt::LeftButton, Qt::NoModifier, outside);
    QCOMPARE(driver.dialogsSeen(), 1);

    QCOMPARE(shown.ui.path->text(), m_files.filePath(QStringLiteral("sky.hdr")));
    QCOMPARE(PathState::of(shown.ui), PathState::valid(m_files.filePath(QStringLiteral("sky.tga"))));
}

QTEST_MAIN(TestFileChoice)

#include "tst_filechoice.moc"
