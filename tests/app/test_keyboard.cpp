// The main window by keyboard: Tab between the tree and the list only, the
// menus' access keys and F10.

#include "tests/fakes/QStringPrinter.h"
#include "tests/app/WindowFixture.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Sends key presses to the open main window and checks where the focus lands, which access keys
// the menu actions carry and that F10 opens a menu. SetUp opens the window and waits until it is
// active, because the tests depend on QApplication::focusWidget(), which is null while no window
// of the application has the focus. It also looks up the tree and the list that the focus tests
// start from. The menu test needs neither of them and reads the actions' texts.
class Keyboard : public TWindowFixture {
protected:
    void SetUp() override
    {
        UseTwoConnectionsAndAnUnaddressedLink();
        Open();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        tree = Find<QTreeWidget>("tvNavigation");
        list = Find<QTreeView>("lvConnections");
    }

    QString FocusName() const
    {
        const QWidget *focus = QApplication::focusWidget();
        // A lost focus gives a marker text, so a comparison fails with a readable message and no
        // null pointer is followed.
        return focus ? focus->objectName() : QStringLiteral("<none>");
    }

    QTreeWidget *tree = nullptr;
    QTreeView *list = nullptr;
};

TEST_F(Keyboard, TabGoesBetweenTheTreeAndTheListOnly)
{
    window->TimerTimer();
    list->setCurrentIndex(list->model()->index(1, 0)); // the details and the chart are shown
    ASSERT_TRUE(Find<QWidget>("Chart1")->isVisible());
    tree->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(FocusName(), "tvNavigation");
    const char *const forward[] = {"lvConnections", "tvNavigation", "lvConnections"};
    // Each key goes to the widget that has the focus at that moment, so a step starts where the
    // one before ended. Three steps show that Tab wraps round from the list to the tree and passes
    // over the visible chart.
    for (const char *expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(FocusName(), QLatin1String(expected));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(FocusName(), "tvNavigation");
}

// Each menu's texts read as they always did; the & before one letter only
// marks its access key, and no two entries of one menu share a key.
TEST_F(Keyboard, MenusHaveAccessKeysAndTheirTextsStayTheSame)
{
    // Gives a null QChar when there is no ampersand or nothing follows it. Lower case makes two
    // keys that differ in case alone count as shared.
    const auto accessKey = [](const QString &text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    const auto check = [&](const QList<QAction *> &actions, const QStringList &expected) {
        QStringList texts;
        QSet<QChar> keys;
        for (const QAction *action : actions) {
            if (action->isSeparator())
                continue;
            QString text = action->text();
            EXPECT_EQ(text.count(QLatin1Char('&')), 1) << text.toStdString();
            // The key has to be read before remove() below, which edits the text in place and
            // takes the ampersand out.
            const QChar key = accessKey(text);
            EXPECT_FALSE(keys.contains(key)) << "shared access key in " << text.toStdString();
            keys.insert(key);
            texts << text.remove(QLatin1Char('&'));
        }
        EXPECT_EQ(texts, expected);
    };
    const QList<QAction *> menus = window->menuBar()->actions();
    check(menus, {"Файл", "Опции", "Справка"});
    // The indexing below needs three entries, and the EXPECT in check does not stop the test.
    ASSERT_EQ(menus.size(), 3);
    check(menus[0]->menu()->actions(), {"Выход"});
    check(menus[1]->menu()->actions(), {"Автозагрузка", "Запускаться в скрытом режиме", "Скорость в значке"});
    check(menus[2]->menu()->actions(),
          {"Справка", "Написать письмо", "Сайт", "Проверить наличие обновлений", "О программе"});
}

TEST_F(Keyboard, F10OpensTheFirstMenu)
{
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F10);
    QMenu *file = window->menuBar()->actions().first()->menu();
    EXPECT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }, 5000));
    file->close();
}

} // namespace
