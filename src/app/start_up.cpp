#include "start_up.h"

#include "app/desktop/file_entries.h"
#include "app/desktop/registry.h"
#include "engine/messages.h"
#include "fs/leftover_files.h"
#include "fs/program_location.h"
#include "main_window.h"

#include <QThreadPool>

namespace virellock::app {

bool writeFolderEntry()
{
    return desktop::WriteRegistryValue(desktop::RegistryRoot::ClassesRoot,
                                       QStringLiteral("Folder\\shell\\Virellock\\command\\"),
                                       fs::programFullPath());
}

void chooseArgumentFiles(MainWindow& window, const ProgramArguments& arguments)
{
    window.setChosenFiles(arguments.files());
}

void startUp(HostServices& host)
{
    startUp(host, format::cipherBackendAvailable());
}

void startUp(HostServices& host, const format::CipherBackendStatus& backend)
{
    writeFolderEntry();
    desktop::writeFileEntries(fs::programFullPath());
    QThreadPool::globalInstance()->start([] { fs::removeLeftoverFiles(); });
    // DES and RC4 come from OpenSSL's legacy provider, which a system may lack. Told once here;
    // each command that needs one of them tells it again.
    if (!backend.allWork())
        host.ShowMessageBox(engine::messages::cipherUnavailableAtStart(backend),
                            MessageStyle::Error, engine::messages::errorTitle());
}

} // namespace virellock::app
