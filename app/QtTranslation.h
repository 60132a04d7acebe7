#pragma once
// Qt's own texts (the buttons of message boxes, the edit fields' context
// menus) in Russian when the user's locale is Russian, so that they match the
// program's own texts. They come from Qt's translations folder (the Debian
// package qt6-translations-l10n).

class QLocale;
class QObject;
class QTranslator;

namespace kelvora {

// Installs Qt's translation for the locale on the application and returns
// it, owned by owner; deleting it takes it off again. Null when the locale
// is not Russian or the translation is not installed: Qt's texts stay in
// English.
QTranslator *InstallQtTranslation(const QLocale &locale, QObject *owner);

} // namespace kelvora
