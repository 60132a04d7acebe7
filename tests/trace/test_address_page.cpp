// The address page of the main window: the button, the memo filled by a
// trace, and the window closing while traces run.

#include "FakeIfTableSource.h"
#include "SystemClock.h"
#include "TraceFakes.h"
#include "TraficMonitor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

const uint32_t Target = Ip("192.0.2.50");

class AddressPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.IfSource = &source;
        services.Clock = &clock;
        services.ExecutablePath = dir.filePath("kelvora");
        resolver = std::make_shared<TFakeResolver>();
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
    }

    void Open()
    {
        window = std::make_unique<TTraficMonitor>(services);
        window->Timer()->stop();
        edAddress = window->findChild<QLineEdit *>("edAddress");
        bCheck = window->findChild<QPushButton *>("bCheck");
        edMemo = window->findChild<QPlainTextEdit *>("edMemo");
        ASSERT_TRUE(edAddress && bCheck && edMemo);
    }

    static bool WaitFor(const std::function<bool()> &done) { return QTest::qWaitFor(done, 10000); }

    QTemporaryDir dir;
    TFakeIfTableSource source;
    TFakeClock clock;
    std::shared_ptr<TFakeResolver> resolver;
    TMonitorServices services;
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

TEST_F(AddressPage, TheButtonIsEnabledExactlyWhenTheTrimmedTextIsNotEmpty)
{
    Open();
    struct {
        const char16_t *text;
        bool enabled;
    } const cases[] = {
        {u"", false},
        {u" ", false},
        {u"\t  \t", false},
        {u"\x01\x1f ", false}, // every code up to 32 counts as a blank
        {u"a", true},
        {u"  example.org  ", true},
        {u" \x21", true},
        {u"\u00A0", true}, // a no-break space is not below 33
        {u"", false},      // and deleting it all disables again
    };
    for (const auto &c : cases) {
        edAddress->setText(QString::fromUtf16(c.text));
        EXPECT_EQ(bCheck->isEnabled(), c.enabled) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST_F(AddressPage, ATraceFillsTheMemoLineByLine)
{
    Open();
    edMemo->setPlainText(QStringLiteral("old output"));
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    const QString expected = QStringLiteral("Хост: target.example\nIP: 192.0.2.50\n\nТрассировка маршрута\n"
                                            " 1. <a href=\"x\">router</a> [10.0.0.1], N мсек\n"
                                            " 2. 192.0.2.50, N мсек\n"
                                            "Трассировка маршрута завершена\n");
    // The window measures with the real clock.
    const auto shown = [&] {
        return edMemo->toPlainText().replace(QRegularExpression(QStringLiteral(", \\d+ мсек\n")),
                                             QStringLiteral(", N мсек\n"));
    };
    ASSERT_TRUE(WaitFor([&] { return shown() == expected; })) << shown().toStdString();
    EXPECT_TRUE(bCheck->isEnabled());
}

TEST_F(AddressPage, NamesWithMarkupShowAsTheyAre)
{
    Open();
    edAddress->setText(QStringLiteral("markup"));
    bCheck->click();
    ASSERT_TRUE(WaitFor([&] { return edMemo->toPlainText().endsWith(QStringLiteral("завершена\n")); }));
    EXPECT_TRUE(edMemo->toPlainText().startsWith(QStringLiteral("Хост: <b>bold</b>&amp;\n")));
    EXPECT_TRUE(edMemo->toPlainText().contains(QStringLiteral("<a href=\"x\">router</a> [10.0.0.1]")));
}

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
    EXPECT_EQ(icmp->Waiting(), 0);
    QCoreApplication::processEvents(); // nothing queued for the memo is left to run
}

TEST_F(AddressPage, ClosingTheWindowReleasesTracesWaitingForTheMemo)
{
    Open();
    edAddress->setText(QStringLiteral("target.example"));
    bCheck->click();
    bCheck->click();
    // No events are processed: both traces wait in the call that shows their first line.
    window.reset();
    QCoreApplication::processEvents();
}
