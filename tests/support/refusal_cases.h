#pragma once

// One table of what decrypting says of a file: every method a file was made with against every
// method chosen to read it, with the right password; a wrong password for each method; a file
// with a damaged part, one cut short, two of other programs and an empty one for each method;
// and enhanced files read with the wrong password by a method of the other kind. Each row gives
// the message's main text, which is the one the program has always shown, and the lines beneath
// it. The window's commands and virellock-cli run through the same rows; every refused file
// must be left exactly as it was.

#include "engine/encrypted_file.h"
#include "engine/methods.h"
#include "support/file_helpers.h"
#include "support/method_texts.h"
#include "support/test_bytes.h"

#include <QDir>
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QTest>

#include <array>

namespace virellock::test::refusal {

inline const QString kPassword = QStringLiteral("正确的 password");
// Differs from it in one letter's case.
inline const QString kWrongPassword = QStringLiteral("正确的 Password");

inline const QString kSucceeded = QStringLiteral("该文件解密成功!");
inline const QString kNotOurs = QStringLiteral("该文件不是由此软件加密而成的!");
inline const QString kWrongPasswordText = QStringLiteral("密码错误,无法解密码!");

// What each method encrypts: four full chunks of random bytes and a part of one, which is
// more than one zstd frame too. Random bytes do not compress, so the frames are stored as they
// are and the offsets below do not depend on the zstd release.
inline QByteArray plainContent()
{
    return patternBytes((qsizetype(4) << 20) + 300 * 1024, 28);
}

// Encrypted with an empty hint, an enhanced file's payload starts at 8 + 64 + 8 + 8 = 88.
inline constexpr qsizetype kPayloadStart = 88;
// A full chunk sealed.
inline constexpr qsizetype kSealedChunk = (1 << 20) + 32;

enum class Change
{
    None,
    DamagedLaterPart, // one bit flipped in the second chunk, or in the second zstd frame
    CutShort,         // the last 1000 bytes gone
    ForeignText,      // text of another program
    ForeignRandom,    // random bytes of another program (say, its compressed data)
    Empty,
};

struct Case
{
    QString name;
    int madeBy = 0; // the method the file was encrypted with, before the change
    int openedWith = 0;
    Change change = Change::None;
    bool rightPassword = true;
    bool prompted = true; // whether the password is asked for
    QString text;         // the message's main text
    QStringList beneath;  // the lines beneath it
};

inline QString needs(int method)
{
    return QStringLiteral("该文件是用 ") + methodListText(method) +
           QStringLiteral(" 加密的, 请选择它再解密");
}

inline const QString kEnhancedFile = QStringLiteral("这是增强加密法的文件");
inline const QString kNotEnhanced = QStringLiteral(
    "它不是增强加密法的文件; 若它是用标准加密法加密的, 请选择 DES标准加密法 或 RC4标准加密法");
inline const QString kNeedsEnhancedCipher =
    QStringLiteral("该文件是用 DES增强加密法 或 RC4增强加密法 加密的, 请选择其中一种再解密");
inline const QString kPasswordDoesNotFit =
    QStringLiteral("密码可能不对: 用这个密码, 文件开头的数据按 DES 和 RC4 都通不过校验; "
                   "若密码无误, 则该文件已损坏, "
                   "或不是由此软件加密的");
inline const QString kCheckRefuses =
    QStringLiteral("输入的密码与文件中保存的密码校验不符, 请注意大小写和空格");
inline const QString kNotRandom =
    QStringLiteral("该文件的内容不像加密后的数据, 它不是由此软件加密的");
inline const QString kEmpty = QStringLiteral("该文件是空的, 没有可解密的内容");
inline const QString kDamagedSecondChunk =
    QStringLiteral("文件已损坏: 第 2 个数据块(从文件的 1.0 MiB 处起)通不过校验, 它前面的数据完好");
// The second frame follows the payload's start and a full frame of stored blocks:
// 88 + 4 + 1 + 4 + 32 x (3 + 128 KiB) + 4 = 4,194,501 bytes.
inline const QString kDamagedSecondFrame =
    QStringLiteral("文件已损坏: 第 2 个数据块(从文件的 4.0 MiB 处起)通不过校验, 它前面的数据完好");
inline const QString kEndDoesNotFit =
    QStringLiteral("文件末尾的数据(从文件的 4.0 MiB 处起)通不过校验, 它前面的数据完好: "
                   "文件被截断了, 或者末尾被改动过");
inline const QString kCutShort = QStringLiteral("文件不完整: 它被截断了, 末尾缺少 1000 字节");

inline QList<Case> cases()
{
    QList<Case> rows;
    const auto enhanced = [](int method) { return method >= 2; };
    for (int made = 0; made < engine::kMethodCount; ++made) {
        for (int opened = 0; opened < engine::kMethodCount; ++opened) {
            Case row;
            row.name = QStringLiteral("made by %1, opened with %2").arg(made).arg(opened);
            row.madeBy = made;
            row.openedWith = opened;
            if (made == opened) {
                row.text = kSucceeded;
            } else if (!enhanced(opened) && enhanced(made)) {
                row.text = kNotOurs;
                row.beneath = QStringList{kEnhancedFile, needs(made)};
            } else if (enhanced(opened) && !enhanced(made)) {
                row.text = kNotOurs;
                row.beneath = QStringList{kNotEnhanced};
                row.prompted = false;
            } else {
                row.text = kNotOurs;
                row.beneath = QStringList{needs(made)};
            }
            rows.append(row);
        }
    }
    for (int method = 0; method < engine::kMethodCount; ++method) {
        const bool record = enhanced(method);
        const auto row = [&](const char* what, Change change, bool rightPassword, bool prompted,
                             const QString& text, const QStringList& beneath) {
            rows.append({QStringLiteral("method %1, %2").arg(method).arg(QLatin1String(what)),
                         method, method, change, rightPassword, prompted, text, beneath});
        };
        row("wrong password", Change::None, false, true, record ? kWrongPasswordText : kNotOurs,
            {record ? kCheckRefuses : kPasswordDoesNotFit});
        row("a later part damaged", Change::DamagedLaterPart, true, true, kNotOurs,
            {method == 4 ? kDamagedSecondFrame : kDamagedSecondChunk});
        // An enhanced record says how long its payload is: one cut short is told before the
        // prompt. A cipher output's last chunk just fails.
        row("cut short", Change::CutShort, true, !record, kNotOurs,
            {record ? kCutShort : kEndDoesNotFit});
        row("text of another program", Change::ForeignText, true, !record, kNotOurs, {kNotRandom});
        // Random bytes are what a cipher output looks like: only the password could tell, and a
        // record's layout.
        row("random bytes of another program", Change::ForeignRandom, true, !record, kNotOurs,
            {record ? kNotEnhanced : kPasswordDoesNotFit});
        row("empty file", Change::Empty, true, !record, kNotOurs, {kEmpty});
    }
    // Enhanced files read with the wrong password by a method of the other kind: the record
    // says the kind, the payload the MD5 method, and the check that the password is wrong.
    rows.append({QStringLiteral("made by 2, opened with 0, wrong password"), 2, 0, Change::None,
                 false, true, kNotOurs,
                 QStringList{kEnhancedFile, kNeedsEnhancedCipher, kCheckRefuses}});
    rows.append({QStringLiteral("made by 4, opened with 1, wrong password"), 4, 1, Change::None,
                 false, true, kNotOurs, QStringList{kEnhancedFile, needs(4), kCheckRefuses}});
    rows.append({QStringLiteral("made by 2, opened with 4, wrong password"), 2, 4, Change::None,
                 false, true, kWrongPasswordText,
                 QStringList{kCheckRefuses, kNeedsEnhancedCipher}});
    rows.append({QStringLiteral("made by 4, opened with 3, wrong password"), 4, 3, Change::None,
                 false, true, kWrongPasswordText, QStringList{kCheckRefuses, needs(4)}});
    return rows;
}

// plainContent() encrypted by each method under kPassword with an empty hint, through the
// engine; empty ones when a method failed.
inline std::array<QByteArray, engine::kMethodCount> encryptedFiles(const QString& folder)
{
    std::array<QByteArray, engine::kMethodCount> files;
    const QString file = QDir(folder).filePath(QStringLiteral("encrypted by each method"));
    for (int method = 0; method < engine::kMethodCount; ++method) {
        if (!writeFile(file, plainContent()) ||
            !engine::encryptFile(file, engine::Method(method), kPassword, QString()).done())
            return {};
        files[method] = readFile(file);
    }
    QFile::remove(file);
    return files;
}

// The file a row decrypts, from the files encryptedFiles() made.
inline QByteArray fileOf(const Case& row,
                         const std::array<QByteArray, engine::kMethodCount>& encrypted)
{
    const QByteArray& made = encrypted[row.madeBy];
    switch (row.change) {
    case Change::None:
        break;
    case Change::DamagedLaterPart: {
        // Within the second chunk, past the first; or within the last frame's stored bytes.
        const qsizetype start = row.madeBy >= 2 ? kPayloadStart : 0;
        return flipBit(made,
                       row.madeBy == 4 ? made.size() - 1000 : start + 32 + kSealedChunk + 1000);
    }
    case Change::CutShort:
        return made.chopped(1000);
    case Change::ForeignText:
        return QByteArray("A letter of another program, 另一个程序的信。\n").repeated(100);
    case Change::ForeignRandom:
        return patternBytes(5000, 29);
    case Change::Empty:
        return {};
    }
    return made;
}

// The password a row types.
inline QString typedPassword(const Case& row)
{
    return row.rightPassword ? kPassword : kWrongPassword;
}

} // namespace virellock::test::refusal

Q_DECLARE_METATYPE(virellock::test::refusal::Case)

namespace virellock::test::refusal {

// The table as a test's data: one row a case, its "row" column the case.
inline void addRows()
{
    QTest::addColumn<Case>("row");
    for (const Case& row : cases())
        QTest::newRow(qPrintable(row.name)) << row;
}

} // namespace virellock::test::refusal
