/*
 * Tests the platform layer's file dialogs, filter conversion and shell opening. Each helper can be
 * given a handler that answers in place of the real window; a test installs one, calls the helper,
 * then passes an empty handler so later tests get real behaviour again. The real-dialog test
 * instead polls for the modal QFileDialog from a timer, records what it shows and answers it.
 */
#include "platform/ui/FileDialog.h"
#include "platform/ui/MsgBox.h"
#include "platform/ui/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Filled in by the timer callback once the dialog appears; each field stays at its default if no
// dialog is ever seen.
struct ShownDialog {
    QString title;
    QString directory;
    QStringList filters;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
};

// Waits for the modal file dialog, records it, then chooses `name` (or cancels when it is empty).
void answerNextDialog(ShownDialog* shown, const QString& name)
{
    // The timer is started before the blocking call, and the dialog's own modal event loop keeps
    // delivering its timeouts while the dialog is open. The timer has no parent, so it must delete
    // itself.
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, shown, name] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks before the dialog is both active and visible do nothing, so the 10 ms poll simply
        // retries.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping first means one timer answers exactly one dialog; deleteLater frees it once the
        // slot returns.
        poll->stop();
        poll->deleteLater();
        shown->title = dialog->windowTitle();
        shown->directory = dialog->directory().absolutePath();
        shown->filters = dialog->nameFilters();
        shown->mode = dialog->acceptMode();
        if (name.isEmpty()) {
            dialog->reject();
        } else {
            // Typed into the name box as an operator would: selectFile leaves that box alone once
            // the dialog's activation has given it the focus, which comes at no fixed time.
            auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (nameBox)
                nameBox->setText(name);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the name
        }
    });
    poll->start();
}

} // namespace

TEST(FileDialog, TheHandlerAnswersAndSeesTheCallAsMade)
{
    QStringList calls;
    // Logs every call and answers an empty path for open and a fixed path for save, so the
    // returned values show the helpers pass the handler's answer straight back.
    setFileDialogHandler([&](bool save, const QString& title, const QString& dir, const QString& filter) {
        calls << QStringLiteral("%1|%2|%3|%4").arg(save ? "save" : "open", title, dir, filter);
        return save ? QStringLiteral("/tmp/out.par") : QString();
    });
    EXPECT_EQ(GetOpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/data"), QStringLiteral("P (*.par)")),
              QString());
    EXPECT_EQ(GetSaveFileName(nullptr, QStringLiteral("Save"), QStringLiteral("/data/x.par")),
              QStringLiteral("/tmp/out.par"));
    // An empty handler clears the override.
    setFileDialogHandler({});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("open|Open|/data|P (*.par)"),
                                  QStringLiteral("save|Save|/data/x.par|")}));
}

TEST(FileDialog, OriginalFiltersBecomeQtNameFilters)
{
    // Pairs are "description|pattern": "*.*" becomes "*", giving "All files (*)", and pairs are
    // joined by ";;".
    EXPECT_EQ(toQtNameFilter(QStringLiteral("Parameter files (*.par)|*.par|All files (*.*)|*.*")),
              QStringLiteral("Parameter files (*.par);;All files (*)"));
    // A description without a pattern in parentheses gets one appended, with ";" between patterns
    // turned into spaces.
    EXPECT_EQ(toQtNameFilter(QStringLiteral("Firmware|*.hex;*.s19")), QStringLiteral("Firmware (*.hex *.s19)"));
    // A filter already in Qt's ";;" form passes through unchanged.
    EXPECT_EQ(toQtNameFilter(QStringLiteral("Text (*.txt);;All (*)")), QStringLiteral("Text (*.txt);;All (*)"));
    EXPECT_EQ(toQtNameFilter(QString()), QString());
}

TEST(FileDialog, RealDialogsStartWhereToldAndReturnTheChoice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The canonical path keeps the comparison with the dialog's absolute directory from failing on
    // symlinks in the temporary path.
    const QString folder = QDir(dir.path()).canonicalPath();

    ShownDialog shown;
    answerNextDialog(&shown, QStringLiteral("saved.par"));
    const QString chosen = GetSaveFileName(nullptr, QStringLiteral("Save parameters"), folder + "/start.par",
                                           QStringLiteral("Parameter files (*.par)|*.par|All files (*.*)|*.*"));
    EXPECT_EQ(QFileInfo(chosen).absoluteFilePath(), folder + "/saved.par");
    EXPECT_EQ(shown.title, QStringLiteral("Save parameters"));
    // The dialog starts in the folder of the start file it was given, not at the file itself.
    EXPECT_EQ(shown.directory, folder);
    EXPECT_EQ(shown.filters, (QStringList{QStringLiteral("Parameter files (*.par)"), QStringLiteral("All files (*)")}));
    EXPECT_EQ(shown.mode, QFileDialog::AcceptSave);

    ShownDialog opened;
    answerNextDialog(&opened, QString()); // cancel
    EXPECT_EQ(GetOpenFileName(nullptr, QStringLiteral("Open"), folder), QString());
    EXPECT_EQ(opened.mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(opened.directory, folder);
}

TEST(Shell, TheHandlerAnswersInsteadOfOpening)
{
    QStringList opened;
    setShellOpenHandler([&](const QString& what) {
        opened << what;
        return what.endsWith(QLatin1String(".chm"));
    });
    EXPECT_TRUE(ShellOpen(QStringLiteral("/opt/moxtrel/Moxtrel.chm")));
    EXPECT_FALSE(ShellOpen(QStringLiteral("https://example.invalid/")));
    setShellOpenHandler({});
    EXPECT_EQ(opened, (QStringList{QStringLiteral("/opt/moxtrel/Moxtrel.chm"), QStringLiteral("https://example.invalid/")}));
    // With no handler installed, an empty target is refused.
    EXPECT_FALSE(ShellOpen(QString())); // nothing to open
}

TEST(Shell, ADocumentThatCannotBeShownSaysSo)
{
    QStringList asked;
    setMsgBoxHandler([&](const QString& prompt, int, const QString&) {
        asked << prompt;
        return int(vbOK);
    });
    setShellOpenHandler([](const QString& what) { return what.endsWith(QLatin1String(".HLP")); });
    EXPECT_TRUE(ShowDocument(QStringLiteral("/opt/moxtrel/MOXTREL.HLP")));
    EXPECT_TRUE(asked.isEmpty());
    // Only a failed open asks the operator, and the message ends with the target that could not be
    // shown.
    EXPECT_FALSE(ShowDocument(QStringLiteral("https://example.invalid/")));
    setShellOpenHandler({});
    setMsgBoxHandler({});
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().endsWith(QLatin1String("https://example.invalid/")));
}
