// Qt's own texts follow the locale through the loader the program installs
// at start: Russian buttons and edit menus under a Russian locale, Qt's
// English ones under any other, and the program's own texts untouched.

#include "tests/fakes/QStringPrinter.h"
#include "app/QtTranslation.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QTranslator>
#include <gtest/gtest.h>

#include <memory>

using namespace kelvora;

namespace {

// A button's or item's text as the user reads it, without its mnemonic.
QString Shown(QString text)
{
    return text.remove(QLatin1Char('&'));
}

QStringList EditMenuTexts()
{
    QLineEdit edit(QStringLiteral("текст"));
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            texts << Shown(action->text().section(QLatin1Char('\t'), 0, 0));
    return texts;
}

struct TCase {
    QLocale Locale;
    bool Loaded;
    QString Yes, No, Copy, SelectAll;
};

TEST(QtTranslation, ButtonsAndEditMenusFollowTheLocale)
{
    const TCase cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), true, QStringLiteral("Да"), QStringLiteral("Нет"),
         QStringLiteral("Копировать"), QStringLiteral("Выделить всё")},
        // Russian outside Russia is still Russian.
        {QLocale(QLocale::Russian, QLocale::Ukraine), true, QStringLiteral("Да"), QStringLiteral("Нет"),
         QStringLiteral("Копировать"), QStringLiteral("Выделить всё")},
        {QLocale::c(), false, QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Copy"),
         QStringLiteral("Select All")},
        {QLocale(QLocale::English, QLocale::UnitedStates), false, QStringLiteral("Yes"), QStringLiteral("No"),
         QStringLiteral("Copy"), QStringLiteral("Select All")},
        // Only Russian matches the program's own texts: no German buttons in
        // a Russian window.
        {QLocale(QLocale::German, QLocale::Germany), false, QStringLiteral("Yes"), QStringLiteral("No"),
         QStringLiteral("Copy"), QStringLiteral("Select All")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Locale.name().toStdString());
        std::unique_ptr<QTranslator> translator(InstallQtTranslation(c.Locale, nullptr));
        EXPECT_EQ(translator != nullptr, c.Loaded);

        QMessageBox box(QMessageBox::Question, QStringLiteral("Kelvora"), QStringLiteral("Скачать новую версию?"),
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(Shown(box.button(QMessageBox::Yes)->text()), c.Yes);
        EXPECT_EQ(Shown(box.button(QMessageBox::No)->text()), c.No);
        EXPECT_EQ(box.text(), QStringLiteral("Скачать новую версию?"));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Kelvora"));

        const QStringList menu = EditMenuTexts();
        EXPECT_TRUE(menu.contains(c.Copy)) << menu.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(menu.contains(c.SelectAll)) << menu.join(QLatin1Char('|')).toStdString();
    }
}

} // namespace
