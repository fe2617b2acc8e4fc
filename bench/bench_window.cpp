// Encrypts and decrypts a batch of files through the window's commands, as a person runs them:
// the same commands, the same progress dialog on the same threads, the same message at the end;
// only the person is left out, so the questions, the prompt and the message box are answered at
// once. Prints the seconds a person waits: encrypting from the click on the link with both
// passwords typed (the files are given, so no dialog hides the key derivation), decrypting from
// the password's confirmation in the prompt; each until the closing message.
//
//   QT_QPA_PLATFORM=offscreen bench_window METHOD FILE...

#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "app/qt_host_services.h"
#include "crypto/key_derivation.h"
#include "crypto/large_allocations.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>

using namespace virellock;

namespace {

const QString kPassword = QStringLiteral("benchmark password");

// Dialogs answered as a person would, at once; the work runs behind the real progress dialog.
class AnsweringHost final : public app::HostServices
{
public:
    explicit AnsweringHost(QWidget* window) : m_qt(window) {}

    app::Answer ShowMessageBox(const QString& text, app::MessageStyle style,
                               const QString&) override
    {
        if (style == app::MessageStyle::Question)
            return app::Answer::Yes;
        lastMessage = text;
        messageAfter = double(clock.nsecsElapsed()) / 1e9;
        return app::Answer::Ok;
    }
    std::optional<QString> InputBox(const QString&, const QString&, const QString&,
                                    app::InputMode) override
    {
        clock.restart();
        return kPassword;
    }
    std::optional<QStringList> ChooseFiles(const app::FileDialogOptions&) override
    {
        return std::nullopt;
    }
    void RunWithProgress(const QString& title,
                         const std::function<void(const engine::ProgressReport&)>& work) override
    {
        m_qt.RunWithProgress(title, work);
    }

    QElapsedTimer clock;
    QString lastMessage;
    double messageAfter = 0;

private:
    app::QtHostServices m_qt;
};

} // namespace

int main(int argc, char* argv[])
{
    // As the window's program does.
    crypto::useHugePagesForLargeAllocations();
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    bool methodOk = false;
    const int method = arguments.value(0).toInt(&methodOk);
    if (!methodOk || arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_window METHOD FILE...\n");
        return 2;
    }
    const QStringList files = arguments.mid(1);
    QWidget window;
    window.show();
    AnsweringHost host(&window);

    app::EncryptInputs encrypt;
    encrypt.methodIndex = method;
    encrypt.password = kPassword;
    encrypt.confirmation = kPassword;
    encrypt.files = files;
    const quint64 scryptBefore = crypto::scryptCallCount();
    host.clock.start();
    const app::CommandResult encrypted = app::runEncryptCommand(encrypt, host);
    const double encryptSeconds = host.messageAfter;
    const quint64 encryptScrypt = crypto::scryptCallCount() - scryptBefore;
    if (encrypted.outcome != app::CommandOutcome::Succeeded) {
        std::fprintf(stderr, "encrypting failed: %s\n", qPrintable(host.lastMessage));
        return 1;
    }

    app::DecryptInputs decrypt;
    decrypt.methodIndex = method;
    decrypt.files = files;
    const app::CommandResult decrypted = app::runDecryptCommand(decrypt, host);
    const double decryptSeconds = host.messageAfter;
    if (decrypted.outcome != app::CommandOutcome::Succeeded) {
        std::fprintf(stderr, "decrypting failed: %s\n", qPrintable(host.lastMessage));
        return 1;
    }
    std::printf(
        "%.3f %.3f %llu %llu\n", encryptSeconds, decryptSeconds,
        static_cast<unsigned long long>(encryptScrypt),
        static_cast<unsigned long long>(crypto::scryptCallCount() - scryptBefore - encryptScrypt));
    return 0;
}
