/*
 * Drives the Qt dialogs of app::QtHostServices against a real window: message boxes, the input
 * box, the file dialog and the progress dialog. Each test arms whenModalShows with a callback that
 * inspects the next modal dialog and closes it, then calls the service. Once that dialog has
 * closed, the test compares what the callback captured, and the service's result, with the row's
 * expectations. initTestCase installs the built-in Qt translation and the password mask style once
 * and shows m_window. m_window is the dialogs' parent and the background that must take no input
 * while the progress dialog is up. Most expected texts are Chinese, so they rely on that
 * translation having been installed first.
 */
#include "app/password_mask_style.h"
#include "app/qt_host_services.h"
#include "app/qt_translation.h"
#include "support/modal.h"
#include "support/typing.h"
#include "support/window_input.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

#include <atomic>

using namespace virellock;
using virellock::test::typeText;
using virellock::test::whenModalShows;

namespace {

// One mebibyte, used to scale the progress amounts the fake work reports, in bytes.
constexpr qint64 MiB = 1 << 20;
// The files made for the file dialog tests. The first name holds a space and Chinese, so its path
// must come back unchanged; it is also the name reported as the file at work.
const QStringList kFileNames = {QStringLiteral("文件 一.txt"), QStringLiteral("two")};

// A widget that takes every drag and counts the drops it is given.
class DropTarget final : public QWidget
{
public:
    using QWidget::QWidget;
    // Counts the drops delivered: progressDialogCancels expects none while its dialog is up and
    // one afterwards.
    int drops = 0;

protected:
    // Takes any drag; a drop still needs setAcceptDrops, which the test sets on its instance.
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        ++drops;
        event->acceptProposedAction();
    }
};

// Imitates a drag without a real one: a drag-enter and then a drop are sent straight to the
// widget. sendEvent is synchronous, so the stack-held mime data outlives both events.
void dropText(QWidget* target)
{
    QMimeData data;
    data.setText(QStringLiteral("dropped"));
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

} // namespace

class TestQtHostServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void qtTextsAreChinese_data();
    void qtTextsAreChinese();
    void fileDetailsAreChinese();
    void escapeClosesEachDialog_data();
    void escapeClosesEachDialog();
    void messageBox_data();
    void messageBox();
    void inputBox_data();
    void inputBox();
    void longPromptWraps();
    void chooseFiles_data();
    void chooseFiles();
    void progressDialogCancels_data();
    void progressDialogCancels();
    void shortWorkShowsNoDialog();
    void namesShownAsTheyAre();

private:
    // Declared before m_services, which is built with its address, so it exists first.
    QWidget m_window;
    app::QtHostServices m_services{&m_window};
};

void TestQtHostServices::initTestCase()
{
    // Stops the whole test case if the translation cannot be installed, since the Chinese
    // expectations below depend on it.
    QVERIFY(app::installQtTranslation());
    app::installPasswordMaskStyle();
    m_window.show();
}

void TestQtHostServices::qtTextsAreChinese_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("texts"); // its buttons', then its labels', then its columns'
    QTest::newRow("the question") << "question" << QStringList{"是(&Y)", "否(&N)"};
    QTest::newRow("an error") << "error" << QStringList{"确定"};
    QTest::newRow("the password prompt") << "prompt" << QStringList{"确定", "取消"};
    // The file dialog's texts run through its two buttons, then its three labels, then the four
    // column headers of its file system model.
    QTest::newRow("the file dialog")
        << "files" << QStringList{"打开(&O)", "取消", "查找范围：", "文件名称(&N)：", "文件类型：",
                                  "名称",     "体积", "类型",       "修改日期"};
}

// Qt's own texts are Chinese, from the translation built into the program: the test program,
// like the program, installs nothing but that (a Windows build has no translations of Qt's
// beside it at all).
void TestQtHostServices::qtTextsAreChinese()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, texts);
    // The translation must be read from a Qt resource path, so it comes from inside the program.
    QVERIFY(app::qtTranslationPath().startsWith(QLatin1String(":/")));
    QStringList shown;
    whenModalShows([&](QWidget* modal) {
        // Only visible buttons with text are counted, so standard buttons a dialog hides do not
        // show up in the list.
        for (const QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && !button->text().isEmpty())
                shown << button->text();
        }
        for (const QLabel* label : modal->findChildren<QLabel*>()) {
            // The object name must end in "Label" with a capital L, since the match is
            // case-sensitive; labels not named that way are not collected.
            if (label->isVisible() && !label->text().isEmpty() &&
                label->objectName().endsWith(QLatin1String("Label")))
                shown << label->text();
        }
        if (const auto* files = modal->findChild<QFileSystemModel*>()) {
            for (int column = 0; column < files->columnCount(); ++column)
                shown << files->headerData(column, Qt::Horizontal).toString();
        }
        // Rejecting closes the dialog, so the service call returns and the comparison can run.
        qobject_cast<QDialog*>(modal)->reject();
    });
    // The services' results are ignored here: only the texts the dialogs showed are checked.
    if (dialog == QLatin1String("question"))
        m_services.ShowMessageBox(QStringLiteral("您确认要使用:MD5增强加密法来解密文件吗?"),
                                  app::MessageStyle::Question, QStringLiteral("询问:"));
    else if (dialog == QLatin1String("error"))
        m_services.ShowMessageBox(QStringLiteral("对该文件加密失败!"), app::MessageStyle::Error,
                                  QStringLiteral("错误:"));
    else if (dialog == QLatin1String("prompt"))
        m_services.InputBox(QStringLiteral("请输入密码:"), QStringLiteral("解密:"), QString(),
                            app::InputMode::Password);
    else
        m_services.ChooseFiles(
            {QStringLiteral("打开欲加密的文件:"), QStringLiteral("所有文件"), true});
    QCOMPARE(shown, texts);
}

// The file dialog's details are Chinese too, not as the system's locale writes them ("Folder",
// "7 bytes", "13 Dec 2026"): a folder's type, a file's size and the date it was changed.
void TestQtHostServices::fileDetailsAreChinese()
{
    // A folder and a file give the listing one row of each kind, whose type, size and date are
    // checked.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QSaveFile file(dir.filePath(QStringLiteral("seven.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Exactly seven bytes, so the size column must read "7 字节".
    file.write("7 bytes");
    QVERIFY(file.commit());

    QMap<QString, QStringList> rows; // name: size, type, date
    whenModalShows([&](QWidget* modal) {
        qobject_cast<QFileDialog*>(modal)->setDirectory(dir.path()); // as a person goes there
        const auto* view = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(view);
        const QAbstractItemModel* model = view->model();
        // The listing fills in after the dialog shows, so QTRY_VERIFY polls read(), which rebuilds
        // rows from the view's model. It succeeds once both entries are listed and the file's
        // date, at position 2 of its row, is filled in.
        const auto read = [&] {
            rows.clear();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const auto text = [&](int column) {
                    return model->index(row, column, view->rootIndex()).data().toString();
                };
                rows.insert(text(0), {text(1), text(2), text(3)});
            }
            return rows.size() == 2 && !rows.value(QStringLiteral("seven.txt")).value(2).isEmpty();
        };
        QTRY_VERIFY(read());
        qobject_cast<QDialog*>(modal)->reject();
    });
    m_services.ChooseFiles({QStringLiteral("打开欲加密的文件:"), QStringLiteral("所有文件"), true});

    // The expected date comes from the file's own modification time in the Chinese locale's short
    // format, so it does not depend on the system's locale.
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QDateTime changed = QFileInfo(file.fileName()).lastModified();
    // Position 1 of a row is the type column; a folder's type must be Chinese.
    QCOMPARE(rows.value(QStringLiteral("folder")).value(1), QStringLiteral("文件夹"));
    // (A file's type is its MIME type's comment, which Qt gives in the default locale's language.)
    const QStringList seven = rows.value(QStringLiteral("seven.txt"));
    // Position 0 of a row is the size column.
    QCOMPARE(seven.value(0), QStringLiteral("7 字节"));
    QCOMPARE(seven.value(2), chinese.toString(changed, QLocale::ShortFormat));
}

void TestQtHostServices::escapeClosesEachDialog_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("the question") << "question";
    QTest::newRow("an error") << "error";
    QTest::newRow("the password prompt") << "prompt";
    QTest::newRow("the file dialog") << "files";
}

// Esc, typed in the dialog's window, closes it as its cancel or No would: nothing chosen, No.
void TestQtHostServices::escapeClosesEachDialog()
{
    QFETCH(QString, dialog);
    bool shown = false, closed = false;
    whenModalShows([&](QWidget* modal) {
        shown = true;
        // Waits for activation, so the key reaches the dialog's window rather than m_window.
        QVERIFY(QTest::qWaitForWindowActive(modal));
        test::pressKeyThroughWindow(modal, Qt::Key_Escape);
        // Read inside the callback, right after the key, so only the key can have closed the
        // dialog.
        closed = !modal->isVisible();
    });
    if (dialog == QLatin1String("question")) {
        // Esc on the question answers No; on the error box, which has only OK, it answers Ok.
        QCOMPARE(m_services.ShowMessageBox(QStringLiteral("?"), app::MessageStyle::Question,
                                           QStringLiteral("询问:")),
                 app::Answer::No);
    } else if (dialog == QLatin1String("error")) {
        QCOMPARE(m_services.ShowMessageBox(QStringLiteral("!"), app::MessageStyle::Error,
                                           QStringLiteral("错误:")),
                 app::Answer::Ok);
    } else if (dialog == QLatin1String("prompt")) {
        // A cancelled input box or file dialog hands back an empty optional.
        QVERIFY(!m_services.InputBox(QStringLiteral("?"), QStringLiteral("解密:"), QString(),
                                     app::InputMode::Password));
    } else {
        QVERIFY(!m_services.ChooseFiles(
            {QStringLiteral("打开欲解密的文件:"), QStringLiteral("所有文件"), true}));
    }
    QVERIFY(shown);
    QVERIFY(closed);
}

void TestQtHostServices::messageBox_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("press");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("answer");
    // Styles and answers by their Windows values.
    const int ok = QMessageBox::Ok, yes = QMessageBox::Yes, no = QMessageBox::No;
    QTest::newRow("error") << 0x10 << ok << int(QMessageBox::Critical) << ok << 1;
    QTest::newRow("information") << 0x40 << ok << int(QMessageBox::Information) << ok << 1;
    // Both question rows use style 0x24 and differ only in the button pressed, so the answer
    // follows the press: Yes gives 5, No gives 6.
    QTest::newRow("question, yes") << 0x24 << yes << int(QMessageBox::Question) << (yes | no) << 5;
    QTest::newRow("question, no") << 0x24 << no << int(QMessageBox::Question) << (yes | no) << 6;
}

void TestQtHostServices::messageBox()
{
    QFETCH(int, style);
    QFETCH(int, press);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, answer);

    QString title, text;
    int shownIcon = -1, shownButtons = -1;
    whenModalShows([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        shownIcon = box->icon();
        shownButtons = int(box->standardButtons());
        // Clicks the standard button named by press; QMessageBox::button gives null when the box
        // lacks it.
        box->button(QMessageBox::StandardButton(press))->click();
    });
    // The service's answer is compared as an int with the Windows value the row expects.
    QCOMPARE(int(m_services.ShowMessageBox(QStringLiteral("该文件解密成功!"),
                                           app::MessageStyle(style), QStringLiteral("恭喜:"))),
             answer);
    QCOMPARE(title, QStringLiteral("恭喜:"));
    QCOMPARE(text, QStringLiteral("该文件解密成功!"));
    QCOMPARE(shownIcon, icon);
    QCOMPARE(shownButtons, buttons);
}

void TestQtHostServices::inputBox_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Mode 4 masks and mode 0 shows plain text. The mask shows one asterisk per character, spaces
    // included: "密 码 " is four characters and shows "****".
    QTest::newRow("masked, OK") << 4 << true << QStringLiteral("密 码 ") << QStringLiteral("****");
    // Accepting an empty entry still gives a value: an empty string, not an empty optional.
    QTest::newRow("masked, empty, OK") << 4 << true << QString() << QString();
    QTest::newRow("plain, OK") << 0 << true << QStringLiteral("ab c") << QStringLiteral("ab c");
    QTest::newRow("masked, cancel")
        << 4 << false << QStringLiteral("secret") << QStringLiteral("******");
}

void TestQtHostServices::inputBox()
{
    QFETCH(int, mode);
    QFETCH(bool, accept);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    QString title, label, displayed, heldText, heldDisplay;
    whenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        label = dialog->labelText();
        auto* edit = dialog->findChild<QLineEdit*>();
        QVERIFY(edit);
        QVERIFY(edit->text().isEmpty());
        typeText(edit, typed);
        // A copy of its own: the host wipes the line edit's buffers, for all who share them.
        const QString display = edit->displayText();
        // Built from a pointer and a size, so it gets a buffer of its own, whereas heldDisplay
        // just below shares the edit's buffer.
        displayed = QString(display.constData(), display.size());
        heldText = edit->text();
        heldDisplay = display;
        accept ? dialog->accept() : dialog->reject();
    });
    // The prompt uses "\r\n"; the label below must show plain "\n" in its place, one for each.
    const auto result =
        m_services.InputBox(QStringLiteral("请输入密码:\r\n\r\n提示"), QStringLiteral("解密:"),
                            QString(), app::InputMode(mode));
    QCOMPARE(title, QStringLiteral("解密:"));
    QCOMPARE(label, QStringLiteral("请输入密码:\n\n提示"));
    QCOMPARE(displayed, shown);
    QCOMPARE(result.has_value(), accept);
    if (accept)
        QCOMPARE(*result, typed);
    // The text and its display were wiped before the dialog went: what shares them reads zeros.
    QCOMPARE(heldText, QString(typed.size(), QChar(0)));
    QCOMPARE(heldDisplay, QString(shown.size(), QChar(0)));
}

void TestQtHostServices::longPromptWraps()
{
    // Three copies of a long prompt with a line break, long enough to force wrapping.
    const QString prompt =
        QStringLiteral("请输入密码:\r\n警告:由于这是标准加密法,因此不具有密码效验,请输入正确的密码,"
                       "否则解密会失败,建议您使用该解密法之前请备份文件!")
            .repeated(3);
    int width = 0;
    bool wraps = false;
    whenModalShows([&](QWidget* modal) {
        width = modal->frameGeometry().width();
        for (QLabel* label : modal->findChildren<QLabel*>())
            wraps = wraps || (label->wordWrap() && label->text().contains(u'\n'));
        qobject_cast<QDialog*>(modal)->reject();
    });
    QVERIFY(
        !m_services.InputBox(prompt, QStringLiteral("解密:"), QString(), app::InputMode::Plain));
    QVERIFY(wraps);
    QVERIFY(width > 0);
    // The dialog's frame must fit the available width of the screen m_window is on.
    QVERIFY(width <= m_window.screen()->availableGeometry().width());
}

void TestQtHostServices::chooseFiles_data()
{
    QTest::addColumn<bool>("multipleFiles");
    QTest::addColumn<QStringList>("chosen"); // none: the dialog is cancelled
    QTest::newRow("one file") << false << kFileNames.first(1);
    QTest::newRow("one file, cancelled") << false << QStringList();
    QTest::newRow("several allowed, two chosen") << true << kFileNames;
    QTest::newRow("several allowed, cancelled") << true << QStringList();
}

// The dialog shows the title and the one filter it is given, takes one existing file or, when
// allowed, several, and hands back their full native paths; a cancelled dialog gives nothing.
void TestQtHostServices::chooseFiles()
{
    QFETCH(bool, multipleFiles);
    QFETCH(QStringList, chosen);
    QTemporaryDir dir;
    // Empty files are enough: QFile creates each one on open and closes it at the end of the loop.
    for (const QString& name : kFileNames) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const app::FileDialogOptions options{QStringLiteral("打开欲加密的文件:"),
                                         QStringLiteral("所有文件"), multipleFiles};

    QString title;
    QStringList filters;
    int fileMode = -1;
    whenModalShows([&](QWidget* modal) {
        auto* fileDialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fileDialog);
        title = fileDialog->windowTitle();
        filters = fileDialog->nameFilters();
        fileMode = fileDialog->fileMode();
        if (chosen.isEmpty()) {
            fileDialog->reject();
        } else if (chosen.size() == 1) {
            // A single choice is given as a full path.
            test::chooseInFileDialog(fileDialog, dir.filePath(chosen.first()));
        } else {
            // Several names, each in double quotes, as a person types them in the folder shown.
            fileDialog->setDirectory(dir.path());
            // Two names give "文件 一.txt" and "two", each in quotes and joined by a space; the
            // quotes keep the space inside the first name.
            test::chooseInFileDialog(fileDialog,
                                     u'"' + chosen.join(QStringLiteral("\" \"")) + u'"');
        }
    });
    const std::optional<QStringList> result = m_services.ChooseFiles(options);
    QCOMPARE(title, QStringLiteral("打开欲加密的文件:"));
    // The single filter given must show with " (*)" after its name.
    QCOMPARE(filters, QStringList{QStringLiteral("所有文件 (*)")});
    QCOMPARE(fileMode, int(multipleFiles ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    QCOMPARE(result.has_value(), !chosen.isEmpty());
    if (!result)
        return;
    QStringList expected;
    for (const QString& name : chosen)
        expected << QDir::toNativeSeparators(dir.filePath(name));
    QStringList got = *result;
    // Both lists are sorted, so the order of the returned paths is not part of the check.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

void TestQtHostServices::progressDialogCancels_data()
{
    QTest::addColumn<test::CancelBy>("how");
    QTest::newRow("取消 clicked") << test::CancelBy::Button;
    QTest::newRow("Esc") << test::CancelBy::Escape;
    QTest::newRow("the close button") << test::CancelBy::CloseButton;
}

// Long work: the dialog shows with the command's name and the file at work, the window behind
// takes no clicks and no drops, and each way a person cancels, delivered by the window system
// to the dialog's window, reaches the work through its report.
void TestQtHostServices::progressDialogCancels()
{
    QFETCH(test::CancelBy, how);
    QPushButton button(&m_window);
    button.show();
    int clicks = 0;
    connect(&button, &QPushButton::clicked, [&clicks] { ++clicks; });
    DropTarget dropTarget(&m_window);
    dropTarget.setAcceptDrops(true);
    // Placed below the button, starting at its height, so a click and a drop each reach only their
    // own target.
    dropTarget.setGeometry(0, button.height(), 100, 30); // beside the button, not over it
    dropTarget.show();
    // Fires after 100 ms, while the progress dialog is meant to be up, and aims a click and a drop
    // at the window behind it; both counters must stay at zero.
    QTimer::singleShot(100, [&] {
        test::clickThroughWindow(&button);
        dropText(&dropTarget);
    });

    QString title, label;
    int bar = -1;
    whenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QProgressDialog*>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        label = dialog->labelText();
        bar = dialog->value();
        auto* cancel = dialog->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("取消"));
        test::cancelThroughWindow(dialog, cancel, how);
    });
    // Atomic because the work function and the test may touch them from different threads.
    std::atomic<int> steps = 0;
    std::atomic<bool> toldToStop = false;
    m_services.RunWithProgress(QStringLiteral("加密文件"),
                               [&](const engine::ProgressReport& report) {
                                   // Up to a minute of work, unless cancelled: the second
                                   // of three files of 6000 MiB each.
                                   for (; steps < 6000; ++steps) {
                                       // Reports the second of three files: steps MiB done of its
                                       // 6000, with 6000 + steps MiB done of 18000 for the whole
                                       // run. The bar counts the run, so at step 0 it reads a
                                       // third, 333, and staying below 400 means it was read
                                       // before step 1200.
                                       if (!report({steps * MiB, 6000 * MiB, kFileNames.first(), 1,
                                                    3, (6000 + steps) * MiB, 18000 * MiB})) {
                                           // A false report is the cancel reaching the work, which
                                           // then stops.
                                           toldToStop = true;
                                           return;
                                       }
                                       QThread::msleep(10);
                                   }
                               });
    QVERIFY(toldToStop);
    // Fewer than 6000 steps shows that the cancel cut the work short.
    QVERIFY(steps < 6000);
    QCOMPARE(title, QStringLiteral("加密文件"));
    // The line names the file at work; the bar and the amount count the whole run.
    QVERIFY2(label.startsWith(QStringLiteral("正在处理第 2 个文件, 共 3 个: 文件 一.txt\n60")),
             qPrintable(label));
    QVERIFY2(label.contains(QStringLiteral(" / 18000.0 MiB")), qPrintable(label));
    QVERIFY2(bar >= 333 && bar < 400, qPrintable(QString::number(bar)));
    QCOMPARE(clicks, 0);
    QCOMPARE(dropTarget.drops, 0);
    // Once the dialog has gone, the same click and drop must reach their targets.
    test::clickThroughWindow(&button);
    QCOMPARE(clicks, 1); // input flows again afterwards
    dropText(&dropTarget);
    QCOMPARE(dropTarget.drops, 1);
}

void TestQtHostServices::shortWorkShowsNoDialog()
{
    bool shown = false;
    // The returned timer is kept so it can be deleted at the end, and the callback, unused here,
    // does not stay armed for later tests.
    const QPointer<QTimer> watch = whenModalShows(
        [&shown](QWidget* modal) { shown = qobject_cast<QProgressDialog*>(modal) != nullptr; });
    bool ran = false;
    m_services.RunWithProgress(QStringLiteral("解密文件"),
                               [&ran](const engine::ProgressReport& report) {
                                   // One report of the whole work done, one byte of one, with no
                                   // file name; its answer must be true.
                                   ran = report({1, 1, QString(), 0, 1});
                               });
    QVERIFY(ran);
    QTest::qWait(700); // past the moment a dialog for this work would have shown
    QVERIFY(!shown);
    QVERIFY(!QApplication::activeModalWidget());
    delete watch;
}

// A file is named "<font size=7>x": the message box and the progress dialog show its name as it
// is, not as markup.
void TestQtHostServices::namesShownAsTheyAre()
{
    const QString name = QStringLiteral("<font size=7>x</font>.txt");
    // Both start as RichText, so the checks fail if a dialog never shows its label.
    Qt::TextFormat boxFormat = Qt::RichText, progressFormat = Qt::RichText;
    QString shown;
    whenModalShows([&](QWidget* modal) {
        auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        boxFormat = label->textFormat();
        shown = label->text();
        // Closing the box is enough; its answer is not checked.
        modal->close();
    });
    m_services.ShowMessageBox(QStringLiteral("对该文件加密失败!\n") + name,
                              app::MessageStyle::Error, QStringLiteral("错误:"));
    QCOMPARE(boxFormat, Qt::PlainText);
    QVERIFY(shown.endsWith(name));

    whenModalShows([&](QWidget* modal) {
        auto* dialog = qobject_cast<QProgressDialog*>(modal);
        QVERIFY(dialog);
        // Polled, since the dialog can show before the first report puts the name on its label.
        QTRY_VERIFY(dialog->labelText().contains(name));
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // The format is taken from whichever label holds the name.
            if (label->text().contains(name))
                progressFormat = label->textFormat();
        }
        dialog->cancel();
    });
    m_services.RunWithProgress(
        QStringLiteral("加密文件"), [&](const engine::ProgressReport& report) {
            // The loop ends when a report returns false after the cancel, or after 6000 steps of
            // 10 ms.
            for (int step = 0; step < 6000 && report({step, 6000, name, 0, 1}); ++step)
                QThread::msleep(10);
        });
    QCOMPARE(progressFormat, Qt::PlainText);
}

// A full application, since these tests show real widgets and dialogs.
QTEST_MAIN(TestQtHostServices)
#include "tst_qt_host_services.moc"
