// The help, mail and home-page commands and the About dialog: what the
// desktop is asked to open, what the user is told when it cannot, and what
// the dialog shows.

#include "app/commands/AboutDialog.h"
#include "app/BuildConfig.h"
#include "tests/app/CommandRecorders.h"
#include "app/widgets/ProgramIcon.h"
#include "tests/fakes/QStringPrinter.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Drives the help, mail, home-page and About commands through their menu actions, the F1 key and
// mouse clicks, and reads the outcome from two recorders: shell for what was to be opened, boxes
// for what the user was told. Tests of the window lay out help files and set the shell's behaviour
// first, then create the window and give the command. LinkCommands runs each link command with a
// desktop that opens it and one that does not. The AboutDialog tests build the dialog directly,
// without a main window.
class HelpCommands : public TWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("bin")));
        // Both help locations point into temporary folders, so help files installed on the machine
        // running the tests cannot affect the result. No help file exists until a test calls
        // Touch.
        services.ExecutablePath = programDir.filePath(QStringLiteral("bin/kelvora"));
        services.InstalledHelpIndex = dataDir.filePath(QStringLiteral("kelvora/help/index.html"));
    }
    // Kept apart from SetUp so that a test can first create files or change shell and services.
    void CreateWindow() { Open(); }
    // Gives null for an unknown object name, and callers use the result unchecked, so the name
    // must exist in the window.
    QAction *Action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    QString BesideExecutable() const { return programDir.filePath(QStringLiteral("bin/help/index.html")); }
    // Creates missing parent folders, then a small non-empty file, which is closed when the QFile
    // goes out of scope. A failed assertion leaves only this helper, not the calling test, and
    // needs the void return type.
    static void Touch(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<!DOCTYPE html>");
    }

    QTemporaryDir programDir;
    QTemporaryDir dataDir;
};

TEST_F(HelpCommands, F1OpensTheHelpPagesBesideTheExecutable)
{
    Touch(BesideExecutable());
    // With both copies present, the expected path shows that the one beside the executable takes
    // precedence.
    Touch(services.InstalledHelpIndex);
    CreateWindow();
    window->show();
    window->activateWindow();
    // Key shortcuts work only in an active window, and activation may arrive later through the
    // event loop, so the test waits before pressing F1.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_F1);

    EXPECT_EQ(shell.Opened, QStringList{BesideExecutable()});
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(HelpCommands, F1WithoutTheHelpFileWarnsAndOpensNothing)
{
    CreateWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_F1);

    EXPECT_TRUE(shell.Opened.isEmpty());
    // This must stop the test on a mismatch, because the lines below index Shown[0].
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Не найден файл помощи!");
    EXPECT_EQ(boxes.Shown[0].Caption, "Внимание!");
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Shown[0].Buttons, QMessageBox::Ok);
}

TEST_F(HelpCommands, HelpFallsBackToTheInstalledCopy)
{
    Touch(services.InstalledHelpIndex);
    CreateWindow();
    Action("N6")->trigger();
    EXPECT_EQ(shell.Opened, QStringList{services.InstalledHelpIndex});
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(HelpCommands, AFolderNamedLikeTheHelpFileIsNoHelpFile)
{
    // Folders stand at both locations, so a check for mere existence would wrongly open one of
    // them.
    ASSERT_TRUE(QDir().mkpath(BesideExecutable()));
    ASSERT_TRUE(QDir().mkpath(services.InstalledHelpIndex));
    CreateWindow();
    Action("N6")->trigger();
    EXPECT_TRUE(shell.Opened.isEmpty());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Не найден файл помощи!");
}

TEST_F(HelpCommands, MailAndHomePageOpenTheMakersAddresses)
{
    CreateWindow();
    Action("N7")->trigger();
    Action("N8")->trigger();
    EXPECT_EQ(shell.Opened, QStringList({QStringLiteral("mailto:") + SupportMailAddress, QString(HomePageUrl)}));
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(HelpCommands, AHelpFileWithoutItsPagesIsNoHelp)
{
    // Help.chm alone, as an older build left it: no browser shows it.
    Touch(programDir.filePath(QStringLiteral("bin/Help.chm")));
    // The old file is put in both places that are searched, so neither lookup may accept it.
    Touch(dataDir.filePath(QStringLiteral("kelvora/Help.chm")));
    CreateWindow();
    Action("N6")->trigger();
    EXPECT_TRUE(shell.Opened.isEmpty());
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Не найден файл помощи!");
}

// --- a desktop that opens nothing --------------------------------------------

class LinkCommands;

// The command and the link are functions because both need the running fixture: the help path, for
// one, lies in a temporary folder that does not exist yet when the cases are registered.
struct TLinkCase {
    const char *name;
    std::function<void(LinkCommands &)> command;       // gives the command
    std::function<QString(const LinkCommands &)> link; // what it opens
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TLinkCase. It makes failure messages show the case's name.
void PrintTo(const TLinkCase &c, std::ostream *os)
{
    *os << c.name;
}

// The public members forward to the protected ones of HelpCommands, because the lambdas in the
// case table are not members and could not call those.
class LinkCommands : public HelpCommands,
                     public ::testing::WithParamInterface<std::tuple<TLinkCase, bool /* the desktop opens it */>> {
public:
    QString HelpIndex() const { return BesideExecutable(); }
    void Trigger(const char *name) { Action(name)->trigger(); }
    void ClickInAbout(const char *name)
    {
        // The dialog is shown without exec(), so no modal loop blocks the click, and it is
        // destroyed on return. It shares the fixture's recorders, so its links are checked like
        // the menu's.
        TAboutDialog dialog(shell, boxes, window.get());
        dialog.show();
        auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }
};

TEST_P(LinkCommands, OpenOrShowTheLinkInAWarning)
{
    const auto &[c, opens] = GetParam();
    Touch(BesideExecutable());
    shell.Fails = !opens;
    CreateWindow();

    c.command(*this);

    const QString link = c.link(*this);
    // The attempt is recorded whether or not it succeeds, so this holds for both values of opens.
    EXPECT_EQ(shell.Opened, QStringList{link});
    if (opens) {
        EXPECT_TRUE(boxes.Shown.empty());
        return;
    }
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Shown[0].Caption, "Внимание!");
    EXPECT_EQ(boxes.Shown[0].Text, "Не удалось открыть ссылку. Откройте её вручную:\n" + link);
    EXPECT_EQ(boxes.Shown[0].Buttons, QMessageBox::Ok);
}

// Five commands combined with both values of the flag give ten tests.
INSTANTIATE_TEST_SUITE_P(
    Commands, LinkCommands,
    ::testing::Combine(::testing::Values(TLinkCase{"Help", [](LinkCommands &t) { t.Trigger("N6"); },
                                                   [](const LinkCommands &t) { return t.HelpIndex(); }},
                                         TLinkCase{"Mail", [](LinkCommands &t) { t.Trigger("N7"); },
                                                   [](const LinkCommands &) {
                                                       return QStringLiteral("mailto:") + SupportMailAddress;
                                                   }},
                                         TLinkCase{"HomePage", [](LinkCommands &t) { t.Trigger("N8"); },
                                                   [](const LinkCommands &) { return QString(HomePageUrl); }},
                                         TLinkCase{"AboutHomePage", [](LinkCommands &t) { t.ClickInAbout("Label6"); },
                                                   [](const LinkCommands &) { return QString(HomePageUrl); }},
                                         TLinkCase{"AboutMail", [](LinkCommands &t) { t.ClickInAbout("Label9"); },
                                                   [](const LinkCommands &) {
                                                       return QStringLiteral("mailto:") + SupportMailAddress;
                                                   }}),
                       ::testing::Bool()),
    [](const auto &info) {
        // Gives names such as HelpOpened and AboutMailNotOpened. GoogleTest requires them to be
        // unique and free of spaces and punctuation, so a new case needs its own plain name.
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "Opened" : "NotOpened");
    });

TEST_F(HelpCommands, ALauncherThatGivesUpLaterStillBringsUpTheBox)
{
    shell.Fails = true;
    // Holds the failure back until Finish() is called, which separates giving the command from
    // learning its outcome.
    shell.Late = true;
    CreateWindow();
    Action("N8")->trigger();
    EXPECT_TRUE(boxes.Shown.empty()) << "nothing is known while the launcher runs";
    shell.Finish();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Не удалось открыть ссылку. Откройте её вручную:\n" + QString(HomePageUrl));
}

TEST_F(HelpCommands, ALauncherThatGivesUpAfterTheWindowIsGoneIsOnlyLogged)
{
    shell.Fails = true;
    shell.Late = true;
    CreateWindow();
    Action("N8")->trigger();
    // The window is destroyed while the outcome is still pending, so the late report must cope
    // without it.
    window.reset();
    shell.Finish();
    EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(HelpCommands, TheMenuItemsStandInOrder)
{
    CreateWindow();
    QStringList captions;
    for (const char *name : {"N6", "N7", "N8", "N9", "N13"})
        captions << Action(name)->text().remove(QLatin1Char('&')); // the access key's mark is not shown
    EXPECT_EQ(captions,
              QStringList({"Справка", "Написать письмо", "Сайт", "Проверить наличие обновлений", "О программе"}));
}

TEST_F(HelpCommands, AboutIsShownModallyAndKeptForTheNextShowing)
{
    CreateWindow();
    window->show();
    // A QPointer turns null when its object is deleted, so the checks after the trigger also prove
    // that the dialog survived being closed.
    QPointer<QWidget> shown[2];
    for (int i = 0; i < 2; ++i) {
        // Queued before the trigger, because the trigger blocks in the dialog's own event loop,
        // and that loop is what runs this lambda.
        QTimer::singleShot(0, [&shown, i] {
            shown[i] = QApplication::activeModalWidget();
            if (auto *close = shown[i] ? shown[i]->findChild<QPushButton *>("bClose") : nullptr)
                close->click();
            else if (shown[i])
                shown[i]->close();
        });
        Action("N13")->trigger(); // returns when the dialog is closed
        ASSERT_NE(shown[i], nullptr) << "no modal dialog on showing " << i;
        EXPECT_TRUE(shown[i]->inherits("kelvora::TAboutDialog"));
        EXPECT_FALSE(shown[i]->isVisible());
    }
    // The same pointer twice means the second showing reused the first dialog.
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0]->parentWidget(), window.get());
}

// --- the About dialog -------------------------------------------------------

class AboutDialog : public ::testing::Test {
protected:
    QString Text(const char *name) const
    {
        const auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        // A missing label yields text such as "<no Label5>", so the comparison fails with the
        // label's name instead of dereferencing null.
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }
    void Click(const char *name)
    {
        auto *label = dialog.findChild<QLabel *>(QLatin1String(name));
        ASSERT_NE(label, nullptr) << name;
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
    }

    // Equal pictures at the size the title bar and the picture use.
    static bool SameIcon(const QIcon &a, const QIcon &b)
    {
        // The null check is needed because two null icons both give empty images, which would
        // compare equal.
        return !a.isNull() && a.pixmap(32, 32).toImage() == b.pixmap(32, 32).toImage();
    }

    TRecordingShell shell;
    TRecordingMessageBoxes boxes;
    // Declared after the recorders it uses: members are built in this order and destroyed in
    // reverse, so the recorders outlive the dialog.
    TAboutDialog dialog{shell, boxes};
};

TEST_F(AboutDialog, ShowsTheProgramAndTheContactRows)
{
    EXPECT_EQ(dialog.windowTitle(), "О программе");
    EXPECT_EQ(Text("Label1"), "Программа - Kelvora");
    EXPECT_TRUE(dialog.findChild<QLabel *>("Label1")->font().bold());
    const auto *group = dialog.findChild<QGroupBox *>("GroupBox1");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), "Контактная информация");
    EXPECT_EQ(QStringList({Text("Label5"), Text("Label6"), Text("Label8"), Text("Label9"), Text("Label10")}),
              QStringList({"Home Page  - ", HomePageUrl, "EmailSupport -", SupportMailAddress, "ICQ Support - "}));
    EXPECT_EQ(Text("Label11"), KELVORA_CONFIGURED_MESSENGER) << "the build's messenger number";
    const auto *close = dialog.findChild<QPushButton *>("bClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Закрыть");
    EXPECT_EQ(dialog.findChild<QLabel *>("Label6")->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(AboutDialog, ShowsTheProgramsIconNotQtsStockOne)
{
    const QIcon program = ProgramIcon();
    // Guards the comparisons below, which would say nothing about the dialog if the resource
    // itself were missing.
    ASSERT_FALSE(program.isNull()) << "the program's icon is not in the resources";
    // The stock icon a dialog falls back to when nobody gives it one.
    ASSERT_FALSE(SameIcon(program, QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon)));
    EXPECT_TRUE(SameIcon(dialog.windowIcon(), program));
    const auto *picture = dialog.findChild<QLabel *>("Image1");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixmap().toImage(), program.pixmap(32, 32).toImage());
}

TEST_F(AboutDialog, HasAFixedSizeAndNoMinimiseOrMaximiseButtons)
{
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(311, 266));
    // Equal limits are what keeps the user from resizing the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    // Every control lies inside the client area.
    for (const QWidget *child : dialog.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->objectName().toStdString();
}

TEST_F(AboutDialog, TheTwoLinksOpenTheHomePageAndANewMail)
{
    dialog.show();
    Click("Label6");
    Click("Label9");
    Click("Label11"); // the messenger number is plain text
    Click("Label5");  // and so are the row labels
    // The exact list also proves that the last two clicks opened nothing.
    EXPECT_EQ(shell.Opened, QStringList({QString(HomePageUrl), QStringLiteral("mailto:") + SupportMailAddress}));
}

TEST_F(AboutDialog, TheCloseButtonClosesIt)
{
    dialog.show();
    dialog.findChild<QPushButton *>("bClose")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(AboutDialogPlacement, IsCentredOverTheMainWindow)
{
    TRecordingShell shell;
    QWidget owner;
    owner.setGeometry(100, 80, 739, 519);
    owner.show();
    TRecordingMessageBoxes boxes;
    TAboutDialog dialog(shell, boxes, &owner);
    dialog.show();
    const QPoint offset = dialog.frameGeometry().center() - owner.frameGeometry().center();
    // The length is |x| + |y|, which leaves a little room for rounding and window frames: an
    // offset of (2, -1) gives 3 and passes, (3, 2) gives 5 and fails.
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
}

} // namespace
