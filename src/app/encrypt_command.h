#pragma once

#include "command_outcome.h"
#include "crypto/secure_wipe.h"
#include "engine/file_job.h"
#include "host_services.h"

namespace virellock::app {

// What the encrypt command works from: the main window's values when its link was clicked,
// the dialog it lets the user choose the files in, and the files it was given instead. The two
// passwords share the characters of the boxes they were typed in, and are wiped when the
// inputs go unless those still hold them (secure_wipe.h).
struct EncryptInputs
{
    int methodIndex = -1; // the method list's selection, -1 for none
    crypto::SecretString password;
    crypto::SecretString confirmation;
    QString hint;
    FileDialogOptions fileDialog;
    // The files to encrypt, by their paths; when empty, the user chooses them in fileDialog.
    QStringList files;
};

// A click on the encrypt link: checks the method and the two passwords, takes the files (given,
// or chosen in the dialog), encrypts each in place, one after another under one progress
// dialog, and reports the outcome in one message box. A file that fails is left as it was and
// the others go on; the message of several files counts those done and gives each failure with
// why. Silent when the dialog is cancelled, and when the progress dialog is cancelled before any
// file was finished; after that, the message says what was done and what was not.
CommandResult runEncryptCommand(const EncryptInputs& inputs, HostServices& host,
                                const engine::JobOptions& options = {});

} // namespace virellock::app
