#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kelvora {

QTranslator *InstallQtTranslation(const QLocale &locale, QObject *owner)
{
    // The program speaks Russian only: another language's buttons would sit
    // as oddly in its windows as English ones.
    if (locale.language() != QLocale::Russian)
        return nullptr;
    auto *translator = new QTranslator(owner);
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace kelvora
