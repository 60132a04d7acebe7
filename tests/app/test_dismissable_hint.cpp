// The line that tells the user something once: shown with its text as its
// accessible name, put away by its button for the rest of the run, and
// withdrawn by the program where what it told is past, to be shown again
// if it comes again.

#include "app/widgets/DismissableHint.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kelvora;

namespace {

struct THintWindow {
    QWidget window;
    TDismissableHint *hint = new TDismissableHint(QStringLiteral("Hint"), &window);
    THintWindow() { window.show(); }
    QToolButton *Close() const { return window.findChild<QToolButton *>(QStringLiteral("HintClose")); }
    QLabel *Text() const { return window.findChild<QLabel *>(QStringLiteral("HintText")); }
};

TEST(DismissableHint, ItsButtonPutsItAwayForTheRun)
{
    THintWindow w;
    EXPECT_FALSE(w.hint->isVisible()) << "hidden until shown";
    w.hint->Show(QStringLiteral("Что-то случилось"));
    ASSERT_TRUE(w.hint->isVisible());
    EXPECT_EQ(w.Text()->text(), QStringLiteral("Что-то случилось"));
    ASSERT_NE(w.Close(), nullptr);
    EXPECT_EQ(w.Close()->accessibleName(), QStringLiteral("Скрыть подсказку"));
    QSignalSpy dismissed(w.hint, &TDismissableHint::DismissedByUser);
    QTest::mouseClick(w.Close(), Qt::LeftButton);
    EXPECT_FALSE(w.hint->isVisible());
    EXPECT_TRUE(w.hint->Dismissed());
    EXPECT_EQ(dismissed.size(), 1);
    w.hint->Show(QStringLiteral("Снова"));
    EXPECT_FALSE(w.hint->isVisible()) << "shown again after the user put it away";
}

TEST(DismissableHint, WithdrawnByTheProgramItMayComeAgain)
{
    THintWindow w;
    w.hint->Show(QStringLiteral("Что-то случилось"));
    w.hint->Withdraw();
    EXPECT_FALSE(w.hint->isVisible());
    EXPECT_FALSE(w.hint->Dismissed());
    w.hint->Show(QStringLiteral("Снова"));
    EXPECT_TRUE(w.hint->isVisible());
}

} // namespace
