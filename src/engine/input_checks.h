#pragma once

// What both front ends check before any file is touched, each check a verdict of its own and
// the text the person is shown for it.

#include "direction.h"

#include <QString>
#include <QStringView>

namespace virellock::engine {

// Whether the text is nothing but blanks (or empty): ASCII spaces, tabs and the ideographic
// space U+3000 that a Chinese input method types. It copies nothing, so it suits a password.
bool IsAllSpaces(QStringView text);

enum class MethodProblem
{
    None,
    NotChosen,     // no method, or an index no method has
    CipherMissing, // the method's cipher does not run here (cipher_backend.h)
};

// The method of that index in the method list: encrypting takes -1 alone for none chosen, as
// the list gives it.
[[nodiscard]] MethodProblem checkMethod(Direction direction, int methodIndex);

enum class PasswordProblem
{
    None,
    // Either typing is empty or blanks alone: blanks do not make a password, though a password
    // keeps the blanks it has.
    Blank,
    TypingsDiffer,
};

[[nodiscard]] PasswordProblem checkPasswords(QStringView password, QStringView confirmation);

// The error message for a problem; empty for None.
[[nodiscard]] QString problemText(MethodProblem problem, Direction direction);
[[nodiscard]] QString problemText(PasswordProblem problem);

} // namespace virellock::engine
