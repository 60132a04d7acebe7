// The address page of the main window: the button, the memo filled by a
// trace, and the window closing while traces run.

#include "tests/fakes/FakeIfTableSource.h"
#include "tests/trace/PathFakes.h"
#include "tests/fakes/QStringPrinter.h"
#include "platform/system/SystemClock.h"
#include "app/SystemServices.h"
#include "tests/trace/TraceFakes.h"
#include "app/TraficMonitor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTableView>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <vector>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// An address from the block reserved for documentation. Both the fake resolver and the scripted
// ICMP answers use it, which is what lets a trace of target.example finish.
const uint32_t Target = Ip("192.0.2.50");

// SetUp fills the services with fakes, a test may then swap some of them or add names, and Open
// builds the window from what the services hold at that moment; a service replaced after Open
// would come too late for it. Results reach the widgets through the event loop, so tests wait with
// WaitFor rather than checking at once.
class AddressPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services take plain pointers to members of the fixture, so these must outlive the
        // window. The declaration order below sees to that.
        services.IfSource = &source;
        services.Clock = &clock;
        services.ExecutablePath = dir.filePath("kelvora");
        resolver = std::make_shared<TFakeResolver>();
        // The key is what the user types and the first value is the host name the memo shows. The
        // "markup" entry makes the two differ, so that a test can tell which one is displayed.
        resolver->Forward[QStringLiteral("target.example")] = {QStringLiteral("target.example"), Target};
        resolver->Forward[QStringLiteral("markup")] = {QStringLiteral("<b>bold</b>&amp;"), Target};
        resolver->Reverse[Ip("10.0.0.1")] = QStringLiteral("<a href=\"x\">router</a>");
        services.Resolver = resolver;
        services.TraceClock = std::make_shared<TSystemClock>();
        services.IcmpEcho = std::make_shared<TScriptedIcmp>(
            [](uint8_t ttl, int) -> std::optional<uint32_t> {
                if (ttl == 0)
                    return std::nullopt;
                return ttl == 1 ? Ip("10.0.0.1") : Target;
            },
            std::make_shared<TFakeTicks>());
        services.TraceClock = std::make_shared<TSystemClock>();
        // Off the session bus: Qt's D-Bus thread, not built for the thread
        // sanitizer, would start with the tray's item, and its frees of what
        // the main thread made look like races there. A connection without
        // a name: looking a name up would start that thread too.
        services.SessionBus = [] { return QDBusConnection(QString()); };
    }

    // Call it after the services are final. It may be called again in one test once the window has
    // been reset; the three widget pointers are then looked up afresh, since the old ones died
    // with the old window.
    void Open()
    {
        window = std::make_unique<TTraficMonitor>(services);
        // With the window's own timer stopped, nothing it drives runs in between while a test
        // processes events.
        window->Timer()->stop();
        edAddress = window->findChild<QLineEdit *>("edAddress");
        bCheck = window->findChild<QPushButton *>("bCheck");
        edMemo = window->findChild<QPlainTextEdit *>("edMemo");
        ASSERT_TRUE(edAddress && bCheck && edMemo);
    }

    // Processes events while it polls, which the traces need in order to hand their lines to the
    // memo. It returns false after 10 seconds, so a test states the failure itself.
    static bool WaitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10000); }

    QTemporaryDir dir;
    TFakeIfTableSource source;
    TFakeClock clock;
    std::shared_ptr<TFakeResolver> resolver;
    TSystemServices system;
    // Initialised from system, which therefore has to be declared before it.
    TMonitorServices services = system.Services();
    // Members are destroyed in reverse order, so the window goes before the services, the fake
    // clock and the fake table source it was built on. Keep it declared after them.
    std::unique_ptr<TTraficMonitor> window;
    QLineEdit *edAddress = nullptr;
    QPushButton *bCheck = nullptr;
    QPlainTextEdit *edMemo = nullptr;
};

} // namespace

TEST_F(AddressPage, LaysOutItsControls)
{
    Open();
    EXPECT_EQ(window->findChild<QLabel *>("Label16")->text(),
              QStringLiteral("Введите текстовый адрес или IP и нажмите кнопку \"Получить информацию\".  "));
    EXPECT_EQ(bCheck->text(), QStringLiteral("Получить информацию"));
    EXPECT_FALSE(bCheck->isEnabled());
    EXPECT_TRUE(edAddress->text().isEmpty());
    EXPECT_TRUE(edMemo->isReadOnly());
    EXPECT_TRUE(edMemo->toPlainText().isEmpty());
    EXPECT_TRUE(window->findChild<QWidget *>("catAddressInfo")->isAncestorOf(edMemo));
}

// The rule is about character codes, not Unicode blanks: codes up to 32 are trimmed and 33 is the
// first that counts. So " \x21" enables the button, while "\x01\x1f " leaves it disabled.
TEST_F(AddressPage, TheButtonIsEnabledExactlyWhenTheTrimmedTextIsNotEmpty)
{
    Open();
    struct {
        const char16_t *text;
        bool enabled;
    } const cases[] = {
        {u"", false},       {u" ", false},
        {u"\t  \t", false}, {u"\x01\x1f ", false}, // every code up to 32 counts as a blank
        {u"a", true},       {u"  example.org  ", true},
        {u" \x21", true},   {u"\u00A0", true}, // a no-break space is not below 33
        {u"", false},                          // and deleting it all disables again
    };
    for (const auto &c : cases) {
        // The same box is used for all the cases, so their order matters. The first empty text
        // changes nothing and checks the state the window opened with; the last one follows a
        // non-empty text and checks that the button is disabled again.
        edAddress->setText(QString::fromUtf16(c.text));
        EXPECT_EQ(bCheck->isEnabled(), c.enabled) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST_F(AddressPage, EnterInTheAddressPressesTheButtonWhenItIsEnabled)
{
    // This fake gives no answer, so a started trace stays waiting and Waiting() tells how many
    // there are.
    auto icmp = std::make_shared<TSilentIcmp>();
    services.IcmpEcho = icmp;
    Open();
    QSignalSpy presses(bCheck, &QPushButton::clicked);
    edAddress->setText(QStringLiteral("  "));
    QTest::keyClick(edAddress, Qt::Key_Return);
    EXPECT_EQ(presses.count(), 0) << "the button is disabled";
    edAddress->setText(QStringLiteral("target.example"));
    QTest::keyClick(edAddress, Qt::Key_Return);
    EXPECT_EQ(presses.count(), 1);
    ASSERT_TRUE(WaitFor([&] { return icmp->Waiting() == 1; })) << "the trace has started";
    QTest::keyClick(edAddress, Qt::Key_Enter); // the keypad's
    EXPECT_EQ(presses.count(), 2);
    // The traces are still waiting here, so the window is destroyed with them under way; that must
    // end them rather than hang.
    window.reset();
}

TEST_F(AddressPage, ATraceFillsTheMemoLineByLine)
{
    Open();
    // The expected text below does not contain this line, so the test also proves that a new trace
    // clears the memo first.
    edMemo->setPlainText(QStringLiteral("old output"));
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    // The two hop lines differ in form: the router has a reverse name and shows as name [address],
    // while the target has none and shows as the bare address.
    const QString expected = QStringLiteral("Хост: target.example\nIP: 192.0.2.50\n\nТрассировка маршрута\n"
                                            " 1. <a href=\"x\">router</a> [10.0.0.1], N мсек\n"
                                            " 2. 192.0.2.50, N мсек\n"
                                            "Трассировка маршрута завершена\n");
    // The window measures with the real clock.
    const auto shown = [&] {
        // Replaces the measured time with N, so ", 12 мсек" and ", 0 мсек" compare equal. The rest
        // of the text must match to the character.
        return edMemo->toPlainText().replace(QRegularExpression(QStringLiteral(", \\d+ мсек\n")),
                                             QStringLiteral(", N мсек\n"));
    };
    ASSERT_TRUE(WaitFor([&] { return shown() == expected; })) << shown().toStdString();
    EXPECT_TRUE(bCheck->isEnabled());
}

// Checks the three things that keep the columns: a fixed-width font, no wrapping of hop lines, and
// a sideways scroll bar for what does not fit.
TEST_F(AddressPage, HopLinesKeepTheirColumnsAndScrollSidewaysRatherThanBreak)
{
    // A name far wider than the memo.
    resolver->Reverse[Ip("10.0.0.1")] = QStringLiteral("a-very-long-reverse-name-of-a-router-on-the-way").repeated(4);
    Open();
    // Selects the second entry of the navigation tree, the address page. The memo has to be on the
    // visible page for its scroll bar to be shown.
    window->findChild<QTreeWidget *>("tvNavigation")
        ->setCurrentItem(window->findChild<QTreeWidget *>("tvNavigation")->topLevelItem(1));
    window->show();
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return edMemo->toPlainText().endsWith(QStringLiteral("завершена\n")); }));

    // The desktop's fixed-width face: a digit is as wide as a blank and a W.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    EXPECT_EQ(QFontInfo(edMemo->font()).family(), QFontInfo(fixed).family());
    const QFontMetrics metrics(edMemo->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('1')), metrics.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('1')), metrics.horizontalAdvance(QLatin1Char(' ')));

    // Every line stays one line, and the memo scrolls to its end.
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(edMemo->document()->documentLayout());
    for (QTextBlock block = edMemo->document()->begin(); block.isValid(); block = block.next()) {
        // The plain text layout works out blocks on demand, so without this call the line count of
        // a block not yet drawn could not be relied on.
        layout->ensureBlockLayout(block);
        EXPECT_EQ(block.layout()->lineCount(), 1) << block.text().toStdString();
    }
    // The scroll bar's range follows the layout a little later, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(WaitFor([&] { return edMemo->horizontalScrollBar()->maximum() > 0; }));
    EXPECT_TRUE(edMemo->horizontalScrollBar()->isVisible());
}

TEST_F(AddressPage, AnIcmpRefusalIsWrappedToTheMemoAndTheMemoShowsItsFocus)
{
    // The script is reached through the pointer SetUp stored, so this test relies on IcmpEcho
    // still being the TScriptedIcmp made there.
    std::static_pointer_cast<TScriptedIcmp>(services.IcmpEcho)->OpenError =
        QStringLiteral("Не удалось открыть ICMP-сокет: Permission denied. Трассировку разрешает настройка ядра "
                       "net.ipv4.ping_group_range (группа пользователя должна входить в её диапазон) или возможность "
                       "CAP_NET_RAW у программы");
    Open();
    // Where the message breaks depends on the width of the memo, so the window gets a fixed size
    // before the trace starts.
    window->resize(1270, 700);
    window->findChild<QTreeWidget *>("tvNavigation")
        ->setCurrentItem(window->findChild<QTreeWidget *>("tvNavigation")->topLevelItem(1));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return edMemo->toPlainText().contains(QStringLiteral("CAP_NET_RAW")); }));
    QTest::qWait(50); // the scroll bar follows the layout
    EXPECT_EQ(edMemo->horizontalScrollBar()->maximum(), 0) << edMemo->toPlainText().toStdString();
    // toPlainText does not report the breaks a view makes by wrapping, so this newline is a real
    // character put into the text. The message set above has a blank at that place.
    EXPECT_TRUE(edMemo->toPlainText().contains(QStringLiteral("\nнастройка ядра")))
        << edMemo->toPlainText().toStdString();

    // A user of the keyboard sees that the keys now go to the memo: a frame
    // in the highlight colour round it, which it lacks without the focus.
    const auto highlighted = [&] {
        // Counts the pixels drawn in exactly the highlight colour. The mask drops the alpha byte,
        // which may differ between the grabbed image and the palette.
        const QImage image = edMemo->grab().toImage();
        const QRgb highlight = edMemo->palette().color(QPalette::Highlight).rgb();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == (highlight & 0xFFFFFF);
        return count;
    };
    // The focus is first moved to the button, so that the first count is taken from a memo without
    // its frame. Highlight-coloured pixels from other causes are in both counts and cancel out.
    bCheck->setFocus();
    ASSERT_TRUE(WaitFor([&] { return bCheck->hasFocus(); }));
    const int without = highlighted();
    edMemo->setFocus();
    ASSERT_TRUE(WaitFor([&] { return edMemo->hasFocus(); }));
    // A ring one pixel thick has 2 * (w + h) - 4 pixels, so the frame must be thicker than that to
    // pass. For a memo of 600 by 400 the limit is 2000: a one-pixel ring gives 1996 and fails, a
    // two-pixel ring gives 3984 and passes.
    EXPECT_GT(highlighted(), without + 2 * (edMemo->width() + edMemo->height())) << "no frame round the focused memo";
}

// Names come from DNS, so the tags and the entity must appear letter for letter: "&amp;" stays
// five characters and does not turn into an ampersand.
TEST_F(AddressPage, NamesWithMarkupShowAsTheyAre)
{
    Open();
    edAddress->setText(QStringLiteral("markup"));
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return edMemo->toPlainText().endsWith(QStringLiteral("завершена\n")); }));
    EXPECT_TRUE(edMemo->toPlainText().startsWith(QStringLiteral("Хост: <b>bold</b>&amp;\n")));
    EXPECT_TRUE(edMemo->toPlainText().contains(QStringLiteral("<a href=\"x\">router</a> [10.0.0.1]")));
}

// Where each character of a memo line is drawn, from the memo's own layout.
static std::vector<qreal> XOf(QPlainTextEdit *memo, const QTextBlock &block, const std::vector<qsizetype> &positions)
{
    auto *layout = qobject_cast<QPlainTextDocumentLayout *>(memo->document()->documentLayout());
    layout->ensureBlockLayout(block);
    // Looks at the first layout line alone, so the caller has to keep the block unwrapped. A
    // position beyond that line is reported as a failure, because its x would not be comparable
    // with the others.
    const QTextLine line = block.layout()->lineAt(0);
    std::vector<qreal> x;
    for (const qsizetype p : positions) {
        EXPECT_LT(p, line.textStart() + line.textLength()) << "on a later line";
        // Takes a position in the text and returns where it is drawn. In right-to-left text, x
        // falls as the position grows.
        x.push_back(line.cursorToX(int(p)));
    }
    return x;
}

TEST_F(AddressPage, RightToLeftNamesLeaveTheHopLineInItsOrder)
{
    // A right-to-left desktop, and reverse names in Hebrew and Arabic.
    QApplication::setLayoutDirection(Qt::RightToLeft);
    // The layout direction belongs to the whole application. The guard restores it even when an
    // ASSERT leaves the test early, so that later tests do not run mirrored.
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    resolver->Reverse[Ip("10.0.0.1")] = QString::fromUtf16(u"\u05E0\u05EA\u05D1.example");
    resolver->Reverse[Target] = QString::fromUtf16(u"\u0645\u062B\u0627\u0644 \u0661\u0662");
    Open();
    edMemo->setLineWrapMode(QPlainTextEdit::NoWrap); // each line one line of the layout
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return edMemo->toPlainText().endsWith(QStringLiteral("завершена\n")); }));

    int hops = 0;
    for (QTextBlock block = edMemo->document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // The direction the memo resolves for the line, which its first
        // strong letter, a right-to-left one here, would otherwise decide.
        EXPECT_EQ(block.textDirection(), Qt::LeftToRight) << text.toStdString();
        // Picks out the hop lines; the host, address and heading lines have their direction
        // checked but have no columns to compare.
        if (!text.endsWith(QStringLiteral(" мсек")))
            continue;
        ++hops;
        // " N. name [address], T мсек": left to right, the hop number, every
        // character of the name, the bracket, the address and the time.
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        // Both the bracket and the comma are searched from the end, so that a name containing
        // either would not be mistaken for the end of the name. The dot is searched from the
        // start, because the names contain dots too.
        const qsizetype bracket = text.lastIndexOf(QStringLiteral(" ["));
        const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
        ASSERT_TRUE(dot > 0 && bracket > dot && comma > bracket) << text.toStdString();
        std::vector<qsizetype> name;
        // In a line starting " 1. " the dot is at 2, so the name starts at 4 and runs up to the
        // blank before the bracket.
        for (qsizetype i = dot + 2; i < bracket; ++i)
            name.push_back(i);
        const auto nameX = XOf(edMemo, block, name);
        // Position 1 is the digit of the hop number, after the padding blank, and bracket + 2
        // skips " [" to the first digit of the address. The last position is the end of the time
        // unit.
        const auto x = XOf(edMemo, block, {1, bracket + 2, comma, text.size() - 1});
        // The smallest and largest x of the name are used, not its first and last characters,
        // because a right-to-left name is drawn with its first letter on the right.
        EXPECT_LT(x[0], *std::min_element(nameX.begin(), nameX.end())) << text.toStdString();
        EXPECT_LT(*std::max_element(nameX.begin(), nameX.end()), x[1]) << text.toStdString();
        EXPECT_LT(x[1], x[2]) << text.toStdString();
        EXPECT_LT(x[2], x[3]) << text.toStdString();
    }
    // Without this count the test would pass if no line had been recognised as a hop.
    EXPECT_EQ(hops, 2);
}

// A second press neither replaces the first trace nor waits for it: both must be waiting for an
// answer at the same time. As no hop is ever answered, the memo ends with the heading.
TEST_F(AddressPage, TwoPressesRunTwoTraces)
{
    auto icmp = std::make_shared<TSilentIcmp>();
    services.IcmpEcho = icmp;
    Open();
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return icmp->Waiting() == 2; }));
    EXPECT_TRUE(edMemo->toPlainText().endsWith(QStringLiteral("Трассировка маршрута\n")));
    window.reset();
}

TEST_F(AddressPage, ClosingTheWindowStopsTracesWaitingForAnswers)
{
    auto icmp = std::make_shared<TSilentIcmp>();
    services.IcmpEcho = icmp;
    Open();
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return icmp->Waiting() == 1; }));
    window->close();
    window.reset();
    // Checked straight after the reset, with no waiting: the window's destruction may not return
    // while a trace still waits for an answer.
    EXPECT_EQ(icmp->Waiting(), 0);
    QCoreApplication::processEvents(); // nothing queued for the memo is left to run
}

TEST_F(AddressPage, ClosingTheWindowReleasesTracesWaitingForTheMemo)
{
    // WaitFor must not be used in this test: it would process events and so let the traces show
    // their lines. The test succeeds by finishing, since a destructor that waited for traces which
    // themselves wait for this thread would hang.
    Open();
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    bCheck->click();
    // No events are processed: both traces wait in the call that shows their first line.
    window.reset();
    QCoreApplication::processEvents();
}

TEST_F(AddressPage, TheMonitorFillsItsTableUntilStopped)
{
    // TTL 1 is answered by the router and larger ones by the target, so the table settles at two
    // rows.
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.0.1"), id, to, {}};
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    });
    services.IcmpProbes = probes;
    Open();
    auto *bMonitor = window->findChild<QPushButton *>("bMonitor");
    auto *tvPath = window->findChild<QTableView *>("tvPath");
    ASSERT_TRUE(bMonitor && tvPath);
    EXPECT_EQ(bMonitor->text(), QStringLiteral("Мониторинг"));
    EXPECT_FALSE(bMonitor->isEnabled());
    EXPECT_TRUE(tvPath->isHidden()); // the page of a user who only traces is as it was
    for (const char *name : {"bMonitor", "tvPath", "bCopyPath", "lPathStatus"})
        EXPECT_FALSE(window->findChild<QWidget *>(name)->accessibleName().isEmpty()) << name;

    edAddress->setText(QStringLiteral("target.example"));
    ASSERT_TRUE(bMonitor->isEnabled());
    bMonitor->click();
    EXPECT_EQ(bMonitor->text(), QStringLiteral("Стоп"));
    EXPECT_EQ(bMonitor->accessibleName(), QStringLiteral("Стоп"));
    EXPECT_FALSE(tvPath->isHidden());
    QAbstractItemModel *model = tvPath->model();
    // The router's name comes a second after its address, looked up aside;
    // as plain text: markup from DNS is never read as such.
    const QString router = resolver->Reverse[Ip("10.0.0.1")] + QStringLiteral(" [10.0.0.1]");
    // The row count alone is not enough, because the first row appears with the bare address and
    // gets its name later. Waiting for both also leaves time for the second round that the next
    // check expects.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 2 && model->index(0, 1).data().toString() == router; }));
    EXPECT_GE(model->index(0, 3).data().toInt(), 2);
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("192.0.2.50"));
    // A short caption over the narrow figures, the whole word its tip.
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Пот. %"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Потери %"));
    EXPECT_TRUE(edMemo->toPlainText().isEmpty()); // the one-pass trace's memo is untouched

    // The copied heading has the whole word "Потери %" and not the short caption of the table,
    // with tabs between the columns.
    window->findChild<QPushButton *>("bCopyPath")->click();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("№\tУзел\tПотери %")));

    bMonitor->click();
    EXPECT_EQ(bMonitor->text(), QStringLiteral("Мониторинг"));
    const int sent = probes->Sent();
    // qWait keeps processing events, so a round still scheduled after the stop would have its
    // chance to run and raise the count.
    QTest::qWait(1300);
    EXPECT_EQ(probes->Sent(), sent); // stopped: no more rounds
    EXPECT_EQ(model->rowCount(), 2); // the last figures stay to be read
}

// Tab goes through the table and on to the button under it, and back: the
// arrows, not Tab, go from cell to cell.
TEST_F(AddressPage, TabLeavesThePathTableForTheCopyButton)
{
    // TTL 1 and 2 are answered from two different addresses and TTL 3 by the target, which gives
    // the three rows the test waits for.
    services.IcmpProbes = std::make_shared<TScriptedProbes>([](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl < 3)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.0.1") + ttl, id, to, {}};
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    });
    Open();
    window->show();
    // Keyboard focus needs an active window, so showing it is not enough for the focus checks
    // below.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->findChild<QTreeWidget *>("tvNavigation")
        ->setCurrentItem(window->findChild<QTreeWidget *>("tvNavigation")->topLevelItem(1));
    edAddress->setText(QStringLiteral("target.example"));
    window->findChild<QPushButton *>("bMonitor")->click();
    auto *table = window->findChild<QTableView *>("tvPath");
    ASSERT_TRUE(WaitFor([&] { return table->model()->rowCount() == 3; }));
    table->setFocus(Qt::TabFocusReason);
    // Starts from a known row, so that one press of Down must lead to row 1.
    table->setCurrentIndex(table->model()->index(0, 0));
    ASSERT_EQ(QApplication::focusWidget(), table);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1) << "the arrows still move in the table";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Копировать"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), table);
}

TEST_F(AddressPage, TheMonitorWaitsForAnswersAsLongAsTheTimeOutSays)
{
    // A path of a second and a half: lost with the time-out of a second it
    // opens with, answered with three.
    auto probes = std::make_shared<TScriptedProbes>([](uint32_t to, uint8_t ttl, TProbeId id) {
        if (ttl == 1)
            return TProbeAnswer{TIcmpAnswerKind::TimeExceeded, 0, Ip("10.0.0.1"), id, to, {}};
        return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}};
    });
    probes->Delay = std::chrono::milliseconds(1500);
    services.IcmpProbes = probes;
    Open();
    auto *timeout = window->findChild<QDoubleSpinBox *>("sePathTimeout");
    ASSERT_TRUE(timeout);
    EXPECT_FALSE(timeout->accessibleName().isEmpty());
    EXPECT_DOUBLE_EQ(timeout->value(), 1.0);
    // Has to be set before the monitor starts, as the box is disabled while it runs. The value is
    // in seconds, so 3.0 leaves room for the delay of 1500 ms.
    timeout->setValue(3.0);
    edAddress->setText(QStringLiteral("target.example"));
    auto *bMonitor = window->findChild<QPushButton *>("bMonitor");
    bMonitor->click();
    EXPECT_FALSE(timeout->isEnabled()); // the rounds under way keep theirs
    QAbstractItemModel *model = window->findChild<QTableView *>("tvPath")->model();
    // A row may exist before its time is known, so the wait also asks for text in column 4. That
    // column is in milliseconds, hence the limit of 1500.0 below.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 2 && !model->index(1, 4).data().toString().isEmpty(); }));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("192.0.2.50"));
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("0.0"));
    EXPECT_GE(model->index(1, 4).data().toString().toDouble(), 1500.0);
    bMonitor->click();
    EXPECT_TRUE(timeout->isEnabled());
}

TEST_F(AddressPage, TheTimeOutIsKeptInTheSettingsAndComesBackWithTheWindow)
{
    QTemporaryDir config;
    services.Settings.UserConfigFolder = config.path();
    const QString file = config.filePath(QStringLiteral("Kelvora.conf"));
    // Gives an empty text when the file does not exist, so the check that opening writes nothing
    // holds with or without a file.
    auto read = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    Open();
    auto *timeout = window->findChild<QDoubleSpinBox *>("sePathTimeout");
    ASSERT_TRUE(timeout);
    EXPECT_DOUBLE_EQ(timeout->value(), 1.0);
    EXPECT_FALSE(read().contains(QStringLiteral("path-timeout"))); // opening writes nothing
    timeout->setValue(2.5);
    // The window is still open here: the value must be written when it changes, not when the
    // window closes.
    EXPECT_TRUE(read().contains(QStringLiteral("\"path-timeout\"=\"2.5\"\n"))) << read().toStdString();

    window.reset();
    Open();
    timeout = window->findChild<QDoubleSpinBox *>("sePathTimeout");
    EXPECT_DOUBLE_EQ(timeout->value(), 2.5);

    // A value written by hand outside the box's range comes back at its edge.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Written while the second window is still open. Closing that window must not save its 2.5
    // over this value, or the next one would not come back with 60.0.
    f.write("\"path-timeout\"=\"600\"\n");
    f.close();
    window.reset();
    Open();
    timeout = window->findChild<QDoubleSpinBox *>("sePathTimeout");
    EXPECT_DOUBLE_EQ(timeout->value(), 60.0);

    // The restored value is the one the monitor starts with.
    timeout->setValue(3.0);
    window.reset();
    auto probes = std::make_shared<TScriptedProbes>(
        [](uint32_t to, uint8_t, TProbeId id) { return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}}; });
    // Longer than the default time-out of one second and shorter than the restored three. An
    // answer with no loss therefore proves that the monitor took the restored value and not the
    // default.
    probes->Delay = std::chrono::milliseconds(1500);
    services.IcmpProbes = probes;
    Open();
    edAddress->setText(QStringLiteral("target.example"));
    window->findChild<QPushButton *>("bMonitor")->click();
    QAbstractItemModel *model = window->findChild<QTableView *>("tvPath")->model();
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() >= 1 && !model->index(0, 4).data().toString().isEmpty(); }));
    EXPECT_EQ(model->index(0, 2).data().toString(), QStringLiteral("0.0"));
    window->findChild<QPushButton *>("bMonitor")->click();
}

TEST_F(AddressPage, TheMonitorTakesIpv6AddressesAndNamesAndTheFamilyChosen)
{
    in6_addr six{};
    ASSERT_EQ(inet_pton(AF_INET6, "fd00:9::50", &six), 1);
    resolver->Forward[QStringLiteral("both.example")] = {QStringLiteral("both.example"), Target};
    resolver->Forward6[QStringLiteral("both.example")] = TIpAddress::FromV6(six.s6_addr);
    // An address typed as a number goes through the resolver as well, so the fake needs an entry
    // for it under its own text.
    resolver->Forward6[QStringLiteral("fd00:9::50")] = TIpAddress::FromV6(six.s6_addr);
    // Takes a TIpAddress, unlike the scripts of the other tests, because the target may be of
    // either family here.
    services.IcmpProbes = std::make_shared<TScriptedProbes>([](TIpAddress to, uint8_t, TProbeId id) {
        return std::optional<TProbeAnswer>(TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}});
    });
    Open();
    auto *family = window->findChild<QComboBox *>("cbPathFamily");
    ASSERT_TRUE(family);
    EXPECT_FALSE(family->accessibleName().isEmpty());
    auto *bMonitor = window->findChild<QPushButton *>("bMonitor");
    QAbstractItemModel *model = window->findChild<QTableView *>("tvPath")->model();
    const struct {
        const char *Host;
        int Choice; // IPv4/IPv6, IPv4, IPv6
        const char *Shown;
    } cases[] = {
        {"both.example", 0, "fd00:9::50"}, // the resolver's preference
        {"both.example", 1, "192.0.2.50"}, {"both.example", 2, "fd00:9::50"},
        {"fd00:9::50", 0, "fd00:9::50"},   {"target.example", 0, "192.0.2.50"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Host) + " " + std::to_string(c.Choice));
        edAddress->setText(QString::fromLatin1(c.Host));
        family->setCurrentIndex(c.Choice);
        bMonitor->click();
        EXPECT_FALSE(family->isEnabled()); // the rounds under way keep their address
        ASSERT_TRUE(WaitFor([&] { return model->rowCount() >= 1 && !model->index(0, 1).data().toString().isEmpty(); }));
        EXPECT_EQ(model->index(0, 1).data().toString(), QString::fromLatin1(c.Shown));
        bMonitor->click();
        EXPECT_TRUE(family->isEnabled());
    }
    // IPv6 asked of a name without an IPv6 address: the resolver's reason.
    edAddress->setText(QStringLiteral("target.example"));
    family->setCurrentIndex(2);
    bMonitor->click();
    // target.example has an entry in Forward but none in Forward6, so the lookup fails and its
    // reason must reach the status label.
    ASSERT_TRUE(WaitFor([&] {
        return window->findChild<QLabel *>("lPathStatus")->text().contains(QStringLiteral("Address family"));
    })) << window->findChild<QLabel *>("lPathStatus")->text().toStdString();
    bMonitor->click();
}

namespace {
// A Qt message handler is a plain function pointer, so the lambda installed below cannot capture a
// counter and needs one at namespace scope.
int GProbeProblemLines = 0;
}

TEST_F(AddressPage, WhyTheProbesDoNotGoIsShownUnderTheTableAndLoggedOnce)
{
    auto probes = std::make_shared<TScriptedProbes>(
        [](uint32_t to, uint8_t, TProbeId id) { return TProbeAnswer{TIcmpAnswerKind::EchoReply, 0, to, id, to, {}}; });
    services.IcmpProbes = probes;
    Open();
    auto *problem = window->findChild<QLabel *>("lPathProblem");
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->accessibleName().isEmpty());
    edAddress->setText(QStringLiteral("target.example"));
    window->findChild<QPushButton *>("bMonitor")->click();
    QAbstractItemModel *model = window->findChild<QTableView *>("tvPath")->model();
    // Probes go out and are answered first, so the message is seen to appear when sending begins
    // to fail, not from the start.
    ASSERT_TRUE(WaitFor([&] { return model->rowCount() == 1; }));
    EXPECT_TRUE(problem->isHidden());

    GProbeProblemLines = 0;
    // The results of both waits are kept in variables and asserted after the old handler is back.
    // An ASSERT in between would leave the test with this handler still installed.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (text.contains(QStringLiteral("Network is unreachable")))
                ++GProbeProblemLines;
        });
    probes->FailSends("Network is unreachable");
    const bool shown = WaitFor([&] { return !problem->isHidden(); });
    const int sent = probes->Sent();
    // Three more requests that fail the same way: still one line.
    const int failed = probes->FailedSends();
    // If three requests had failed when the count was read, this waits for six. The monitor has to
    // go on trying while the log stays at one line.
    const bool goneOn = WaitFor([&] { return probes->FailedSends() >= failed + 3; });
    qInstallMessageHandler(previous);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(goneOn) << "the monitor stopped trying";
    EXPECT_EQ(problem->text(), QStringLiteral("Не удалось отправить ICMP-запрос: Network is unreachable"));
    EXPECT_EQ(GProbeProblemLines, 1);
    // Sent does not count the failed requests, so it has to stand still for as long as sending
    // fails.
    EXPECT_EQ(probes->Sent(), sent);

    // An empty error lets the requests go out again. The message must then disappear by itself,
    // with no restart of the monitor.
    probes->FailSends({});
    EXPECT_TRUE(WaitFor([&] { return problem->isHidden(); })) << "the route came back";
}
