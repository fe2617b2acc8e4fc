#pragma once

#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "method_texts.h"

#include <QStringList>

namespace virellock::test {

// The commands' inputs as the main window hands them over, for a method index and the texts
// typed into its boxes.
inline const app::FileDialogOptions kEncryptDialog{QStringLiteral("打开欲加密的文件:"),
                                                   QStringLiteral("所有文件"), true};
inline const app::FileDialogOptions kDecryptDialog{QStringLiteral("打开欲解密的文件:"),
                                                   QStringLiteral("所有文件"), true};

// The password typed the same into both boxes; files given, or none to choose in the dialog.
inline app::EncryptInputs encryptInputs(int method, const QString& password,
                                        const QString& hint = QString(),
                                        const QStringList& files = {})
{
    return {method, password, password, hint, kEncryptDialog, files};
}

inline app::DecryptInputs decryptInputs(int method, const QStringList& files = {})
{
    return {method, methodListText(method), kDecryptDialog, files};
}

} // namespace virellock::test
