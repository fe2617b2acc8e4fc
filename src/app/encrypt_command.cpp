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
    const engine::Method method = *engine::methodFromIndex(inputs.methodIndex);
    const engine::PasswordProblem problem =
        engine::checkPasswords(inputs.password.view(), inputs.confirmation.view());
    if (problem != engine::PasswordProblem::None) {
        showError(host, engine::problemText(problem));
        return {};
    }
    // The password is known and the run's scrypt salt does not depend on the files: its master
    // key is derived on a worker while the user chooses the files. A cancelled dialog drops it,
    // and the worker wipes it when it is done.
    engine::KeyPreparation preparation(inputs.password.view());
    const std::optional<QStringList> files = takeFiles(host, inputs.files, inputs.fileDialog);
    if (!files)
        return {};

    QList<engine::FileResult> results = runBehindProgress(
        host, QStringLiteral("加密文件"), *files, [&](const engine::ProgressReport& report) {
            return engine::encryptFiles(*files, method, preparation.keys(), inputs.hint, options,
                                        report);
        });
    // The message does not say why encrypting failed, beyond what the person can act on; the log
    // does.
    return reportRun(host, direction, method, *files, std::move(results));
}

} // namespace virellock::app
