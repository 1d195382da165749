#ifndef MODALDRIVER_H
#define MODALDRIVER_H

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// What a modal dialog showed at the moment the driver found it.
struct ModalSnapshot
{
    QString className;
    QString windowTitle;
    QWidget *parent = nullptr;
    bool modal = false;

    // Message boxes only.
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTexts; // in the box's own order
    QMessageBox::StandardButtons standardButtons;
};

// Acts on the modal dialogs that the code under test opens with exec().
// While such a dialog runs its own event loop the test is blocked inside the
// call that opened it, so the dialog can only be reached from a timer: for as
// long as it lives, the driver polls QApplication::activeModalWidget() and
// hands every new modal widget to its action, which is expected to close it.
// A dialog that is still open after the timeout is rejected and recorded in
// failure(), so that a broken test fails instead of hanging.
class ModalDriver
{
public:
    using Action = std::function<void(QWidget *modal)>;

    explicit ModalDriver(Action action, int timeoutMs = 10000)
        : m_action(std::move(action))
        , m_timeoutMs(timeoutMs)
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_clock.start();
        m_poll.start();
    }

    ModalDriver(const ModalDriver &) = delete;
    ModalDriver &operator=(const ModalDriver &) = delete;

    // Number of modal widgets handed to the action so far.
    int dialogsSeen() const { return m_snapshots.size(); }
    const QList<ModalSnapshot> &snapshots() const { return m_snapshots; }
    // Empty while everything went as the action expected.
    const QString &failure() const { return m_failure; }
    void fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }

    // Ready-made actions.
    static Action reject()
    {
        return [](QWidget *modal) {
            if (QDialog *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        };
    }

    // Clicks the message box button with the given role; needs a QMessageBox.
    static Action clickButton(QMessageBox::StandardButton which)
    {
        return [which](QWidget *modal) {
            QMessageBox *box = qobject_cast<QMessageBox *>(modal);
            QAbstractButton *button = box ? box->button(which) : nullptr;
            if (button)
                button->click();
            else
                modal->close();
        };
    }

    // Chooses the file at path in the toolkit's own file dialog and accepts;
    // true when the dialog took it and closed.
    static bool chooseFile(QFileDialog *dialog, const QString &path)
    {
        dialog->selectFile(path); // goes to the file's folder
        // selectFile() leaves the name field alone while that field has the
        // focus, so the name is typed there too, as the user would.
        if (QLineEdit *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            name->setText(QFileInfo(path).fileName());
        if (dialog->selectedFiles() != QStringList{ path })
            return false;
        // QFileDialog::accept() is protected; through QDialog it is the same
        // override that the Open button calls.
        static_cast<QDialog *>(dialog)->accept();
        return !dialog->isVisible();
    }

    static ModalSnapshot snapshotOf(QWidget *modal)
    {
        ModalSnapshot shot;
        shot.className = QString::fromLatin1(modal->metaObject()->className());
        shot.windowTitle = modal->windowTitle();
        shot.parent = modal->parentWidget();
        shot.modal = modal->isModal();
        if (QMessageBox *box = qobject_cast<QMessageBox *>(modal)) {
            shot.text = box->text();
            shot.informativeText = box->informativeText();
            shot.icon = box->icon();
            const QList<QAbstractButton *> buttons = box->buttons();
            for (QAbstractButton *button : buttons)
                shot.buttonTexts << button->text();
            shot.standardButtons = box->standardButtons();
        }
        return shot;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal == m_current.data()) {
            if (m_clock.elapsed() > m_timeoutMs) {
                fail(QStringLiteral("the action left the dialog open"));
                if (QDialog *dialog = qobject_cast<QDialog *>(modal))
                    dialog->done(QDialog::Rejected);
                else
                    modal->close();
            }
            return;
        }
        if (!modal || !modal->isVisible())
            return; // nothing new; dialogsSeen() tells the test what opened
        m_current = modal;
        m_clock.restart();
        m_snapshots << snapshotOf(modal);
        m_action(modal);
    }

    Action m_action;
    int m_timeoutMs;
    QTimer m_poll;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_current;
    QList<ModalSnapshot> m_snapshots;
    QString m_failure;
};

#endif // MODALDRIVER_H
