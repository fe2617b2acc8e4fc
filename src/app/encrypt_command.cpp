#include "encrypt_command.h"

#include "command_support.h"
#include "engine/prepared_keys.h"

namespace virellock::app {

CommandResult runEncryptCommand(const EncryptInputs& inputs, HostServices& host,
                                const engine::JobOptions& options)
{
    const engine::Direction direction = engine::Direction::Encrypt;
    if (!methodReady(host, direction, inputs.methodIndex))
        return {};
    const engine::PasswordProblem problem =
        engine::checkPasswords(inputs.password.view(), inputs.confirmation.view());
    if (problem != engine::PasswordProblem::None) {
        showError(host, engine::problemText(problem));
        return {};
    }
    // The method and the password are known and the salts do not depend on the file: the first
    // file's keys are derived on a worker while the user chooses the files. A cancelled dialog
    // drops them, and the worker wipes them when it is done.
    const std::optional<engine::Method> method = engine::methodFromIndex(inputs.methodIndex);
    std::optional<engine::KeyPreparation> preparation;
    if (method)
        preparation.emplace(*method, inputs.password.view());
    const std::optional<QStringList> files = takeFiles(host, inputs.files, inputs.fileDialog);
    if (!files)
        return {};

    QList<engine::FileResult> results = runBehindProgress(
        host, QStringLiteral("加密文件"), *files, [&](const engine::ProgressReport& report) {
            return engine::encryptFiles(*files, engine::Method(inputs.methodIndex),
                                        inputs.password.text(), inputs.hint, options, report,
                                        preparation ? &*preparation : nullptr);
        });
    // The message does not say why encrypting failed; the log does.
    return reportRun(host, direction, *files, std::move(results));
}

} // namespace virellock::app
