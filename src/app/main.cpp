#include "crypto/large_allocations.h"
#include "main_window.h"
#include "password_mask_style.h"
#include "program_arguments.h"
#include "qt_host_services.h"
#include "qt_translation.h"
#include "start_up.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before anything uses OpenSSL.
    virellock::crypto::useHugePagesForLargeAllocations();
    // Qt sees only the arguments before "--": a file named like one of its options stays a file.
    virellock::app::ProgramArguments arguments(argc, argv);
    QApplication application(arguments.qtArgumentCount(), arguments.qtArguments());
    virellock::app::installQtTranslation();
    virellock::app::installPasswordMaskStyle();
    virellock::app::MainWindow window;
    virellock::app::chooseArgumentFiles(window, arguments);
    window.show();
    virellock::app::QtHostServices host(&window);
    virellock::app::startUp(host);
    return application.exec();
}
