#include "qt_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

// The translation is compiled into this library; a static library must ask for it by name.
static void initTranslationResource()
{
    Q_INIT_RESOURCE(qt_translation);
}

namespace virellock::app {

QString qtTranslationPath()
{
    return QStringLiteral(":/translations/qtbase_zh_CN.qm");
}

bool installQtTranslation()
{
    // What Qt takes from the locale speaks Chinese too: the kinds of file in its file dialog.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    initTranslationResource();
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(qtTranslationPath())) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace virellock::app
