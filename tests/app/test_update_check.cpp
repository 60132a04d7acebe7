// The update check against a real HTTP server on loopback: what each answer
// of the server makes the window say, and that the window keeps working
// while the server is silent.

#include "app/BuildConfig.h"
#include "tests/app/CommandRecorders.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/commands/UpdateCheck.h"
#include "tests/app/UpdateServerProcess.h"
#include "tests/app/WindowFixture.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Compared whole with the recorded box texts, so spacing counts too: the second text has no space
// after its full stop.
const QString UpToDateText = QStringLiteral("У вас установлена последняя версия программы");
const QString NewBuildText = QStringLiteral("На сервере обновлений доступна новая версия.Скачать?");
const QString FailedText = QStringLiteral("Не могу подключиться к серверу обновлений!");
// The Debian package of this version, as the packaging names it for the
// machines it is built on.
const QString DownloadFile = QStringLiteral("/kelvora_%1_amd64.deb").arg(QLatin1String(ProgramVersion));

// Null until gtest sets up the environment below, and again after its tear-down. The parameter
// tables are evaluated before that, so they hold mode names, which the test bodies turn into
// addresses.
std::unique_ptr<TUpdateServerProcess> Server;

class UpdateServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { Server = std::make_unique<TUpdateServerProcess>(); }
    void TearDown() override { Server.reset(); }
};
// gtest takes ownership of the environment, so nothing here deletes it. The static initialiser
// registers it before the tests run.
const auto *const Registered = ::testing::AddGlobalTestEnvironment(new UpdateServerEnvironment);

// A port on loopback where nobody listens.
int RefusedPort()
{
    // Port 0 lets the system pick a free port. The number is read before close, since a QTcpServer
    // that no longer listens reports 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Serves events until done() holds or the time is up; says whether it held.
template <typename Done> bool ServeEventsUntil(Done done, int milliseconds = 20000)
{
    // qWaitFor processes events between its looks at done. The default of 20 s lies above Fetch's
    // 10 s limit, so a stuck request ends by its own time-out first and the test sees its error.
    return QTest::qWaitFor(done, milliseconds);
}

// --- the verdict on a reply -------------------------------------------------

struct TVerdictCase {
    const char *name;
    bool ok;
    QByteArray body;
    TUpdateVerdict verdict;
};

// gtest uses this overload in failure messages; without it the struct would be printed as raw
// bytes.
void PrintTo(const TVerdictCase &c, std::ostream *os)
{
    *os << c.name;
}

class Verdict : public ::testing::TestWithParam<TVerdictCase> {};

TEST_P(Verdict, ComesFromTheBodyAndTheBuildNumber)
{
    const TVerdictCase &c = GetParam();
    // The build number is fixed at 3, so the table doesn't depend on the program's own.
    EXPECT_EQ(JudgeUpdateReply({c.ok, c.body, {}}, 3), c.verdict);
}

// A byte order mark and surrounding white space don't count. What remains must match the build
// number as text: "03" and "2" both differ from "3", so even a lower number is a new build. A
// remainder that isn't plain ASCII digits fails, and no remainder is NoAnswer. A failed request
// stays Failed even with the body "3". The byte order mark is a literal of its own because a 3
// right after \xBF would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Bodies, Verdict,
                         ::testing::Values(TVerdictCase{"SameBuild", true, "3", TUpdateVerdict::UpToDate},
                                           TVerdictCase{"LineBreakAfter", true, "3\n", TUpdateVerdict::UpToDate},
                                           TVerdictCase{"WhiteSpaceAround", true, " \t3\r\n", TUpdateVerdict::UpToDate},
                                           TVerdictCase{"ByteOrderMark", true,
                                                        "\xEF\xBB\xBF"
                                                        "3\r\n",
                                                        TUpdateVerdict::UpToDate},
                                           TVerdictCase{"HigherBuild", true, "4", TUpdateVerdict::NewBuild},
                                           TVerdictCase{"LowerBuild", true, "2", TUpdateVerdict::NewBuild},
                                           TVerdictCase{"LeadingZero", true, "03", TUpdateVerdict::NewBuild},
                                           TVerdictCase{"Empty", true, "", TUpdateVerdict::NoAnswer},
                                           TVerdictCase{"OnlyWhiteSpace", true, " \n", TUpdateVerdict::NoAnswer},
                                           TVerdictCase{"HtmlPage", true, "<html>3</html>", TUpdateVerdict::Failed},
                                           TVerdictCase{"DigitsThenText", true, "3 beta", TUpdateVerdict::Failed},
                                           TVerdictCase{"Signed", true, "+3", TUpdateVerdict::Failed},
                                           TVerdictCase{"OtherDigits", true, "\xD9\xA3",
                                                        TUpdateVerdict::Failed}, // Arabic-Indic three
                                           TVerdictCase{"RequestFailed", false, "", TUpdateVerdict::Failed},
                                           TVerdictCase{"RequestFailedWithBody", false, "3", TUpdateVerdict::Failed}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- the request itself -----------------------------------------------------

class UpdateRequest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test asks a server without a
    // port.
    void SetUp() override { ASSERT_NE(Server->Port(), 0) << "the test update server did not start"; }

    // Runs one request to completion and returns what it reported.
    TUpdateReply Fetch(const QString &url, int timeoutMs = 10000)
    {
        TUpdateCheck check;
        check.SetTimeout(timeoutMs);
        std::optional<TUpdateReply> reply;
        int finished = 0;
        // Connected before Start so that no answer is missed. When Finished is emitted the check
        // must already count as idle.
        QObject::connect(&check, &TUpdateCheck::Finished, [&](const TUpdateReply &r) {
            ++finished;
            EXPECT_FALSE(check.IsRunning());
            reply = r;
        });
        // Start returns while the request is still out. A second Start during the run is turned
        // down and must leave the first undisturbed.
        EXPECT_TRUE(check.Start(QUrl(url)));
        EXPECT_TRUE(check.IsRunning());
        EXPECT_FALSE(check.Start(QUrl(url))) << "a second request while one runs";
        EXPECT_TRUE(ServeEventsUntil([&] { return reply.has_value(); }));
        // Leaves time for a second Finished to show up, which the count would then reveal.
        QTest::qWait(50);
        EXPECT_EQ(finished, 1);
        return reply.value_or(TUpdateReply{});
    }
};

TEST_F(UpdateRequest, SendsTheProgramsRequestHeaders)
{
    const TUpdateReply reply = Fetch(Server->Url("headers"));
    ASSERT_TRUE(reply.Ok) << reply.Error.toStdString();
    EXPECT_EQ(reply.Body, "Accept: text/html, */*\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\n");
}

TEST_F(UpdateRequest, ReturnsTheBodyAsSent)
{
    const TUpdateReply reply = Fetch(Server->Url("three-newline") + "/upgrade/kelvora.upgrade");
    ASSERT_TRUE(reply.Ok) << reply.Error.toStdString();
    // The line break must survive here: ignoring it is up to JudgeUpdateReply, which takes "3\n"
    // as build 3.
    EXPECT_EQ(reply.Body, "3\n");
}

TEST_F(UpdateRequest, FailsOnAnErrorStatusWhateverTheBody)
{
    for (const char *mode : {"missing", "server-error"}) {
        const TUpdateReply reply = Fetch(Server->Url(mode));
        EXPECT_FALSE(reply.Ok) << mode;
        // The text of an error page must not reach the caller, who could take it for a build
        // number.
        EXPECT_TRUE(reply.Body.isEmpty()) << mode;
        EXPECT_FALSE(reply.Error.isEmpty()) << mode;
    }
}

TEST_F(UpdateRequest, GivesUpOnABodyOfMegabytes)
{
    // Announced with its length, and sent without one until the connection closes.
    for (const char *mode : {"huge", "huge-unsized"}) {
        const TUpdateReply reply = Fetch(Server->Url(mode));
        EXPECT_FALSE(reply.Ok) << mode;
        EXPECT_TRUE(reply.Body.isEmpty()) << mode;
        EXPECT_TRUE(reply.Error.contains("too long") || reply.Error.contains("longer than"))
            << mode << ": " << reply.Error.toStdString();
    }
}

TEST_F(UpdateRequest, FailsOnARefusedConnection)
{
    const TUpdateReply reply = Fetch(QStringLiteral("http://127.0.0.1:%1/upgrade/kelvora.upgrade").arg(RefusedPort()));
    EXPECT_FALSE(reply.Ok);
    EXPECT_FALSE(reply.Error.isEmpty());
}

TEST_F(UpdateRequest, EndsAfterTheTimeOutWhenTheServerIsSilent)
{
    QElapsedTimer clock;
    clock.start();
    const TUpdateReply reply = Fetch(Server->Url("silent"), 700);
    // The clock also covers Fetch's final 50 ms wait, so a request that ends after 600 ms of its
    // 700 still passes. The slack is for timers that fire early: Qt's coarse ones may be 5 % off,
    // here 35 ms.
    EXPECT_GE(clock.elapsed(), 650);
    EXPECT_FALSE(reply.Ok);
    EXPECT_TRUE(reply.Error.contains("no reply within 700 ms")) << reply.Error.toStdString();
}

TEST_F(UpdateRequest, CanBeDroppedWhileRunning)
{
    auto check = std::make_unique<TUpdateCheck>();
    int finished = 0;
    QObject::connect(check.get(), &TUpdateCheck::Finished, [&] { ++finished; });
    check->Start(QUrl(Server->Url("silent")));
    // Lets the request go out, so that the reset hits one in progress; the wait after the reset
    // would let a late Finished arrive. Destroying a check must not report anything.
    QTest::qWait(100);
    check.reset();
    QTest::qWait(100);
    EXPECT_EQ(finished, 0);
}

// --- the menu command -------------------------------------------------------

enum class TBox { None, UpToDate, NewBuild, Failed };

struct TCommandCase {
    const char *name;
    QString mode; // the server's answer; empty: a port where nobody listens
    // What a box returns. It is set in rows without a question too, where a Yes must not lead to a
    // download.
    QMessageBox::StandardButton answer;
    TBox box;
    bool downloads; // the download address is opened
};

void PrintTo(const TCommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class UpdateWindow : public TWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_NE(Server->Port(), 0) << "the test update server did not start";
        // Keeps the silent cases to about a second. The window isn't opened here, because a test
        // first fills in services and then calls CreateWindow.
        services.UpdateTimeoutMs = 1000;
    }
    void CreateWindow()
    {
        Open(true); // the window's own polling goes on during a check
        // Looked up afresh for each window: the action goes with its window, so after
        // window.reset() the old pointer must not be used.
        checkUpdate = Find<QAction>("N9");
        ASSERT_NE(checkUpdate, nullptr);
    }
    bool CheckRunning() const
    {
        const auto *check = window->findChild<TUpdateCheck *>("IdHTTP1");
        return check && check->IsRunning();
    }
    // What the user sees of a running check: the busy cursor over the
    // window and the menu item greyed out.
    bool LooksBusy() const
    {
        // The attribute says that the window has a cursor of its own, which cursor() alone doesn't
        // tell. The menu item isn't looked at here; tests ask checkUpdate->isEnabled().
        return window->testAttribute(Qt::WA_SetCursor) && window->cursor().shape() == Qt::BusyCursor;
    }
    // Gives the command and serves events until its answer has been told:
    // the answer comes a turn of the event loop after the request ends.
    bool CheckAndWaitForTheAnswer()
    {
        checkUpdate->trigger();
        auto *check = window->findChild<TUpdateCheck *>("IdHTTP1");
        if (!check)
            return false;
        int answers = 0;
        // Slots run in the order of their connection, so the counter rises after the slots that
        // the window connected earlier have run.
        const auto counting = QObject::connect(check, &TUpdateCheck::Finished, [&answers] { ++answers; });
        const bool answered = ServeEventsUntil([&] { return answers > 0; });
        // The lambda refers to a local variable, while the check lives on in the window and may
        // run again, so the connection must end with this call.
        QObject::disconnect(counting);
        return answered;
    }

    QAction *checkUpdate = nullptr;
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test beside the fixture's own.
class UpdateCommand : public UpdateWindow, public ::testing::WithParamInterface<TCommandCase> {};

TEST_P(UpdateCommand, SaysWhatTheServerAnswered)
{
    const TCommandCase &c = GetParam();
    services.UpdateServerUrl =
        c.mode.isEmpty() ? QStringLiteral("http://127.0.0.1:%1").arg(RefusedPort()) : Server->Url(c.mode);
    boxes.Answer = c.answer;
    CreateWindow();

    ASSERT_TRUE(CheckAndWaitForTheAnswer());

    switch (c.box) {
    case TBox::None:
        EXPECT_TRUE(boxes.Shown.empty());
        break;
    case TBox::UpToDate:
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, UpToDateText);
        EXPECT_EQ(boxes.Shown[0].Caption, "Kelvora");
        EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Information);
        EXPECT_EQ(boxes.Shown[0].Buttons, QMessageBox::Ok);
        break;
    case TBox::NewBuild:
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, NewBuildText);
        EXPECT_EQ(boxes.Shown[0].Caption, "Kelvora");
        EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Question);
        EXPECT_EQ(boxes.Shown[0].Buttons, QMessageBox::Yes | QMessageBox::No);
        break;
    case TBox::Failed:
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, FailedText);
        EXPECT_EQ(boxes.Shown[0].Caption, "Kelvora");
        EXPECT_EQ(boxes.Shown[0].Icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.Shown[0].Buttons, QMessageBox::Ok);
        break;
    }
    // The whole list is compared, so the address must have been opened exactly once. A No, or a
    // box other than the question, must open nothing.
    if (c.downloads)
        EXPECT_EQ(shell.Opened, QStringList{services.UpdateServerUrl + DownloadFile});
    else
        EXPECT_TRUE(shell.Opened.isEmpty()) << shell.Opened.join(' ').toStdString();
    // Whatever the answer, the check is over for the user too.
    EXPECT_FALSE(LooksBusy());
    EXPECT_TRUE(checkUpdate->isEnabled());
}

// The rows count on the program's own build number being 3: with another one, the "three" modes
// would no longer be the same build. An empty body shows no box at all. Some failing rows answer
// Yes to show that this alone doesn't start a download.
INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCommand,
    ::testing::Values(TCommandCase{"SameBuild", "three", QMessageBox::Ok, TBox::UpToDate, false},
                      TCommandCase{"SameBuildWithLineBreak", "three-newline", QMessageBox::Ok, TBox::UpToDate, false},
                      TCommandCase{"SameBuildWithWhiteSpace", "three-crlf", QMessageBox::Ok, TBox::UpToDate, false},
                      TCommandCase{"HigherBuildYes", "four", QMessageBox::Yes, TBox::NewBuild, true},
                      TCommandCase{"HigherBuildNo", "four", QMessageBox::No, TBox::NewBuild, false},
                      TCommandCase{"LowerBuildYes", "two", QMessageBox::Yes, TBox::NewBuild, true},
                      TCommandCase{"EmptyBody", "empty", QMessageBox::Ok, TBox::None, false},
                      TCommandCase{"HtmlPage", "html", QMessageBox::Yes, TBox::Failed, false},
                      TCommandCase{"NotFound", "missing", QMessageBox::Ok, TBox::Failed, false},
                      TCommandCase{"ServerErrorWithBuildBody", "server-error", QMessageBox::Ok, TBox::Failed, false},
                      TCommandCase{"Megabytes", "huge", QMessageBox::Yes, TBox::Failed, false},
                      TCommandCase{"MegabytesUnannounced", "huge-unsized", QMessageBox::Yes, TBox::Failed, false},
                      TCommandCase{"RefusedPort", "", QMessageBox::Ok, TBox::Failed, false},
                      TCommandCase{"SilentServer", "silent", QMessageBox::Ok, TBox::Failed, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateWindow, KeepsTheWindowWorkingWhileTheServerIsSilent)
{
    services.UpdateServerUrl = Server->Url("silent");
    // Leaves room for the 500 ms wait and the second click while the first check is still out.
    services.UpdateTimeoutMs = 1500;
    CreateWindow();
    window->show();
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    // Could fire about 75 times during the 1500 ms of the check. The 20 ticks asked for below
    // leave room for a loaded machine, while a blocked event loop would give close to none.
    other.start(20);
    const int pollsBefore = source.IfReads;

    checkUpdate->trigger();
    // The command came back at once; the answer is still out.
    EXPECT_TRUE(CheckRunning());
    EXPECT_TRUE(boxes.Shown.empty());
    QTest::qWait(500);
    checkUpdate->trigger(); // a second click while the first check runs
    ASSERT_TRUE(ServeEventsUntil([&] { return !CheckRunning(); }));

    // Timers kept firing: the window's own polling and any other.
    EXPECT_GE(ticks, 20);
    EXPECT_GE(source.IfReads - pollsBefore, 2);
    // Gives a second box, caused by the second click, time to appear.
    QTest::qWait(200);
    ASSERT_EQ(boxes.Shown.size(), 1u) << "one check, one answer";
    EXPECT_EQ(boxes.Shown[0].Text, FailedText);
}

TEST_F(UpdateWindow, LooksBusyUntilTheAnswerOrTheTimeOut)
{
    for (const char *mode : {"four", "silent"}) {
        SCOPED_TRACE(mode);
        services.UpdateServerUrl = Server->Url(mode);
        CreateWindow();
        ASSERT_FALSE(LooksBusy());
        // Both start at the opposite of what is expected, so the checks below fail if OnShow never
        // ran.
        bool busyAtTheAnswer = true;
        bool enabledAtTheAnswer = false;
        checkUpdate->trigger();
        EXPECT_TRUE(LooksBusy());
        EXPECT_FALSE(checkUpdate->isEnabled());
        checkUpdate->trigger(); // greyed out: no second request
        EXPECT_TRUE(CheckRunning());

        // The answer box, however long the user leaves it open, stands on a
        // window that is no longer busy.
        boxes.OnShow = [&] {
            // Read while the box is being shown; afterwards nobody could tell whether the busy
            // state ended before the box or after it.
            busyAtTheAnswer = LooksBusy();
            enabledAtTheAnswer = checkUpdate->isEnabled();
        };
        ASSERT_TRUE(ServeEventsUntil([&] { return !boxes.Shown.empty(); }));
        EXPECT_FALSE(busyAtTheAnswer);
        EXPECT_TRUE(enabledAtTheAnswer);
        EXPECT_EQ(boxes.Shown.size(), 1u);
        // Prepares the next round: OnShow refers to this round's variables and has to go before
        // they do, and a box left in Shown would end the next wait at once.
        boxes.OnShow = nullptr;
        boxes.Shown.clear();
        window.reset();
    }
}

TEST_F(UpdateWindow, ADownloadTheDesktopCannotOpenIsShownAsALink)
{
    services.UpdateServerUrl = Server->Url("four");
    boxes.Answer = QMessageBox::Yes;
    shell.Fails = true;
    CreateWindow();
    ASSERT_TRUE(CheckAndWaitForTheAnswer());
    const QString link = services.UpdateServerUrl + DownloadFile;
    // The address is recorded even though the opening fails. The failure then brings a second box
    // after the question, with the same address in its text.
    EXPECT_EQ(shell.Opened, QStringList{link});
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Text, NewBuildText);
    EXPECT_EQ(boxes.Shown[1].Icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Shown[1].Text, "Не удалось открыть ссылку. Откройте её вручную:\n" + link);
}

TEST_F(UpdateWindow, AsksAgainOnTheNextClick)
{
    services.UpdateServerUrl = Server->Url("three");
    CreateWindow();
    for (int i = 0; i < 2; ++i) {
        // Both rounds use the same window, so the first check must leave it ready for another.
        ASSERT_TRUE(CheckAndWaitForTheAnswer());
    }
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[1].Text, UpToDateText);
}

TEST_F(UpdateWindow, ClosingTheWindowDuringACheckShowsNothing)
{
    services.UpdateServerUrl = Server->Url("silent");
    CreateWindow();
    checkUpdate->trigger();
    QTest::qWait(100);
    window.reset();
    // Longer than the 1000 ms limit from SetUp, so a time-out that outlived the window would have
    // fired by now and shown its box.
    QTest::qWait(1500);
    EXPECT_TRUE(boxes.Shown.empty());
}

} // namespace
