#pragma once

// Every text the commands show, exactly as the user sees it.

#include "format/cipher_backend.h"
#include "fs/failure_reason.h"
#include "methods.h"
#include "refusal_findings.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace virellock::engine::messages {

inline QString errorTitle()
{
    return QStringLiteral("错误:");
}
inline QString successTitle()
{
    return QStringLiteral("恭喜:");
}
inline QString questionTitle()
{
    return QStringLiteral("询问:");
}
// A message that is neither good news nor an error: what a cancelled run of several files did.
inline QString noticeTitle()
{
    return QStringLiteral("提示:");
}
inline QString decryptPromptTitle()
{
    return QStringLiteral("解密:");
}

inline QString chooseEncryptMethod()
{
    return QStringLiteral("请先选择一种加密方式!");
}
inline QString enterPasswordInFull()
{
    return QStringLiteral("请将密码输入完整!");
}
inline QString passwordsDiffer()
{
    return QStringLiteral("两次密码不一致,请重新输入!");
}
inline QString encryptSucceeded()
{
    return QStringLiteral("对该文件加密成功,请牢记你的密码!");
}
// Beneath the encrypt success: the file does not record its method, so the person is told it.
inline QString encryptedWith(Method method)
{
    return QStringLiteral("加密方式: ") + methodName(method) +
           QStringLiteral(", 解密时请选择同一方式");
}
// Beneath it too for the MD5 enhanced method, whose password guards nothing but the prompt.
inline QString onlyCompressed()
{
    return QStringLiteral("注意: MD5增强加密法只压缩文件, 并不加密, 任何人不用密码都能读出它的"
                          "内容; 若要保密, 请选择 DES 或 RC4 的加密法");
}
inline QString encryptFailed()
{
    return QStringLiteral("对该文件加密失败!");
}

inline QString chooseDecryptMethod()
{
    return QStringLiteral("请先选择一种解密方式!");
}
inline QString confirmDecrypt(const QString& method)
{
    return QStringLiteral("您确认要使用:") + method + QStringLiteral("来解密文件吗?");
}
inline QString notOurFile()
{
    return QStringLiteral("该文件不是由此软件加密而成的!");
}
inline QString wrongPassword()
{
    return QStringLiteral("密码错误,无法解密码!");
}
inline QString decryptSucceeded()
{
    return QStringLiteral("该文件解密成功!");
}
inline QString decryptFailed()
{
    return QStringLiteral("该文件解密失败!");
}

inline QString standardPrompt()
{
    return QStringLiteral(
        "请输入密码:\r\n警告:由于这是标准加密法,因此不具有密码效验,请输入正确的密码,"
        "否则解密会失败,建议您使用该解密法之前请备份文件!");
}
inline QString hintPrompt(const QString& hint)
{
    return QStringLiteral("请输入密码:\r\n\r\n") + hint;
}

// A size as a person reads it, in GiB, MiB or KiB with one decimal, rounded up or down. Bytes
// below one KiB.
inline QString sizeText(qint64 bytes, bool roundUp)
{
    constexpr qint64 KiB = 1024;
    for (const auto& [unit, name] :
         {std::pair{KiB * KiB * KiB, "GiB"}, std::pair{KiB * KiB, "MiB"}, std::pair{KiB, "KiB"}}) {
        if (bytes < unit)
            continue;
        // Tenths of the unit; a size this large does not overflow them.
        const qint64 tenths =
            (bytes / unit) * 10 + ((bytes % unit) * 10 + (roundUp ? unit - 1 : 0)) / unit;
        return QStringLiteral("%1.%2 %3")
            .arg(tenths / 10)
            .arg(tenths % 10)
            .arg(QLatin1String(name));
    }
    return QStringLiteral("%1 字节").arg(bytes);
}

// What is needed beside what there is. Needed rounds up and what there is rounds down, so the
// need never looks met.
inline QString neededAndAvailable(const fs::FailureCause& cause, const QString& availableWord)
{
    return QStringLiteral(":需要 ") + sizeText(cause.bytesNeeded, true) + u',' + availableWord +
           u' ' + sizeText(cause.bytesAvailable, false);
}

// Why a file could not be rewritten, shown beneath the command's failure text; empty when
// there is nothing the person could act on.
inline QString failureReason(const fs::FailureCause& cause)
{
    const bool sized = cause.bytesNeeded > 0 && cause.bytesAvailable >= 0;
    switch (cause.reason) {
    case fs::FailureReason::None:
        break;
    case fs::FailureReason::ReadOnly:
        return QStringLiteral("该文件是只读的");
    case fs::FailureReason::SeveralNames:
        return QStringLiteral("该文件有多个硬链接,加密后其他链接仍会保留原内容");
    case fs::FailureReason::NotRegularFile:
        return QStringLiteral("这不是一个普通文件");
    case fs::FailureReason::FileInUse:
        return QStringLiteral("另一个程序正在使用该文件");
    case fs::FailureReason::AccessDenied:
        return QStringLiteral("拒绝访问");
    case fs::FailureReason::NoSpace:
        return QStringLiteral("磁盘空间不足") +
               (sized ? neededAndAvailable(cause, QStringLiteral("只有")) : QString());
    case fs::FailureReason::FileTooLarge:
        return QStringLiteral("文件系统无法容纳这么大的文件") +
               (sized ? neededAndAvailable(cause, QStringLiteral("最大")) : QString());
    case fs::FailureReason::FileChanged:
        return QStringLiteral("读取期间文件被修改");
    case fs::FailureReason::PermissionsNotKept:
        return QStringLiteral("无法保留文件的权限(所有者、组或访问控制列表)");
    case fs::FailureReason::DiskError:
        return QStringLiteral("写入磁盘时出错");
    }
    return {};
}

// What could be told about a refused file, one finding a line beneath the refusal's text.
inline QString findingText(const RefusalFinding& finding)
{
    using Kind = RefusalFinding::Kind;
    // Where a part starts: in bytes near the file's start, else in MiB or GiB.
    const qint64 offset = std::max<qint64>(finding.offset, 0);
    const QString where =
        offset < 1024 ? QStringLiteral("第 %1 字节").arg(offset)
                      : QStringLiteral(" ") + sizeText(offset, false) + QStringLiteral(" 处");
    switch (finding.kind) {
    case Kind::EmptyFile:
        return QStringLiteral("该文件是空的, 没有可解密的内容");
    case Kind::TooShort:
        return QStringLiteral("该文件只有 %1 字节, 比此软件加密后的任何文件都短")
            .arg(finding.bytes);
    case Kind::NotRandom:
        return QStringLiteral("该文件的内容不像加密后的数据, 它不是由此软件加密的");
    case Kind::NeedsMethod:
        return QStringLiteral("该文件是用 ") + methodName(finding.method) +
               QStringLiteral(" 加密的, 请选择它再解密");
    case Kind::NeedsEnhancedCipher:
        return QStringLiteral("该文件是用 DES增强加密法 或 RC4增强加密法 加密的, "
                              "请选择其中一种再解密");
    case Kind::EnhancedFile:
        return QStringLiteral("这是增强加密法的文件");
    case Kind::NotEnhancedFile:
        return QStringLiteral("它不是增强加密法的文件; 若它是用标准加密法加密的, 请选择 "
                              "DES标准加密法 或 RC4标准加密法");
    case Kind::PasswordDoesNotFit:
        return QStringLiteral("密码可能不对: 用这个密码, 文件开头的数据按 DES 和 RC4 都通不过"
                              "校验; 若密码无误, 则该文件已损坏, 或不是由此软件加密的");
    case Kind::CheckRefusesPassword:
        return QStringLiteral("输入的密码与文件中保存的密码校验不符, 请注意大小写和空格");
    case Kind::DamagedPart:
        return QStringLiteral("文件已损坏: 第 %1 个数据块(从文件的%2起)通不过校验")
                   .arg(finding.part + 1)
                   .arg(where) +
               (finding.part > 0 ? QStringLiteral(", 它前面的数据完好") : QString());
    case Kind::TruncatedFile:
        if (finding.bytes > 0)
            return QStringLiteral("文件不完整: 它被截断了, 末尾缺少 ") +
                   sizeText(finding.bytes, true);
        return QStringLiteral("文件不完整: 它被截断了, 末尾缺少数据");
    case Kind::EndDoesNotFit:
        return QStringLiteral("文件末尾的数据(从文件的%1起)通不过校验, 它前面的数据完好: "
                              "文件被截断了, 或者末尾被改动过")
            .arg(where);
    case Kind::ImpossibleLength:
        return QStringLiteral("文件的长度不对, 它开头的数据完好: 文件被截断了, 或者末尾多了字节");
    case Kind::ExtraBytes:
        return QStringLiteral("文件已损坏: 末尾多出了 ") + sizeText(finding.bytes, false);
    }
    return {};
}

// Shown beneath the success text when the file was replaced but the folder could not be synced.
inline QString folderNotSynced()
{
    return QStringLiteral(
        "注意:未能确认文件夹的更改已写入磁盘,若此时断电,文件可能恢复为原来的内容");
}

// Shown beneath the success text when some of the file's flags (chattr's, on Linux: no dump,
// no atime...) could not be given to the rewritten file.
inline QString flagsNotKept(const QStringList& flags)
{
    return QStringLiteral("注意:未能保留文件的以下属性: ") + flags.join(QStringLiteral(", "));
}

// DES and RC4 come from OpenSSL; these say which of them cannot run here and why.
inline QString unavailableCiphers(const format::CipherBackendStatus& backend)
{
    if (!backend.des && !backend.rc4)
        return QStringLiteral("DES和RC4");
    return backend.des ? QStringLiteral("RC4") : QStringLiteral("DES");
}
inline QString cipherFaultReason(format::CipherBackendFault fault)
{
    switch (fault) {
    case format::CipherBackendFault::LegacyProviderMissing:
        return QStringLiteral("未能加载OpenSSL的legacy组件");
    case format::CipherBackendFault::AlgorithmMissing:
        return QStringLiteral("OpenSSL未提供该算法");
    case format::CipherBackendFault::WrongResult:
    case format::CipherBackendFault::None:
        break;
    }
    return QStringLiteral("OpenSSL的运算结果不正确");
}
// A command whose method needs a cipher that cannot run.
inline QString cipherUnavailable(const format::CipherBackendStatus& backend)
{
    return QStringLiteral("无法使用") + unavailableCiphers(backend) + QStringLiteral("加密算法:") +
           cipherFaultReason(backend.fault) + u'!';
}
// At start, when DES or RC4 cannot run: which methods still work, and OpenSSL's own words.
inline QString cipherUnavailableAtStart(const format::CipherBackendStatus& backend)
{
    QString text = cipherUnavailable(backend) + u'\n';
    if (!backend.des && !backend.rc4) {
        text += QStringLiteral("使用DES或RC4的四种方式都不可用,MD5增强加密法仍可使用!");
    } else {
        const QString cipher = unavailableCiphers(backend);
        text += cipher + QStringLiteral("标准加密法和") + cipher +
                QStringLiteral("增强加密法不可用,其他方式仍可使用!");
    }
    if (!backend.openSslError.isEmpty())
        text += QStringLiteral("\n\nOpenSSL: ") + backend.openSslError;
    return text;
}

} // namespace virellock::engine::messages
