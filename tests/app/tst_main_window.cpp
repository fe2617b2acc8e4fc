#include "app/link_label.h"
#include "app/main_window.h"
#include "app/password_mask_style.h"
#include "app/qt_host_services.h"
#include "app/start_up.h"
#include "crypto/password_check.h"
#include "engine/decrypted_file.h"
#include "support/command_inputs.h"
#include "support/command_line.h"
#include "support/file_helpers.h"
#include "support/modal.h"
#include "support/scripted_host_services.h"
#include "support/test_bytes.h"
#include "support/typing.h"
#include "support/window_input.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

using namespace virellock;
using virellock::test::typeText;

Q_DECLARE_METATYPE(virellock::format::CipherBackendStatus)

namespace {

// Runs the program's start-up with the given result of the cipher backend's check, its folder
// entry written into a folder of its own, and waits for its work off the GUI thread.
void runStartUp(app::HostServices& host, const format::CipherBackendStatus& backend)
{
    QTemporaryDir dataHome;
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    app::startUp(host, backend);
    QThreadPool::globalInstance()->waitForDone();
    qputenv("XDG_DATA_HOME", before);
}

// The window's controls, found by their object names.
struct Controls
{
    explicit Controls(const QWidget& window) : m_window(window) {}

    template <typename T> T* find(const char* name) const
    {
        return m_window.findChild<T*>(QString::fromUtf8(name));
    }

    bool complete() const
    {
        return 外形框 && 标签4 && 编辑框1 && 编辑框2 && 编辑框3 && 列表框 && 超级链接框1 &&
               超级链接框2 && 退出;
    }

    // The method list's selected row, -1 when nothing is selected.
    int selectedMethod() const
    {
        const QList<QListWidgetItem*> selected = 列表框->selectedItems();
        return selected.isEmpty() ? -1 : 列表框->row(selected.constFirst());
    }

    const QWidget& m_window;
    QFrame* 外形框 = find<QFrame>("外形框");
    QLabel* 标签4 = find<QLabel>("标签4");
    QLineEdit* 编辑框1 = find<QLineEdit>("编辑框1");
    QLineEdit* 编辑框2 = find<QLineEdit>("编辑框2");
    QLineEdit* 编辑框3 = find<QLineEdit>("编辑框3");
    QListWidget* 列表框 = find<QListWidget>("列表框");
    app::LinkLabel* 超级链接框1 = find<app::LinkLabel>("超级链接框1");
    app::LinkLabel* 超级链接框2 = find<app::LinkLabel>("超级链接框2");
    QAction* 退出 = find<QAction>("退出");
};

// How the window answered a drag and the drop that ended it.
struct DropAnswer
{
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Drags data over target and drops it there, as a file manager does: copy, move and link
// offered, move proposed.
DropAnswer dragAndDrop(QWidget* target, const QMimeData& data)
{
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

// A file manager's drag of paths: their URLs, and the paths as text too.
void setDraggedPaths(QMimeData& data, const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << (path.startsWith(QLatin1String("http")) ? QUrl(path) : QUrl::fromLocalFile(path));
    data.setUrls(urls);
    data.setText(paths.join(u'\n'));
}

QStringList nativePaths(const QTemporaryDir& dir, const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths << QDir::toNativeSeparators(dir.filePath(name));
    return paths;
}

// The window's own Qt dialogs, with the work on one file held at its first report until the
// person has acted on the progress dialog: the dialog shows, however fast the machine is.
class HeldWorkHost final : public app::HostServices
{
public:
    explicit HeldWorkHost(QString heldFile) : m_heldFile(std::move(heldFile)) {}

    void showOver(QWidget* window) { m_real.emplace(window); }
    // Whether the work has come to the held file and waits.
    bool holding() const { return m_holding; }
    // Lets the held work go on: the person has acted.
    void release() { m_released = true; }

    app::Answer ShowMessageBox(const QString& text, app::MessageStyle style,
                               const QString& title) override
    {
        return m_real->ShowMessageBox(text, style, title);
    }
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& initialText, app::InputMode mode) override
    {
        return m_real->InputBox(prompt, title, initialText, mode);
    }
    std::optional<QStringList> ChooseFiles(const app::FileDialogOptions& dialog) override
    {
        return m_real->ChooseFiles(dialog);
    }
    void RunWithProgress(const QString& title,
                         const std::function<void(const engine::ProgressReport&)>& work) override
    {
        m_real->RunWithProgress(title, [&](const engine::ProgressReport& report) {
            work([&](const engine::ProgressState& state) {
                const QDeadlineTimer deadline(20000);
                m_holding = state.fileName == m_heldFile && !m_released;
                while (state.fileName == m_heldFile && !m_released && !deadline.hasExpired())
                    QThread::msleep(5);
                return report(state);
            });
        });
    }

private:
    const QString m_heldFile;
    std::optional<app::QtHostServices> m_real;
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_holding{false};
};
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void freshStart();
    void startUpWritesTheFolderEntry();
    void startUpWritesTheFileEntries();
    void startUpTellsWhenCiphersCannotRun_data();
    void startUpTellsWhenCiphersCannotRun();
    void startUpMessageIsAModalBoxOverTheWindow();
    void controlsFollowTheTable_data();
    void controlsFollowTheTable();
    void hintRule_data();
    void hintRule();
    void passwordBoxesMask();
    void linksActOnRelease();
    void linksHandOverTheControls();
    void keyboardReachesEveryControl_data();
    void keyboardReachesEveryControl();
    void focusIsMarked();
    void screenReaderNames();
    void realDialogsEncryptAndDecrypt_data();
    void realDialogsEncryptAndDecrypt();
    void cancelInTheProgressDialog_data();
    void cancelInTheProgressDialog();
    void dropsChooseFiles_data();
    void dropsChooseFiles();
    void argumentsChooseFiles_data();
    void argumentsChooseFiles();
    void qtTakesNoFileAfterTheSeparator_data();
    void qtTakesNoFileAfterTheSeparator();
    void commandsWorkOnTheChosenFiles_data();
    void commandsWorkOnTheChosenFiles();
    void exitEndsWithStatusZero_data();
    void exitEndsWithStatusZero();

private:
    QTemporaryDir m_dataHome;
    test::ScriptedHostServices m_host;
    std::unique_ptr<app::MainWindow> m_window;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    app::installPasswordMaskStyle();
}

void TestMainWindow::init()
{
    m_host = {};
    m_window = std::make_unique<app::MainWindow>(&m_host);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMainWindow::cleanup()
{
    m_window.reset();
}

void TestMainWindow::freshStart()
{
    app::MainWindow& w = *m_window;
    const Controls c(w);
    QVERIFY(c.complete());
    QCOMPARE(w.windowTitle(), QStringLiteral("Virellock"));
    QCOMPARE(w.windowIcon().availableSizes(),
             (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    QCOMPARE(c.selectedMethod(), 4);
    QVERIFY(c.标签4->isVisible());
    QVERIFY(c.编辑框3->isVisible());
    QVERIFY(c.编辑框3->isEnabled());
    for (QLineEdit* edit : {c.编辑框1, c.编辑框2, c.编辑框3})
        QVERIFY(edit->text().isEmpty());
    QStringList items;
    for (int i = 0; i < c.列表框->count(); ++i)
        items << c.列表框->item(i)->text();
    QCOMPARE(items, (QStringList{"DES标准加密法", "RC4标准加密法", "DES增强加密法", "RC4增强加密法",
                                 "MD5增强加密法"}));
    QCOMPARE(w.palette().color(QPalette::Window), QColor(236, 236, 236));
    QVERIFY(c.外形框->autoFillBackground());
    QCOMPARE(c.外形框->palette().color(QPalette::Window), QColor(236, 236, 236));

    // The menu: "程序" holding "退出" alone, no shortcut.
    const QList<QAction*> menus = w.menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first()->text(), QStringLiteral("程序"));
    QCOMPARE(menus.first()->menu()->actions(), QList<QAction*>{c.退出});
    QCOMPARE(c.退出->text(), QStringLiteral("退出"));
    QVERIFY(c.退出->shortcut().isEmpty());

    // Fixed size: the panel fills the client area below the menu bar.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.centralWidget()->height(), 144);

    // The window itself writes no folder entry; the program's start-up does.
    QVERIFY(!QFile::exists(m_dataHome.filePath(QStringLiteral("nautilus/scripts/Virellock"))));
}

// At start the program writes its folder entry, which starts it by its full path.
void TestMainWindow::startUpWritesTheFolderEntry()
{
#ifdef Q_OS_WIN
    QVERIFY(app::writeFolderEntry());
    const QSettings key(QStringLiteral("HKEY_CLASSES_ROOT\\Folder\\shell\\Virellock\\command"),
                        QSettings::NativeFormat);
    QCOMPARE(key.value(QStringLiteral("Default")).toString(),
             u'"' + QDir::toNativeSeparators(QCoreApplication::applicationFilePath()) + u'"');
#else
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const bool written = app::writeFolderEntry();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    QVERIFY(written);
    QFile script(dataHome.filePath(QStringLiteral("nautilus/scripts/Virellock")));
    QVERIFY(script.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(script.readAll()).contains(QCoreApplication::applicationFilePath()));
#endif
}

// At start the program also writes the entries for files, which start it with the files.
void TestMainWindow::startUpWritesTheFileEntries()
{
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
#ifdef Q_OS_WIN
    app::startUp(m_host, {true, true, {}, {}});
    QThreadPool::globalInstance()->waitForDone();
    const QSettings key(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\*\\shell\\Virellock\\command"),
        QSettings::NativeFormat);
    QCOMPARE(key.value(QStringLiteral("Default")).toString(),
             u'"' + program + QStringLiteral("\" -- \"%1\""));
    wchar_t* sendTo = nullptr;
    QVERIFY(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_SendTo, 0, nullptr, &sendTo)));
    const QString link = QString::fromWCharArray(sendTo) + QStringLiteral("\\Virellock.lnk");
    CoTaskMemFree(sendTo);
    QVERIFY(QFile::exists(link));
    QFile::remove(link);
#else
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    app::startUp(m_host, {true, true, {}, {}});
    QThreadPool::globalInstance()->waitForDone();
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
    for (const QString& entry : {QStringLiteral("kio/servicemenus/virellock-files.desktop"),
                                 QStringLiteral("nautilus/scripts/Virellock 打开所选文件")}) {
        QFile file(dataHome.filePath(entry));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(entry));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(program));
    }
#endif
}

// When DES or RC4 cannot run, the start says so once, with what still works and OpenSSL's own
// words; when both run it says nothing.
void TestMainWindow::startUpTellsWhenCiphersCannotRun_data()
{
    using format::CipherBackendFault;
    QTest::addColumn<format::CipherBackendStatus>("backend");
    QTest::addColumn<QString>("message"); // empty: none

    QTest::newRow("both run") << format::CipherBackendStatus{true, true, {}, {}} << QString();
    QTest::newRow("legacy provider missing")
        << format::CipherBackendStatus{false, false,
                                       format::CipherBackendFault::LegacyProviderMissing,
                                       QStringLiteral("could not load the shared library")}
        << QStringLiteral("无法使用DES和RC4加密算法:未能加载OpenSSL的legacy组件!\n"
                          "使用DES或RC4的四种方式都不可用,MD5增强加密法仍可使用!\n\n"
                          "OpenSSL: could not load the shared library");
    QTest::newRow("DES gives a wrong result")
        << format::CipherBackendStatus{false, true, format::CipherBackendFault::WrongResult, {}}
        << QStringLiteral("无法使用DES加密算法:OpenSSL的运算结果不正确!\n"
                          "DES标准加密法和DES增强加密法不可用,其他方式仍可使用!");
    QTest::newRow("RC4 not offered")
        << format::CipherBackendStatus{true, false, format::CipherBackendFault::AlgorithmMissing,
                                       QStringLiteral("unsupported")}
        << QStringLiteral("无法使用RC4加密算法:OpenSSL未提供该算法!\n"
                          "RC4标准加密法和RC4增强加密法不可用,其他方式仍可使用!\n\n"
                          "OpenSSL: unsupported");
}

void TestMainWindow::startUpTellsWhenCiphersCannotRun()
{
    QFETCH(format::CipherBackendStatus, backend);
    QFETCH(QString, message);

    runStartUp(m_host, backend);
    QList<test::ShownMessage> expected;
    if (!message.isEmpty())
        expected.append({message, app::MessageStyle::Error, QStringLiteral("错误:")});
    QCOMPARE(m_host.messages, expected);
}

// The program shows it with Qt's message box, modal over its window.
void TestMainWindow::startUpMessageIsAModalBoxOverTheWindow()
{
    app::QtHostServices host(m_window.get());
    QString shownText;
    QWidget* shownParent = nullptr;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    const QPointer<QTimer> watch = test::whenModalShows([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shownText = box->text();
            shownIcon = box->icon();
            shownParent = box->parentWidget();
        }
    });
    runStartUp(host, {false, false, format::CipherBackendFault::LegacyProviderMissing, {}});
    delete watch; // still watching only when no box showed
    QCOMPARE(shownText, QStringLiteral("无法使用DES和RC4加密算法:未能加载OpenSSL的legacy组件!\n"
                                       "使用DES或RC4的四种方式都不可用,MD5增强加密法仍可使用!"));
    QCOMPARE(shownIcon, QMessageBox::Critical);
    QCOMPARE(shownParent, m_window.get());
}

void TestMainWindow::controlsFollowTheTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    auto row = [](const char* name, const char* parent, QRect geometry, const char* text) {
        QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(parent) << geometry
                            << QString::fromUtf8(text);
    };
    row("外形框", "", QRect(0, 0, 337, 144), "");
    row("分组框2", "外形框", QRect(3, 8, 157, 130), "加密设置:");
    row("标签2", "分组框2", QRect(9, 16, 64, 16), "请输入密码:");
    row("编辑框1", "分组框2", QRect(9, 32, 140, 16), "");
    row("标签3", "分组框2", QRect(9, 50, 96, 16), "请再次输入密码:");
    row("编辑框2", "分组框2", QRect(9, 67, 140, 16), "");
    row("标签4", "分组框2", QRect(9, 86, 120, 16), "请输入密码遗忘提示:");
    row("编辑框3", "分组框2", QRect(9, 104, 140, 16), "");
    row("分组框1", "外形框", QRect(171, 8, 157, 96), "加密或解密的方式:");
    row("列表框", "分组框1", QRect(8, 14, 140, 74), "");
    row("超级链接框1", "外形框", QRect(170, 112, 61, 24), "加密文件");
    row("超级链接框2", "外形框", QRect(259, 112, 61, 24), "解密文件");
}

void TestMainWindow::controlsFollowTheTable()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto* widget = m_window->findChild<QWidget*>(name);
    QVERIFY(widget);
    if (!parent.isEmpty())
        QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        shown = group->title();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        shown = edit->text();
    QCOMPARE(shown, text);
    QVERIFY(widget->isVisible());
}

void TestMainWindow::hintRule_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("hintOn");
    QTest::newRow("DES standard") << 0 << false;
    QTest::newRow("RC4 standard") << 1 << false;
    QTest::newRow("DES enhanced") << 2 << true;
    QTest::newRow("RC4 enhanced") << 3 << true;
    QTest::newRow("MD5 enhanced") << 4 << true;
    QTest::newRow("nothing selected") << -1 << true;
}

// From each starting state, as the user selects with the mouse, a hint typed before survives.
void TestMainWindow::hintRule()
{
    QFETCH(int, index);
    QFETCH(bool, hintOn);
    const Controls c(*m_window);
    QVERIFY(c.complete());
    typeText(c.编辑框3, QStringLiteral("猫的名字"));

    for (int before : {0, 4}) {
        c.列表框->setCurrentRow(before);
        if (index >= 0) {
            const QRect item = c.列表框->visualItemRect(c.列表框->item(index));
            QTest::mouseClick(c.列表框->viewport(), Qt::LeftButton, {}, item.center());
        } else {
            // Ctrl+click on the selected item clears the selection.
            const QRect item = c.列表框->visualItemRect(c.列表框->item(before));
            QTest::mouseClick(c.列表框->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              item.center());
        }
        QCOMPARE(c.selectedMethod(), index);
        QCOMPARE(c.标签4->isVisible(), hintOn);
        QCOMPARE(c.编辑框3->isVisible(), hintOn);
        QCOMPARE(c.编辑框3->isEnabled(), hintOn);
        QCOMPARE(c.编辑框3->text(), QStringLiteral("猫的名字"));
    }
    c.列表框->setCurrentRow(2);
    QVERIFY(c.编辑框3->isVisible() && c.编辑框3->isEnabled());
    QCOMPARE(c.编辑框3->text(), QStringLiteral("猫的名字"));
}

void TestMainWindow::passwordBoxesMask()
{
    const Controls c(*m_window);
    QVERIFY(c.complete());
    typeText(c.编辑框1, QStringLiteral("a 密b"));
    typeText(c.编辑框2, QStringLiteral("xy"));
    typeText(c.编辑框3, QStringLiteral("hint 提示"));
    QCOMPARE(c.编辑框1->displayText(), QStringLiteral("****"));
    QCOMPARE(c.编辑框1->text(), QStringLiteral("a 密b"));
    QCOMPARE(c.编辑框2->displayText(), QStringLiteral("**"));
    QCOMPARE(c.编辑框3->displayText(), QStringLiteral("hint 提示"));
    QCOMPARE(c.编辑框1->echoMode(), QLineEdit::Password);
    QCOMPARE(c.编辑框3->echoMode(), QLineEdit::Normal);
}

// A click runs the command: with empty boxes the encrypt command asks for the password, and
// the decrypt command asks for confirmation (answered No here).
void TestMainWindow::linksActOnRelease()
{
    app::MainWindow& w = *m_window;
    QSignalSpy encrypt(&w, &app::MainWindow::encryptClicked);
    QSignalSpy decrypt(&w, &app::MainWindow::decryptClicked);
    const Controls c(w);
    QVERIFY(c.complete());
    for (app::LinkLabel* link : {c.超级链接框1, c.超级链接框2}) {
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(link->focusPolicy(), Qt::StrongFocus);
    }
    QTest::mousePress(c.超级链接框1, Qt::LeftButton);
    QCOMPARE(encrypt.size(), 0); // not on the press
    QTest::mouseRelease(c.超级链接框1, Qt::LeftButton);
    QCOMPARE(encrypt.size(), 1);
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.last().text, QStringLiteral("请将密码输入完整!"));
    QTest::mouseClick(c.超级链接框1, Qt::RightButton);
    QTest::mousePress(c.超级链接框1, Qt::LeftButton);
    QTest::mouseRelease(c.超级链接框1, Qt::LeftButton, {}, QPoint(-5, -5)); // dragged off it
    QCOMPARE(encrypt.size(), 1);

    m_host.answers = {app::Answer::No};
    QTest::mouseClick(c.超级链接框2, Qt::LeftButton);
    QCOMPARE(decrypt.size(), 1);
    QCOMPARE(encrypt.size(), 1);
    QCOMPARE(m_host.messages.size(), 2);
    QCOMPARE(m_host.messages.last().text,
             QStringLiteral("您确认要使用:MD5增强加密法来解密文件吗?"));
    QCOMPARE(m_host.unexpectedCalls, 0);
}

// A click hands the command what the controls hold at that moment and the window's dialog:
// the password and hint end up in the file, and the list's text in the question.
void TestMainWindow::linksHandOverTheControls()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    QVERIFY(test::writeFile(file, "content"));
    const Controls c(*m_window);
    QVERIFY(c.complete());
    c.列表框->setCurrentRow(2);
    typeText(c.编辑框1, QStringLiteral("密码 pw"));
    typeText(c.编辑框2, QStringLiteral("密码 pw"));
    typeText(c.编辑框3, QStringLiteral("提示 hint"));

    m_host.chosenFiles = {file};
    QTest::mouseClick(c.超级链接框1, Qt::LeftButton);
    QCOMPARE(m_host.fileDialogs,
             (QList<app::FileDialogOptions>{
                 {QStringLiteral("打开欲加密的文件:"), QStringLiteral("所有文件"), true}}));
    QCOMPARE(m_host.messages.size(), 1);
    QCOMPARE(m_host.messages.first().text, test::encryptSucceededText(2));
    const std::optional<format::EnhancedRecord> record = engine::readEnhancedRecordFile(file);
    QVERIFY(record);
    QCOMPARE(record->hint, QStringLiteral("提示 hint"));
    QVERIFY(crypto::verifyPasswordCheck(record->password_check, QStringLiteral("密码 pw")));

    m_host = {};
    m_host.answers = {app::Answer::Yes};
    m_host.chosenFiles = {file};
    m_host.typedTexts = {QStringLiteral("密码 pw")};
    QTest::mouseClick(c.超级链接框2, Qt::LeftButton);
    QCOMPARE(m_host.fileDialogs,
             (QList<app::FileDialogOptions>{
                 {QStringLiteral("打开欲解密的文件:"), QStringLiteral("所有文件"), true}}));
    QCOMPARE(m_host.messages.size(), 2);
    QCOMPARE(m_host.messages.first().text,
             QStringLiteral("您确认要使用:DES增强加密法来解密文件吗?"));
    QCOMPARE(m_host.prompts.size(), 1);
    QCOMPARE(m_host.prompts.first().prompt, QStringLiteral("请输入密码:\r\n\r\n提示 hint"));
    QCOMPARE(m_host.messages.last().text, QStringLiteral("该文件解密成功!"));
    QCOMPARE(test::readFile(file), QByteArray("content"));
    QCOMPARE(m_host.unexpectedCalls, 0);
}

void TestMainWindow::keyboardReachesEveryControl_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("order"); // after the method list, by Tab
    QTest::newRow("an enhanced method") << 4 << QStringList{"编辑框1",     "编辑框2",     "编辑框3",
                                                            "超级链接框1", "超级链接框2", "列表框"};
    // The hint box is hidden, and Tab passes it by.
    QTest::newRow("a standard method")
        << 1 << QStringList{"编辑框1", "编辑框2", "超级链接框1", "超级链接框2", "列表框"};
}

// Tab, typed in the window, goes the way the window reads, the two links included; Enter and
// Space run a link's command, and Shift+Tab goes back. The password box has the focus at start.
void TestMainWindow::keyboardReachesEveryControl()
{
    QFETCH(int, method);
    QFETCH(QStringList, order);
    app::MainWindow& w = *m_window;
    const Controls c(w);
    QVERIFY(c.complete());
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(QApplication::focusWidget(), c.编辑框1);
    c.列表框->setCurrentRow(method);
    c.列表框->setFocus();

    QStringList reached;
    for (qsizetype i = 0; i < order.size(); ++i) {
        test::pressKeyThroughWindow(&w, Qt::Key_Tab);
        reached << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                : QString());
    }
    QCOMPARE(reached, order);
    test::pressKeyThroughWindow(&w, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), c.超级链接框2);

    // Enter on the decrypt link asks its question (answered No), Space on the encrypt link asks
    // for the password that is missing; Enter on it again runs it again.
    m_host.answers = {app::Answer::No};
    test::pressKeyThroughWindow(&w, Qt::Key_Return);
    test::pressKeyThroughWindow(&w, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), c.超级链接框1);
    test::pressKeyThroughWindow(&w, Qt::Key_Space);
    test::pressKeyThroughWindow(&w, Qt::Key_Enter, Qt::KeypadModifier);
    QStringList messages;
    for (const test::ShownMessage& message : std::as_const(m_host.messages))
        messages << message.text;
    QCOMPARE(
        messages,
        (QStringList{QStringLiteral("您确认要使用:") + c.列表框->item(method)->text() +
                         QStringLiteral("来解密文件吗?"),
                     QStringLiteral("请将密码输入完整!"), QStringLiteral("请将密码输入完整!")}));
    QCOMPARE(m_host.unexpectedCalls, 0);
}

// A person sees where the focus is: a dotted frame around a link in its blue, and around the
// method list's current item in dark and light dots, which show on any selection.
void TestMainWindow::focusIsMarked()
{
    const Controls c(*m_window);
    QVERIFY(c.complete());
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The pixels on the edge of rect in image that pass isMark.
    auto markPixels = [](const QImage& image, const QRect& rect, auto isMark) {
        int count = 0;
        for (int x = rect.left(); x <= rect.right(); ++x) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const bool edge =
                    x == rect.left() || x == rect.right() || y == rect.top() || y == rect.bottom();
                count += edge && isMark(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return count;
    };
    auto isBlue = [](QRgb p) { return qBlue(p) >= 200 && qRed(p) <= 80 && qGreen(p) <= 80; };
    auto isWhite = [](QRgb p) { return qMin(qRed(p), qMin(qGreen(p), qBlue(p))) >= 235; };
    auto isDark = [](QRgb p) { return qMax(qRed(p), qMax(qGreen(p), qBlue(p))) <= 80; };

    // The text may touch the edge here and there; the frame runs all along it.
    for (app::LinkLabel* link : {c.超级链接框1, c.超级链接框2}) {
        c.编辑框1->setFocus();
        const int unfocused = markPixels(link->grab().toImage(), link->rect(), isBlue);
        link->setFocus(Qt::TabFocusReason);
        const int focused = markPixels(link->grab().toImage(), link->rect(), isBlue);
        QVERIFY2(focused >= unfocused + 30,
                 qPrintable(QStringLiteral("%1 -> %2").arg(unfocused).arg(focused)));
    }
    QWidget* items = c.列表框->viewport();
    const QRect current = c.列表框->visualItemRect(c.列表框->currentItem());
    for (const auto& isMark :
         {std::function<bool(QRgb)>(isWhite), std::function<bool(QRgb)>(isDark)}) {
        c.编辑框1->setFocus();
        const int unfocused = markPixels(items->grab().toImage(), current, isMark);
        c.列表框->setFocus(Qt::TabFocusReason);
        const int focused = markPixels(items->grab().toImage(), current, isMark);
        QVERIFY2(focused >= unfocused + 30,
                 qPrintable(QStringLiteral("%1 -> %2").arg(unfocused).arg(focused)));
    }
}

// A screen reader names each box by its own label and the list by its group's title, and finds
// the links as links whose press action runs their command.
void TestMainWindow::screenReaderNames()
{
    const Controls c(*m_window);
    QVERIFY(c.complete());
    const QList<std::pair<QWidget*, QString>> named{
        {c.编辑框1, QStringLiteral("请输入密码:")},
        {c.编辑框2, QStringLiteral("请再次输入密码:")},
        {c.编辑框3, QStringLiteral("请输入密码遗忘提示:")},
        {c.列表框, QStringLiteral("加密或解密的方式:")},
        {c.超级链接框1, QStringLiteral("加密文件")},
        {c.超级链接框2, QStringLiteral("解密文件")},
    };
    for (const auto& [widget, name] : named) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(accessible, qPrintable(widget->objectName()));
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }
    m_host.answers = {app::Answer::No};
    for (app::LinkLabel* link : {c.超级链接框1, c.超级链接框2}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(link);
        QCOMPARE(accessible->role(), QAccessible::Link);
        QVERIFY(accessible->state().focusable);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        actions->doAction(QAccessibleActionInterface::pressAction());
    }
    QCOMPARE(m_host.messages.size(), 2);
    QCOMPARE(m_host.messages.first().text, QStringLiteral("请将密码输入完整!"));
    QCOMPARE(m_host.messages.last().text,
             QStringLiteral("您确认要使用:MD5增强加密法来解密文件吗?"));
}

void TestMainWindow::realDialogsEncryptAndDecrypt_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("DES standard") << 0;
    QTest::newRow("RC4 enhanced") << 3;
    QTest::newRow("MD5 enhanced") << 4;
}

// The whole way a person goes, with the window's own Qt dialogs: type the password twice,
// click "加密文件", choose the file, read the message; then "解密文件", Yes, the file, the
// password, the message.
void TestMainWindow::realDialogsEncryptAndDecrypt()
{
    QFETCH(int, method);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("日记 diary.txt"));
    QVERIFY(test::writeFile(file, "dear diary"));
    app::MainWindow window; // with the real dialogs
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Controls c(window);
    QVERIFY(c.complete());
    c.列表框->setCurrentRow(method);
    typeText(c.编辑框1, QStringLiteral("密码 pw"));
    typeText(c.编辑框2, QStringLiteral("密码 pw"));
    typeText(c.编辑框3, QStringLiteral("提示"));

    // A person at the screen: answers each dialog by what it is, whenever one shows.
    QStringList messages;
    QTimer person;
    connect(&person, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            test::chooseInFileDialog(dialog, file);
        } else if (auto* prompt = qobject_cast<QInputDialog*>(modal)) {
            prompt->setTextValue(QStringLiteral("密码 pw"));
            prompt->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            const bool question = box->standardButtons() & QMessageBox::Yes;
            box->button(question ? QMessageBox::Yes : QMessageBox::Ok)->click();
        }
    });
    person.start(10);

    QTest::mouseClick(c.超级链接框1, Qt::LeftButton);
    QCOMPARE(messages, QStringList{test::encryptSucceededText(method)});
    QVERIFY(test::readFile(file) != QByteArray("dear diary"));

    QTest::mouseClick(c.超级链接框2, Qt::LeftButton);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(1), QStringLiteral("您确认要使用:") + c.列表框->item(method)->text() +
                                 QStringLiteral("来解密文件吗?"));
    QCOMPARE(messages.last(), QStringLiteral("该文件解密成功!"));
    QCOMPARE(test::readFile(file), QByteArray("dear diary"));
}

void TestMainWindow::cancelInTheProgressDialog_data()
{
    QTest::addColumn<QStringList>("files"); // big.bin is the one at work when cancelled
    QTest::addColumn<test::CancelBy>("how");
    QTest::addColumn<QString>("message"); // empty: none

    const QStringList one{"big.bin"};
    const QStringList three{"small 1.txt", "big.bin", "small 2.txt"};
    const QString summary =
        "已取消:1 个文件加密成功\nbig.bin 保持原样,未加密\n还有 1 个文件未开始\n" +
        test::encryptNotes(0).join(u'\n');
    QTest::newRow("one file, 取消 clicked") << one << test::CancelBy::Button << "";
    QTest::newRow("one file, Esc") << one << test::CancelBy::Escape << "";
    QTest::newRow("one file, the close button") << one << test::CancelBy::CloseButton << "";
    QTest::newRow("three files, 取消 clicked") << three << test::CancelBy::Button << summary;
    QTest::newRow("three files, Esc") << three << test::CancelBy::Escape << summary;
    QTest::newRow("three files, the close button")
        << three << test::CancelBy::CloseButton << summary;
}

// Cancelling as a person does, through the window system, with the window's own dialogs: the
// file at work stays as it was and no file after it is started; one file ends silently, several
// with what was done.
void TestMainWindow::cancelInTheProgressDialog()
{
    QFETCH(QStringList, files);
    QFETCH(test::CancelBy, how);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QList<QByteArray> contents;
    for (const QString& name : files) {
        contents.append(test::patternBytes(name == QLatin1String("big.bin") ? 8 << 20 : 1000,
                                           quint32(contents.size() + 1)));
        QVERIFY(test::writeFile(dir.filePath(name), contents.constLast()));
    }
    HeldWorkHost host(QStringLiteral("big.bin"));
    app::MainWindow window(&host);
    host.showOver(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const Controls c(window);
    QVERIFY(c.complete());
    c.列表框->setCurrentRow(0);
    typeText(c.编辑框1, QStringLiteral("pw"));
    typeText(c.编辑框2, QStringLiteral("pw"));
    QVERIFY(window.setChosenFiles(nativePaths(dir, files)));

    QStringList messages;
    bool progressShown = false;
    QTimer person;
    connect(&person, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The dialog may show while an earlier file is at work (its keys take a while on a
        // slow machine): the person waits for the big one.
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        if (progress && !progressShown && host.holding()) {
            progressShown = true;
            test::cancelThroughWindow(progress, progress->findChild<QPushButton*>(), how);
            host.release();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages << box->text();
            test::clickThroughWindow(box->button(QMessageBox::Ok));
        }
    });
    person.start(10);
    test::clickThroughWindow(c.超级链接框1);
    host.release(); // should the dialog not have shown

    QVERIFY(progressShown);
    QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{message});
    for (qsizetype i = 0; i < files.size(); ++i) {
        const bool done = files.at(i) == QLatin1String("small 1.txt");
        QCOMPARE(test::readFile(dir.filePath(files.at(i))) != contents.at(i), done);
    }
    QCOMPARE(test::folderEntries(dir.path()).size(), files.size()); // no temporary file left
    // Nothing was rewritten but the first file: the choice goes only once one was.
    QCOMPARE(window.chosenFiles().isEmpty(), files.size() > 1);
}

void TestMainWindow::dropsChooseFiles_data()
{
    QTest::addColumn<QStringList>("dragged"); // names in the test's folder, or a web address
    QTest::addColumn<QString>("text");        // the drag's text when it carries no paths
    QTest::addColumn<bool>("ontoPasswordBox");
    QTest::addColumn<QStringList>("chosen"); // empty: the previous choice stays
    QTest::addColumn<QString>("title");

    QTest::newRow("one file") << QStringList{"日记 diary.txt"} << "" << false
                              << QStringList{"日记 diary.txt"} << "Virellock - 日记 diary.txt";
    QTest::newRow("two files") << QStringList{"a.txt", "日记 diary.txt"} << "" << false
                               << QStringList{"a.txt", "日记 diary.txt"} << "Virellock - 2 个文件";
    QTest::newRow("a file, a folder and a missing file")
        << QStringList{"folder", "a.txt", "missing"} << "" << false << QStringList{"a.txt"}
        << "Virellock - a.txt";
    QTest::newRow("a folder") << QStringList{"folder"} << "" << false << QStringList()
                              << "Virellock - previous.txt";
    QTest::newRow("a missing file")
        << QStringList{"missing"} << "" << false << QStringList() << "Virellock - previous.txt";
    QTest::newRow("a web address") << QStringList{"https://example.org/a.txt"} << "" << false
                                   << QStringList() << "Virellock - previous.txt";
    QTest::newRow("two files onto the password box")
        << QStringList{"a.txt", "日记 diary.txt"} << "" << true
        << QStringList{"a.txt", "日记 diary.txt"} << "Virellock - 2 个文件";
    QTest::newRow("a folder onto the password box")
        << QStringList{"folder"} << "" << true << QStringList() << "Virellock - previous.txt";
    QTest::newRow("text onto the password box")
        << QStringList() << "typed" << true << QStringList() << "Virellock - previous.txt";
}

// Files dropped on the window become its choice, named in its title; what is not a file is left
// out, and a drop of nothing usable keeps the choice there was. The password box passes drops
// of paths on to the window, and takes text as ever.
void TestMainWindow::dropsChooseFiles()
{
    QFETCH(QStringList, dragged);
    QFETCH(QString, text);
    QFETCH(bool, ontoPasswordBox);
    QFETCH(QStringList, chosen);
    QFETCH(QString, title);
    QTemporaryDir dir;
    for (const char* name : {"a.txt", "日记 diary.txt", "previous.txt"})
        QVERIFY(test::writeFile(dir.filePath(QString::fromUtf8(name)), "content"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    app::MainWindow& w = *m_window;
    const Controls c(w);
    QVERIFY(c.complete());

    QMimeData previous;
    setDraggedPaths(previous, nativePaths(dir, {QStringLiteral("previous.txt")}));
    QVERIFY(dragAndDrop(&w, previous).dropAccepted);
    QCOMPARE(w.windowTitle(), QStringLiteral("Virellock - previous.txt"));

    QMimeData data;
    QStringList paths;
    for (const QString& name : dragged)
        paths << (name.startsWith(QLatin1String("http"))
                      ? name
                      : QDir::toNativeSeparators(dir.filePath(name)));
    if (!paths.isEmpty())
        setDraggedPaths(data, paths);
    else
        data.setText(text);
    const DropAnswer answer =
        dragAndDrop(ontoPasswordBox ? static_cast<QWidget*>(c.编辑框1) : &w, data);
    const bool usable = !chosen.isEmpty();
    QCOMPARE(answer.enterAccepted, usable || !text.isEmpty());
    QCOMPARE(answer.dropAccepted, usable || !text.isEmpty());
    if (usable) // the files stay where they are: never a move
        QCOMPARE(answer.dropAction, Qt::CopyAction);
    QCOMPARE(w.chosenFiles(),
             nativePaths(dir, usable ? chosen : QStringList{QStringLiteral("previous.txt")}));
    QCOMPARE(w.windowTitle(), title);
    QCOMPARE(c.编辑框1->text(), text);
}

void TestMainWindow::argumentsChooseFiles_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name; %DIR% the folder
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << QStringList() << QStringList() << "Virellock";
    QTest::newRow("one file, by a relative path")
        << QStringList{"a.txt"} << QStringList{"a.txt"} << "Virellock - a.txt";
    QTest::newRow("files, a folder and a missing name")
        << QStringList{"a.txt", "-dash 名字.txt", "folder", "missing", "%DIR%/日记 diary.txt"}
        << QStringList{"a.txt", "-dash 名字.txt", "日记 diary.txt"} << "Virellock - 3 个文件";
    QTest::newRow("after the separator, files named like Qt's options")
        << QStringList{"--", "-platformpluginpath", "-style", "--"}
        << QStringList{"-platformpluginpath", "-style", "--"} << "Virellock - 3 个文件";
    QTest::newRow("a file and a hard link to it") << QStringList{"a.txt", "--", "hard link to a"}
                                                  << QStringList{"a.txt"} << "Virellock - a.txt";
#ifndef Q_OS_WIN
    QTest::newRow("a file and a symbolic link to it")
        << QStringList{"--", "symbolic link to a", "a.txt", "%DIR%/a.txt"}
        << QStringList{"symbolic link to a"} << "Virellock - symbolic link to a";
#endif
}

// The files named on the command line, as the file managers' entries start the program, are
// the window's choice from the start; a file named twice, through a link too, is chosen once.
void TestMainWindow::argumentsChooseFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, chosen);
    QFETCH(QString, title);
    QTemporaryDir dir;
    for (const char* name :
         {"a.txt", "-dash 名字.txt", "日记 diary.txt", "-platformpluginpath", "-style", "--"})
        QVERIFY(test::writeFile(dir.filePath(QString::fromUtf8(name)), "content"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(test::makeHardLink(dir.filePath(QStringLiteral("a.txt")),
                               dir.filePath(QStringLiteral("hard link to a"))));
#ifndef Q_OS_WIN
    QVERIFY(
        QFile::link(QStringLiteral("a.txt"), dir.filePath(QStringLiteral("symbolic link to a"))));
#endif
    QStringList texts{QCoreApplication::applicationFilePath()};
    for (const QString& argument : arguments)
        texts << QString(argument).replace(QStringLiteral("%DIR%"), dir.path());
    QList<QByteArray> bytes;
    for (const QString& text : texts)
        bytes << QFile::encodeName(text);
    test::CommandLine commandLine(bytes);
#ifdef Q_OS_WIN
    // argv holds what the ANSI code page can hold; Windows keeps the whole texts beside it.
    const app::ProgramArguments programArguments(commandLine.argc(), commandLine.argv(), texts);
#else
    const app::ProgramArguments programArguments(commandLine.argc(), commandLine.argv());
#endif

    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    app::MainWindow window(&m_host);
    app::chooseArgumentFiles(window, programArguments);
    QVERIFY(QDir::setCurrent(current));
    QCOMPARE(window.chosenFiles(), nativePaths(dir, chosen));
    QCOMPARE(window.windowTitle(), title);
}

void TestMainWindow::qtTakesNoFileAfterTheSeparator_data()
{
    QTest::addColumn<QStringList>("arguments"); // %DEEP% a folder deeper than 260 characters
    QTest::addColumn<QStringList>("chosen");    // below the test's folder
    QTest::newRow("files named like Qt's options")
        << QStringList{"--", "-platform", "a.txt", "-style", "-reverse", "-platformpluginpath", "."}
        << QStringList{"-platform", "a.txt", "-style", "-reverse", "-platformpluginpath"};
    QTest::newRow("Qt's options before the separator, a file named like one after it")
        << QStringList{"-reverse", "--", "-reverse"} << QStringList{"-reverse"};
    QTest::newRow("a file named --") << QStringList{"--", "--"} << QStringList{"--"};
    QTest::newRow("Chinese, in a folder deeper than 260 characters")
        << QStringList{"--", "%DEEP%/日记 diary.txt"} << QStringList{"%DEEP%/日记 diary.txt"};
}

// Started for real, Qt reads its options only before "--": every argument after it is a file,
// even one that Qt would take for its own (-platform a.txt would end the program).
void TestMainWindow::qtTakesNoFileAfterTheSeparator()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, chosen);
    QTemporaryDir dir;
    QString deep = QStringLiteral("深");
    while (dir.filePath(deep).size() <= 260)
        deep += QStringLiteral("/子目录 0123456789");
    QVERIFY(QDir(dir.path()).mkpath(deep));
    arguments.replaceInStrings(QStringLiteral("%DEEP%"), deep);
    chosen.replaceInStrings(QStringLiteral("%DEEP%"), deep);
    for (const QString& name : chosen)
        QVERIFY(test::writeFile(dir.filePath(name), "content"));

    QProcess probe;
    probe.setWorkingDirectory(dir.path());
    probe.start(QStringLiteral(VIRELLOCK_CHOSEN_FILES_PROBE), arguments);
    QVERIFY(probe.waitForFinished());
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QStringList files = QString::fromUtf8(probe.readAllStandardOutput()).split(QChar(0));
    QCOMPARE(files.takeLast(), QString());
    QCOMPARE(files, nativePaths(dir, chosen));
}

void TestMainWindow::commandsWorkOnTheChosenFiles_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message"); // the last one
    QTest::addColumn<int>("changed");     // how many of the files were rewritten
    QTest::addColumn<bool>("kept");       // the choice stays for the next click

    QTest::newRow("passwords differ") << "passwords differ"
                                      << "两次密码不一致,请重新输入!" << 0 << true;
    QTest::newRow("No to the question") << "No"
                                        << "您确认要使用:MD5增强加密法来解密文件吗?" << 0 << true;
    QTest::newRow("encrypted") << "encrypt" << test::allEncryptedText(2, 4) << 2 << false;
    QTest::newRow("encrypted, the second read-only")
        << "encrypt, one read-only"
        << "1 个文件加密成功,1 个文件加密失败:\n" + test::encryptNotes(4).join(u'\n') +
               "\n\n对该文件加密失败!\nb.txt: 该文件是只读的"
        << 1 << false;
    QTest::newRow("password prompt cancelled")
        << "prompt cancelled"
        << "您确认要使用:DES标准加密法来解密文件吗?" << 0 << true;
    QTest::newRow("cancelled in the progress dialog") << "cancel progress"
                                                      << "" << 0 << true;
    // Refused as they were, as with the wrong method: another method may be tried on them.
    QTest::newRow("decrypting files that are not ours")
        << "decrypt"
        << "0 个文件解密成功,2 个文件解密失败:\n\n该文件不是由此软件加密而成的!\n"
           "a.txt: 该文件只有 7 字节, 比此软件加密后的任何文件都短\n"
           "b.txt: 该文件只有 7 字节, 比此软件加密后的任何文件都短"
        << 0 << true;
}

// A click works on the chosen files instead of asking in its dialog, after its checks and
// question as ever. The choice goes once the command has rewritten any of them; a command that
// changed none (a failed check, No, a cancel, every file refused) keeps it, to be clicked again.
void TestMainWindow::commandsWorkOnTheChosenFiles()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    QFETCH(int, changed);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QStringList files = nativePaths(dir, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    for (const QString& file : files)
        QVERIFY(test::writeFile(file, "content"));
    if (what == QLatin1String("encrypt, one read-only"))
        test::makeReadOnly(files.at(1));
    app::MainWindow& w = *m_window;
    const Controls c(w);
    QVERIFY(c.complete());
    QVERIFY(w.setChosenFiles(files));
    QCOMPARE(w.windowTitle(), QStringLiteral("Virellock - 2 个文件"));

    typeText(c.编辑框1, QStringLiteral("pw"));
    typeText(c.编辑框2, what == QLatin1String("passwords differ") ? QStringLiteral("px")
                                                                  : QStringLiteral("pw"));
    if (what == QLatin1String("cancel progress"))
        m_host.cancelAt = 0.0;
    if (what == QLatin1String("prompt cancelled")) {
        c.列表框->setCurrentRow(0);
        m_host.typedTexts = {std::nullopt};
    }
    const bool decrypting = what == QLatin1String("No") || what == QLatin1String("decrypt") ||
                            what == QLatin1String("prompt cancelled");
    m_host.answers = {what == QLatin1String("No") ? app::Answer::No : app::Answer::Yes};
    QTest::mouseClick(decrypting ? c.超级链接框2 : c.超级链接框1, Qt::LeftButton);

    QVERIFY(m_host.fileDialogs.isEmpty());
    QCOMPARE(m_host.unexpectedCalls, 0);
    QCOMPARE(m_host.messages.isEmpty() ? QString() : m_host.messages.last().text, message);
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(test::readFile(files.at(i)) != QByteArray("content"), i < changed);
    QCOMPARE(w.chosenFiles(), kept ? files : QStringList());
    QCOMPARE(w.windowTitle(),
             kept ? QStringLiteral("Virellock - 2 个文件") : QStringLiteral("Virellock"));
}

void TestMainWindow::exitEndsWithStatusZero_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("menu item") << true;
    QTest::newRow("frame closed") << false;
}

void TestMainWindow::exitEndsWithStatusZero()
{
    QFETCH(bool, fromMenu);
    app::MainWindow* w = m_window.get();
    QAction* exit = Controls(*w).退出;
    QVERIFY(exit);
    QTimer::singleShot(0, w, [w, exit, fromMenu] {
        if (fromMenu)
            exit->trigger();
        else
            w->close();
    });
    // Stops the loop should neither way end it, so the test fails instead of hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
