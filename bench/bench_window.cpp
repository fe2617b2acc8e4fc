// Encrypts and decrypts files through the program's window as a person uses it: the method
// chosen in its list, the passwords typed in its boxes, its links clicked, and its own
// open-file dialog, prompt, progress dialog and message boxes on the same threads; only the
// person is left out, and timers answer the dialogs.
// Prints the seconds a person waits, each step started with the disk idle (sync):
// encrypting from confirming the file in the open-file dialog, decrypting from confirming the
// password in the prompt; each until the closing message box is shown.
//
//   QT_QPA_PLATFORM=offscreen bench_window [--person SECONDS] METHOD FILE...
//
// --person: how long the person takes in the open-file dialog and at the prompt (default 0).
// With 0 the files are dropped on the window, so no dialog hides the
// key derivation, and the password is typed at once, so nothing restores while it is typed.
// Prints: encrypt-seconds decrypt-seconds encrypt-scrypt-calls decrypt-scrypt-calls peak-MiB

#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "app/main_window.h"
#include "app/qt_host_services.h"
#include "crypto/key_derivation.h"
#include "crypto/large_allocations.h"
#include "process_figures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

using namespace virellock;

namespace {

const QString kPassword = QStringLiteral("benchmark password");

// Runs act on the modal dialog that is shown delayMs from now: the timer fires inside the
// dialog's own event loop, after it was shown.
template <typename Dialog> void answerDialog(int delayMs, std::function<void(Dialog*)> act)
{
    QTimer::singleShot(delayMs, qApp, [act] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget()))
            act(dialog);
    });
}

// The window's own host, its dialogs answered by timers as a person would.
class PersonHost final : public app::HostServices
{
public:
    PersonHost(int personMs, QStringList files) : m_personMs(personMs), m_files(std::move(files)) {}
    void setWindow(QWidget* window) { m_qt = std::make_unique<app::QtHostServices>(window); }

    app::Answer ShowMessageBox(const QString& text, app::MessageStyle style,
                               const QString& title) override
    {
        if (style == app::MessageStyle::Question) {
            answerDialog<QMessageBox>(
                0, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        } else {
            lastMessage = text;
            lastStyle = style;
            answerDialog<QMessageBox>(0, [this](QMessageBox* box) {
                messageAfter = double(clock.nsecsElapsed()) / 1e9;
                box->accept();
            });
        }
        return m_qt->ShowMessageBox(text, style, title);
    }
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& initialText, app::InputMode mode) override
    {
        answerDialog<QInputDialog>(m_personMs, [this](QInputDialog* dialog) {
            dialog->setTextValue(kPassword);
            clock.restart();
            dialog->accept();
        });
        return m_qt->InputBox(prompt, title, initialText, mode);
    }
    std::optional<QStringList> ChooseFiles(const app::FileDialogOptions& options) override
    {
        answerDialog<QFileDialog>(m_personMs, [this](QFileDialog* dialog) {
            // Typed into the name box as a person picking several files would.
            QStringList quoted;
            for (const QString& file : m_files)
                quoted << QLatin1Char('"') + file + QLatin1Char('"');
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(m_files.size() == 1 ? m_files.first() : quoted.join(QLatin1Char(' ')));
            clock.restart();
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog's own is protected
        });
        return m_qt->ChooseFiles(options);
    }
    void RunWithProgress(const QString& title,
                         const std::function<void(const engine::ProgressReport&)>& work) override
    {
        m_qt->RunWithProgress(title, work);
    }

    QElapsedTimer clock;
    QString lastMessage;
    app::MessageStyle lastStyle = app::MessageStyle::Error;
    double messageAfter = 0;

private:
    std::unique_ptr<app::QtHostServices> m_qt;
    int m_personMs;
    QStringList m_files;
};

} // namespace

int main(int argc, char* argv[])
{
    // As the window's program does.
    crypto::useHugePagesForLargeAllocations();
    QApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    double personSeconds = 0;
    if (arguments.value(0) == QLatin1String("--person")) {
        personSeconds = arguments.value(1).toDouble();
        arguments = arguments.mid(2);
    }
    bool methodOk = false;
    const int method = arguments.value(0).toInt(&methodOk);
    if (!methodOk || arguments.size() < 2 || personSeconds < 0) {
        std::fprintf(stderr, "usage: bench_window [--person SECONDS] METHOD FILE...\n");
        return 2;
    }
    QStringList files;
    for (const QString& file : arguments.mid(1))
        files << QFileInfo(file).absoluteFilePath();
    const int personMs = int(personSeconds * 1000);
    PersonHost host(personMs, files);
    app::MainWindow window(&host);
    host.setWindow(&window);
    window.show();
    window.OnMainWindowCreated();
    window.findChild<QListWidget*>(QStringLiteral("列表框"))->setCurrentRow(method);
    for (const char* box : {"编辑框1", "编辑框2"})
        window.findChild<QLineEdit*>(QString::fromUtf8(box))->setText(kPassword);
    // Without a person the files are dropped on the window before each click.
    const auto chooseFiles = [&] {
        if (personMs == 0)
            window.setChosenFiles(files);
    };
    // The closing message says so: an information box, not an error.
    const auto succeeded = [&](const char* what) {
        if (host.lastStyle != app::MessageStyle::Information) {
            std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(host.lastMessage));
            return false;
        }
        return true;
    };

    const quint64 scryptBefore = crypto::scryptCallCount();
    chooseFiles();
    bench::settleDisk();
    host.clock.start();
    window.OnEncryptClicked();
    const double encryptSeconds = host.messageAfter;
    const quint64 encryptScrypt = crypto::scryptCallCount() - scryptBefore;
    if (!succeeded("encrypting"))
        return 1;

    host.lastStyle = app::MessageStyle::Error;
    chooseFiles();
    bench::settleDisk();
    window.OnDecryptClicked();
    const double decryptSeconds = host.messageAfter;
    if (!succeeded("decrypting"))
        return 1;
    std::printf(
        "%.3f %.3f %llu %llu %.0f\n", encryptSeconds, decryptSeconds,
        static_cast<unsigned long long>(encryptScrypt),
        static_cast<unsigned long long>(crypto::scryptCallCount() - scryptBefore - encryptScrypt),
        bench::peakMemoryMiB());
    return 0;
}
