/*
 * Table-driven tests for the checks the front ends run on their inputs. One group checks that
 * removing blanks and IsAllSpaces agree. One checks that checkPasswords returns the right
 * PasswordProblem and problemText gives its message. One checks that checkMethod, for each
 * direction and list index, returns the right MethodProblem and message. Each _data slot builds
 * named rows, and the slot of the same name fetches every column and compares.
 */
#include "engine/input_checks.h"
#include "engine/messages.h"
#include "format/cipher_backend.h"
#include "support/blank_text.h"

#include <QTest>

using namespace virellock;
using namespace virellock::engine;

// What both front ends check before they touch any file, and what they then say.
class TestInputChecks : public QObject
{
    Q_OBJECT

private slots:
    void blanks_data();
    void blanks();
    void passwords_data();
    void passwords();
    void methods_data();
    void methods();
};

void TestInputChecks::blanks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // without its blanks
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks only") << QStringLiteral("   ") << QString();
    QTest::newRow("tabs and ideographic space") << QStringLiteral("\t\u3000 \t") << QString();
    // Blanks at the ends and between letters go, including the ideographic space U+3000, while the
    // CJK letters stay.
    QTest::newRow("inner and outer")
        << QStringLiteral(" a b\u3000密 码 ") << QStringLiteral("ab密码");
    QTest::newRow("nothing to remove") << QStringLiteral("abc") << QStringLiteral("abc");
    // A line feed is not a blank, so " \n " keeps it and IsAllSpaces is false for it.
    QTest::newRow("a line feed is no blank") << QStringLiteral(" \n ") << QStringLiteral("\n");
}

void TestInputChecks::blanks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(test::removeAllSpaces(text), expected);
    // IsAllSpaces must be true exactly when removing the blanks leaves nothing, so one expected
    // string checks both functions.
    QCOMPARE(IsAllSpaces(text), expected.isEmpty());
}

void TestInputChecks::passwords_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<PasswordProblem>("problem");
    QTest::addColumn<QString>("text");
    const QString blank = QStringLiteral("请将密码输入完整!");
    const QString differ = QStringLiteral("两次密码不一致,请重新输入!");
    QTest::newRow("the same") << "密码 1"
                              << "密码 1" << PasswordProblem::None << QString();
    QTest::newRow("both empty") << ""
                                << "" << PasswordProblem::Blank << blank;
    QTest::newRow("confirmation empty") << "abc"
                                        << "" << PasswordProblem::Blank << blank;
    // A password of blanks alone counts as blank, even though the two typings match.
    QTest::newRow("password blanks alone") << "\u3000 \t"
                                           << "\u3000 \t" << PasswordProblem::Blank << blank;
    // Blanks count as typed: they are part of the password.
    QTest::newRow("a blank more") << "abc"
                                  << "abc " << PasswordProblem::TypingsDiffer << differ;
    QTest::newRow("case differs") << "abc"
                                  << "ABC" << PasswordProblem::TypingsDiffer << differ;
    // Blank beats differing: the person is told to type it in full first.
    QTest::newRow("blank and different") << " "
                                         << "abc" << PasswordProblem::Blank << blank;
}

void TestInputChecks::passwords()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(PasswordProblem, problem);
    QFETCH(QString, text);
    QCOMPARE(checkPasswords(password, confirmation), problem);
    // For PasswordProblem::None the text must be an empty QString, so no message is shown.
    QCOMPARE(problemText(problem), text);
}

void TestInputChecks::methods_data()
{
    QTest::addColumn<int>("direction"); // a Direction
    QTest::addColumn<int>("index");
    QTest::addColumn<MethodProblem>("problem");
    QTest::addColumn<QString>("text");
    const auto encrypt = int(Direction::Encrypt);
    const auto decrypt = int(Direction::Decrypt);
    const QString chooseEncrypt = QStringLiteral("请先选择一种加密方式!");
    const QString chooseDecrypt = QStringLiteral("请先选择一种解密方式!");
    QTest::newRow("encrypt, none chosen")
        << encrypt << -1 << MethodProblem::NotChosen << chooseEncrypt;
    QTest::newRow("decrypt, none chosen")
        << decrypt << -1 << MethodProblem::NotChosen << chooseDecrypt;
    // When decrypting, an index past the end of the list is treated as no choice at all.
    QTest::newRow("decrypt, no such method")
        << decrypt << 5 << MethodProblem::NotChosen << chooseDecrypt;
    // The list never gives it; the file job refuses a method it cannot read.
    QTest::newRow("encrypt, no such method") << encrypt << 5 << MethodProblem::None << QString();
    // Compression alone needs no cipher.
    QTest::newRow("encrypt, MD5") << encrypt << 4 << MethodProblem::None << QString();
    QTest::newRow("decrypt, MD5") << decrypt << 4 << MethodProblem::None << QString();
    // DES and RC4 hang on the legacy provider: here it loads, so they are ready.
    for (int index = 0; index < 4; ++index) {
        // addRow puts the index into the row name, for example "decrypt, 2", so each of the four
        // ciphered methods gets a row per direction.
        QTest::addRow("encrypt, %d", index) << encrypt << index << MethodProblem::None << QString();
        QTest::addRow("decrypt, %d", index) << decrypt << index << MethodProblem::None << QString();
    }
}

void TestInputChecks::methods()
{
    QFETCH(int, direction);
    QFETCH(int, index);
    QFETCH(MethodProblem, problem);
    QFETCH(QString, text);
    // Only DES is probed; the RC4 rows rely on the same check, as both hang on one provider. When
    // it fails, every row is skipped, not failed.
    if (!format::cipherBackendAvailable().works(format::CipherAlgorithm::Des))
        QSKIP("the legacy provider does not load here");
    QCOMPARE(checkMethod(Direction(direction), index), problem);
    // The text depends on the direction because NotChosen has one message for encrypting and
    // another for decrypting.
    QCOMPARE(problemText(problem, Direction(direction)), text);
}

QTEST_GUILESS_MAIN(TestInputChecks)
#include "tst_input_checks.moc"
