#pragma once

// The method list's texts and what the encrypt command says of a method, as a person reads
// them.

#include <QString>
#include <QStringList>

namespace virellock::test {

// The method list's text for an index; empty for none.
inline QString methodListText(int index)
{
    static const QStringList texts = {"DES标准加密法", "RC4标准加密法", "DES增强加密法",
                                      "RC4增强加密法", "MD5增强加密法"};
    return texts.value(index);
}

// What is said beneath the encrypt command's success, and on the command line before its
// summary: the method the file needs, which it does not record, and for the MD5 method that it
// only compresses.
inline QStringList encryptNotes(int method)
{
    QStringList lines{QStringLiteral("加密方式: ") + methodListText(method) +
                      QStringLiteral(", 解密时请选择同一方式")};
    if (method == 4)
        lines.append(QStringLiteral("注意: MD5增强加密法只压缩文件, 并不加密, 任何人不用密码都能"
                                    "读出它的内容; 若要保密, 请选择 DES 或 RC4 的加密法"));
    return lines;
}

// The encrypt command's success message, the notes beneath it.
inline QString encryptSucceededText(int method)
{
    return QStringList(QStringList{QStringLiteral("对该文件加密成功,请牢记你的密码!")} +
                       encryptNotes(method))
        .join(u'\n');
}

// The closing message when every one of several files was encrypted: their count, the notes
// beneath it.
inline QString allEncryptedText(int files, int method)
{
    return QStringList(QStringList{QStringLiteral("%1 个文件加密成功,请牢记你的密码!").arg(files)} +
                       encryptNotes(method))
        .join(u'\n');
}

} // namespace virellock::test
