#include "input_checks.h"

#include "messages.h"
#include "methods.h"

#include <algorithm>

namespace virellock::engine {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == QChar(0x3000);
}

} // namespace

bool IsAllSpaces(QStringView text)
{
    return std::all_of(text.begin(), text.end(), isBlank);
}

MethodProblem checkMethod(Direction direction, int methodIndex)
{
    const std::optional<Method> method = methodFromIndex(methodIndex);
    if (!method) {
        // The window's list never gives another index; the file job refuses one it cannot read.
        const bool chosen = direction == Direction::Encrypt && methodIndex != -1;
        return chosen ? MethodProblem::None : MethodProblem::NotChosen;
    }
    // DES and RC4 come from OpenSSL's legacy provider, which a system may lack: checked before
    // any file is read, so that a genuine file is never called foreign for it.
    const std::optional<format::CipherAlgorithm> cipher = cipherOf(*method);
    if (cipher && !format::cipherBackendAvailable().works(*cipher))
        return MethodProblem::CipherMissing;
    return MethodProblem::None;
}

PasswordProblem checkPasswords(QStringView password, QStringView confirmation)
{
    if (IsAllSpaces(password) || IsAllSpaces(confirmation))
        return PasswordProblem::Blank;
    if (password != confirmation)
        return PasswordProblem::TypingsDiffer;
    return PasswordProblem::None;
}

QString problemText(MethodProblem problem, Direction direction)
{
    switch (problem) {
    case MethodProblem::None:
        break;
    case MethodProblem::NotChosen:
        return direction == Direction::Encrypt ? messages::chooseEncryptMethod()
                                               : messages::chooseDecryptMethod();
    case MethodProblem::CipherMissing:
        return messages::cipherUnavailable(format::cipherBackendAvailable());
    }
    return {};
}

QString problemText(PasswordProblem problem)
{
    switch (problem) {
    case PasswordProblem::None:
        break;
    case PasswordProblem::Blank:
        return messages::enterPasswordInFull();
    case PasswordProblem::TypingsDiffer:
        return messages::passwordsDiffer();
    }
    return {};
}

} // namespace virellock::engine
