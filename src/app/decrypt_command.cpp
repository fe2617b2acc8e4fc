#include "decrypt_command.h"

#include "command_support.h"
#include "crypto/key_derivation.h"
#include "crypto/large_allocations.h"
#include "crypto/secure_wipe.h"

namespace virellock::app {

namespace {

// The progress dialog's title: the name of the link that started the command.
const QString kTitle = QStringLiteral("解密文件");

// The password typed at the prompt, held to be wiped when the command is done with it;
// nothing when the prompt is cancelled.
std::optional<crypto::SecretString> askPassword(HostServices& host, const QString& prompt,
                                                InputMode mode)
{
    std::optional<QString> typed =
        host.InputBox(prompt, engine::messages::decryptPromptTitle(), QString(), mode);
    if (!typed)
        return std::nullopt;
    return crypto::SecretString(std::move(*typed));
}

} // namespace

CommandResult runDecryptCommand(const DecryptInputs& inputs, HostServices& host,
                                const engine::JobOptions& options)
{
    const engine::Direction direction = engine::Direction::Decrypt;
    if (!methodReady(host, direction, inputs.methodIndex))
        return {};
    const engine::Method method = *engine::methodFromIndex(inputs.methodIndex);
    const QString question = engine::messages::confirmDecrypt(inputs.methodText);
    if (host.ShowMessageBox(question, MessageStyle::Question, engine::messages::questionTitle()) !=
        Answer::Yes)
        return {};
    const std::optional<QStringList> files = takeFiles(host, inputs.files, inputs.fileDialog);
    if (!files)
        return {};

    // The enhanced methods prompt once, with the hint of the first file that holds a record;
    // with none, no file is ours and there is nothing to prompt for.
    engine::HintRecord hint;
    if (engine::isEnhanced(method)) {
        hint = engine::findHintRecord(*files);
        if (!hint.record)
            return reportRun(host, direction, method, *files, hint.filesBefore);
    }
    // The MD5 method's payload needs no key: its restore starts now and goes on while the person
    // types; a cancelled prompt discards it.
    std::optional<engine::EarlyRestore> early;
    if (method == engine::Method::Md5Enhanced && hint.record)
        early.emplace(files->at(hint.fileIndex), *hint.record, options);
    // The derivation's memory is made ready meanwhile, so that the check after the password
    // does not wait for its pages.
    const crypto::LargeAllocationReserve derivationMemory(crypto::kScryptMemoryBytes);
    const std::optional<crypto::SecretString> password =
        hint.record ? askPassword(host, engine::messages::hintPrompt(hint.record->hint),
                                  InputMode::Password)
                    : askPassword(host, engine::messages::standardPrompt(), InputMode::Plain);
    if (!password)
        return {CommandOutcome::Cancelled, {}};

    // Each file's password check runs on the work's threads, never on the GUI thread; the
    // masters the run derives are kept for its later files and wiped when it ends.
    crypto::MasterKeys keys(password->view());
    QList<engine::FileResult> results =
        runBehindProgress(host, kTitle, *files, [&](const engine::ProgressReport& report) {
            return engine::decryptFiles(*files, method, keys, hint, options, report,
                                        early ? &*early : nullptr);
        });
    return reportRun(host, direction, method, *files, std::move(results));
}

} // namespace virellock::app
