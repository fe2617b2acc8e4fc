#pragma once

// What the program could tell about a file it refused to decrypt, beyond the refusal itself:
// which method the file needs, or whether the password, the file's end or a part of it is at
// fault. Found by diagnoseRefusal() (refusal_diagnosis.h), said to the person beneath the
// refusal's message (messages.h). None of it is a guess that would write anything: the file
// stays refused and untouched, and the person acts on what is said.

#include "methods.h"

#include <QList>
#include <QtGlobal>

namespace virellock::engine {

struct RefusalFinding
{
    enum class Kind
    {
        EmptyFile,            // nothing to decrypt
        TooShort,             // bytes: shorter than every output of every method
        NotRandom,            // neither a record nor bytes that a cipher output could be
        NeedsMethod,          // method: the file opens with it (for the ciphers: under the
                              // typed password)
        NeedsEnhancedCipher,  // DES or RC4 enhanced, told without the password
        EnhancedFile,         // a record, read with a standard method
        NotEnhancedFile,      // not a record, read with an enhanced method
        PasswordDoesNotFit,   // a standard layout whose first chunk fits neither cipher
        CheckRefusesPassword, // a record whose password check refuses the typed password
        DamagedPart,          // part (from 0) at offset fails; the parts before it are good
        TruncatedFile,        // bytes missing at the end (-1: how many is not known)
        EndDoesNotFit,        // the last part, at offset, fails: cut short or changed there
        ImpossibleLength,     // the parts before the last are good, but no output of the
                              // method has this length
        ExtraBytes,           // bytes follow the end of a whole record
    };

    Kind kind = Kind::EmptyFile;
    Method method = kDefaultMethod; // NeedsMethod
    qint64 part = -1;               // DamagedPart, EndDoesNotFit
    qint64 offset = -1;             // DamagedPart, EndDoesNotFit: in the file
    qint64 bytes = -1;              // TooShort, TruncatedFile, ExtraBytes

    bool operator==(const RefusalFinding&) const = default;

    // A finding of kind with nothing more to it.
    static RefusalFinding of(Kind kind)
    {
        RefusalFinding finding;
        finding.kind = kind;
        return finding;
    }
    // The file opens with method.
    static RefusalFinding needing(Method method)
    {
        RefusalFinding finding = of(Kind::NeedsMethod);
        finding.method = method;
        return finding;
    }
    // Of a kind that counts bytes.
    static RefusalFinding sized(Kind kind, qint64 bytes)
    {
        RefusalFinding finding = of(kind);
        finding.bytes = bytes;
        return finding;
    }
    // Of a kind that names a part and where it starts.
    static RefusalFinding placed(Kind kind, qint64 part, qint64 offset)
    {
        RefusalFinding finding = of(kind);
        finding.part = part;
        finding.offset = offset;
        return finding;
    }
};

using RefusalFindings = QList<RefusalFinding>;

} // namespace virellock::engine
