#include "qt_translation.h"

#include <QCoreApplication>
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
    initTranslationResource();
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(qtTranslationPath())) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace virellock::app
