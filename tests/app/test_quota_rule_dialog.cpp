// The rule dialog's checks: every field as the rules file checks it, the
// name unique among the other rules; a fault keeps the dialog open, names
// the field and puts the focus on its control; sound fields give the rule.

#include "tests/fakes/FakeIfTableSource.h"
#include "tests/fakes/QStringPrinter.h"
#include "app/quota/QuotaRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

// Fills in the quota rule dialog through its child controls, presses accept() and checks either
// the rule it gives back or the fault it shows. TFields finds the controls by object name, so
// those names are part of what is tested, and it holds a reference, so the dialog must outlive it.
// The parameterised test starts from one sound rule and breaks a single field for each case. The
// QuotaRuleDialogNew tests cover units, links, the command and the mending of a fault, and several
// open a second dialog on the rule from the first to see that nothing changes on the way round.
struct TFields {
    TQuotaRuleDialog &d;
    QLineEdit *Line(const char *name) const { return d.findChild<QLineEdit *>(QLatin1String(name)); }
    QComboBox *Combo(const char *name) const { return d.findChild<QComboBox *>(QLatin1String(name)); }
    QSpinBox *Spin(const char *name) const { return d.findChild<QSpinBox *>(QLatin1String(name)); }
};

struct TDialogCase {
    const char *name;
    std::function<void(const TFields &)> fill; // over a sound monthly rule
    const char *field;                         // the field's caption, or nothing: accepted
    const char *control;                       // the control that takes the focus
};

// GoogleTest finds this by argument lookup and prints the case's name in place of a dump of its
// bytes.
void PrintTo(const TDialogCase &c, std::ostream *os)
{
    *os << c.name;
}

// In a combo box that is not editable, setCurrentText picks the entry with exactly this text and
// changes nothing when none matches, so the caption must equal the entry.
void Period(const TFields &f, const char *caption)
{
    f.Combo("cbPeriod")->setCurrentText(QString::fromUtf8(caption));
}

// Each fill spoils one thing and leaves the rest sound, so the fault can only be the one named.
// QSpinBox::setValue clamps to the box's range: the cases with 0 and 32 need a range wider than
// the valid days, or the value would turn into a sound one and the dialog would accept it.
const TDialogCase Cases[] = {
    {"SoundFields", [](const TFields &) {}, nullptr, nullptr},
    {"EmptyName", [](const TFields &f) { f.Line("edName")->setText(QStringLiteral("  ")); }, "Название", "edName"},
    {"NameOfAnotherRule", [](const TFields &f) { f.Line("edName")->setText(QStringLiteral("Домашний")); }, "Название",
     "edName"},
    {"NoAddress", [](const TFields &f) { f.Line("edAddresses")->setText(QStringLiteral("10.0.0.2, 10.0.0.256")); },
     "Адреса", "edAddresses"},
    {"LimitOfZero", [](const TFields &f) { f.Line("edLimit")->setText(QStringLiteral("0")); }, "Лимит", "edLimit"},
    {"LimitNoNumber", [](const TFields &f) { f.Line("edLimit")->setText(QStringLiteral("много")); }, "Лимит",
     "edLimit"},
    {"DayOfMonth0", [](const TFields &f) { f.Spin("seStart")->setValue(0); }, "Начало цикла", "seStart"},
    {"DayOfMonth32", [](const TFields &f) { f.Spin("seStart")->setValue(32); }, "Начало цикла", "seStart"},
    {"Weekday8",
     [](const TFields &f) {
         Period(f, "Неделя");
         // 8 is a sound day of the month, so it is a fault only because the period is now the
         // week.
         f.Spin("seStart")->setValue(8);
     },
     "Начало цикла", "seStart"},
    {"DaysOfLength0",
     [](const TFields &f) {
         Period(f, "Период в днях");
         f.Spin("seLength")->setValue(0);
     },
     "Длина цикла в днях", "seLength"},
    {"Warning100", [](const TFields &f) { f.Line("edWarn")->setText(QStringLiteral("80, 100")); },
     "Предупреждения, проценты", "edWarn"},
    {"NoInterfaceNamed",
     [](const TFields &f) {
         f.Line("edAddresses")->clear();
         // Index 2 is the choice of named interfaces, as the table of links further down shows;
         // edInterfaces stays empty, and that is the fault.
         f.Combo("cbLinks")->setCurrentIndex(2);
     },
     "Интерфейсы", "edInterfaces"},
    {"WarningNoNumber", [](const TFields &f) { f.Line("edWarn")->setText(QStringLiteral("восемьдесят")); },
     "Предупреждения, проценты", "edWarn"},
};

class QuotaRuleDialog : public ::testing::TestWithParam<TDialogCase> {};

TEST_P(QuotaRuleDialog, ChecksEveryFieldAsTheRulesFileIsChecked)
{
    // The other rule in the list; its name is the one NameOfAnotherRule types in.
    TQuotaRule home;
    home.Name = QStringLiteral("Домашний");
    home.LimitBytes = 1024;
    TQuotaRule mobile;
    mobile.Name = QStringLiteral("Мобильный");
    mobile.Addresses = {Ip("10.0.0.2")};
    mobile.Direction = TQuotaDirection::Received;
    // 50 GiB, 53687091200 bytes; the LL keeps the product in 64 bits, since it would overflow a
    // 32-bit int.
    mobile.LimitBytes = 50LL * 1073741824;
    mobile.Period = TQuotaPeriod::Month;
    // The last day a monthly cycle may start on; the case DayOfMonth32 is one past it.
    mobile.Start = 31;
    mobile.WarnPercent = {50, 80};

    // The first argument holds the other rules, against which the name is checked; the second is
    // the rule to edit, or null for a new one.
    TQuotaRuleDialog dialog({home}, &mobile);
    const TFields fields{dialog};
    GetParam().fill(fields);
    // Shown before accept() because a child's isVisible() is true only while its parents are
    // visible too; without this the check of lbError could not pass.
    dialog.show();
    dialog.accept();
    if (!GetParam().field) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << qPrintable(dialog.ErrorText());
        EXPECT_EQ(dialog.Rule(), mobile) << "the fields give back the rule they showed";
        return;
    }
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The quotes make the whole caption match, so the bare word elsewhere in the message is not
    // enough.
    const QString field = QStringLiteral("«%1»").arg(QString::fromUtf8(GetParam().field));
    EXPECT_TRUE(dialog.ErrorText().contains(field)) << qPrintable(dialog.ErrorText());
    // The person typed a size in the unit beside the field, not bytes, and
    // knows no key of the rules file.
    EXPECT_FALSE(dialog.ErrorText().contains(QStringLiteral("байт"))) << qPrintable(dialog.ErrorText());
    // Refuses two lower-case Latin words joined by an underscore, or one such word in «». The
    // captions are Cyrillic, so «Лимит» passes.
    EXPECT_FALSE(dialog.ErrorText().contains(QRegularExpression(QStringLiteral("[a-z]+_[a-z]+|«[a-z]+»"))))
        << qPrintable(dialog.ErrorText());
    EXPECT_TRUE(dialog.findChild<QLabel *>("lbError")->isVisible());
    // focusWidget() gives the child that has, or would get, the focus within this dialog, so the
    // check does not depend on the window being active. It must not be null, as the next line
    // reads its name.
    ASSERT_NE(dialog.focusWidget(), nullptr);
    EXPECT_EQ(dialog.focusWidget()->objectName(), QLatin1String(GetParam().control));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fields, QuotaRuleDialog, ::testing::ValuesIn(Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QuotaRuleDialogNew, ADaysRuleTakesItsFirstDayAndLength)
{
    TQuotaRuleDialog dialog({}, nullptr);
    const TFields f{dialog};
    f.Line("edName")->setText(QStringLiteral("Тариф"));
    // The comma serves as the decimal mark here: 1.5 × 1048576 = 1572864 bytes, the figure checked
    // below.
    f.Line("edLimit")->setText(QStringLiteral("1,5"));
    f.Combo("cbLimitUnit")->setCurrentText(QStringLiteral("MiB"));
    Period(f, "Период в днях");
    // A period in days starts on a date from deStart, where week and month take a day number from
    // seStart.
    dialog.findChild<QDateEdit *>("deStart")->setDate(QDate(2026, 1, 5));
    f.Spin("seLength")->setValue(28);
    // A space parts the percentages here; the parameterised cases use a comma, and both must be
    // read.
    f.Line("edWarn")->setText(QStringLiteral("50 90"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << qPrintable(dialog.ErrorText());
    const TQuotaRule &rule = dialog.Rule();
    EXPECT_EQ(rule.Period, TQuotaPeriod::Days);
    EXPECT_EQ(rule.StartDate, QDate(2026, 1, 5));
    EXPECT_EQ(rule.LengthDays, 28);
    EXPECT_EQ(rule.LimitBytes, 1572864);
    EXPECT_TRUE(rule.Addresses.empty());
    EXPECT_EQ(rule.Links, TQuotaLinks::Uplinks) << "no address: the uplinks, by default";
    EXPECT_TRUE(rule.Interfaces.empty());
    EXPECT_EQ(rule.WarnPercent, (std::vector<int>{50, 90}));
}

// The three choices in words, each giving its rule and shown again by it.
TEST(QuotaRuleDialogNew, TheChoiceOfLinksGivesTheUplinksAllOrTheInterfacesNamed)
{
    // Links alone does not tell the choices apart: naming interfaces leaves it at Uplinks, as
    // choice 0 does, and only a filled Interfaces list marks choice 2.
    const struct {
        int Choice;
        const char *Interfaces;
        TQuotaLinks Links;
        std::vector<QString> Named;
    } cases[] = {
        {0, "", TQuotaLinks::Uplinks, {}},
        {1, "", TQuotaLinks::All, {}},
        {2, "wlan0, wwan0", TQuotaLinks::Uplinks, {QStringLiteral("wlan0"), QStringLiteral("wwan0")}},
    };
    for (const auto &c : cases) {
        TQuotaRuleDialog dialog({}, nullptr);
        const TFields f{dialog};
        EXPECT_EQ(f.Combo("cbLinks")->currentIndex(), 0) << "the uplinks by default";
        // itemText() is empty for an index past the end, so this also proves that the entry
        // exists.
        EXPECT_FALSE(f.Combo("cbLinks")->itemText(c.Choice).isEmpty());
        f.Line("edName")->setText(QStringLiteral("Тариф"));
        f.Line("edLimit")->setText(QStringLiteral("10"));
        f.Combo("cbLinks")->setCurrentIndex(c.Choice);
        f.Line("edInterfaces")->setText(QString::fromUtf8(c.Interfaces));
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted) << qPrintable(dialog.ErrorText());
        EXPECT_EQ(dialog.Rule().Links, c.Links) << c.Choice;
        EXPECT_EQ(dialog.Rule().Interfaces, c.Named) << c.Choice;

        // A copy, opened in a second dialog with no field touched: both the choice and the whole
        // rule must survive being shown and accepted again.
        const TQuotaRule shown = dialog.Rule();
        TQuotaRuleDialog again({}, &shown);
        EXPECT_EQ(TFields{again}.Combo("cbLinks")->currentIndex(), c.Choice);
        again.accept();
        EXPECT_EQ(again.Rule(), shown);
    }
}

// A fault stays while its field is wrong and goes once it is mended, even
// before ОК; a change elsewhere leaves it.
TEST(QuotaRuleDialogNew, AFaultGoesOnceItsFieldIsMended)
{
    TQuotaRuleDialog dialog({}, nullptr);
    const TFields f{dialog};
    dialog.show();
    f.Line("edName")->setText(QStringLiteral("Тариф"));
    f.Line("edLimit")->setText(QStringLiteral("0"));
    dialog.accept();
    const auto *error = dialog.findChild<QLabel *>("lbError");
    ASSERT_TRUE(error->isVisible());
    f.Line("edWarn")->setText(QStringLiteral("50"));
    EXPECT_TRUE(error->isVisible()) << "another field leaves the fault";
    // Text that changes but is still no number must be checked again and found wrong; an edit of
    // the field alone does not clear the fault.
    f.Line("edLimit")->setText(QStringLiteral("-"));
    EXPECT_TRUE(error->isVisible()) << "still no limit";
    f.Line("edLimit")->setText(QStringLiteral("2"));
    EXPECT_FALSE(error->isVisible()) << qPrintable(dialog.ErrorText());
    EXPECT_TRUE(dialog.ErrorText().isEmpty());
}

// A limit comes back in the unit and the number it was typed in; one kept
// in bytes alone (a file of before units) in the largest binary unit that
// gives it back.
TEST(QuotaRuleDialogNew, ALimitComesBackAsItWasTyped)
{
    // Without a kept unit the number stays at 1 or above in these rows: 700 MiB is not shown as
    // 0.68 GiB, nor 1000 bytes as 0.98 KiB. With a kept unit that unit wins even where a larger
    // one fits, as for 1024 MB or 1000000000 bytes.
    const struct {
        const char *Number;
        const char *Unit;
        int64_t Bytes;
        std::optional<TQuotaUnit> Kept;
    } cases[] = {
        {"1.5", "GiB", 1610612736, std::nullopt},
        {"50", "GiB", 50LL * 1073741824, std::nullopt},
        {"1.5", "KiB", 1536, std::nullopt},
        {"2.75", "MiB", 2883584, std::nullopt},
        {"700", "MiB", 700LL * 1048576, std::nullopt},
        {"1000", "b", 1000, std::nullopt},
        {"50", "GB", 50000000000, TQuotaUnit::GB},
        {"1.5", "GB", 1500000000, TQuotaUnit::GB},
        {"1024", "MB", 1024000000, TQuotaUnit::MB},
        {"2", "TB", 2000000000000, TQuotaUnit::TB},
        {"1.5", "GiB", 1610612736, TQuotaUnit::GiB},
        {"1000000000", "b", 1000000000, TQuotaUnit::Byte},
    };
    for (const auto &c : cases) {
        TQuotaRule rule;
        rule.Name = QStringLiteral("Тариф");
        rule.LimitBytes = c.Bytes;
        rule.LimitUnit = c.Kept;
        TQuotaRuleDialog dialog({}, &rule);
        const TFields f{dialog};
        // The number is shown with a point, though a comma is taken when typing.
        EXPECT_EQ(f.Line("edLimit")->text(), QLatin1String(c.Number)) << c.Bytes;
        EXPECT_EQ(f.Combo("cbLimitUnit")->currentText(), QLatin1String(c.Unit)) << c.Bytes;
        dialog.accept();
        // Accepting untouched must give the same count of bytes, with nothing lost in going
        // through the text, as 2.75 MiB to 2883584.
        EXPECT_EQ(dialog.Rule().LimitBytes, c.Bytes);
    }
}

// A carrier's 50 GB is 50 000 000 000 bytes, not 50 GiB; the dialog says
// the bytes it will keep, and a new rule starts in decimal gigabytes.
TEST(QuotaRuleDialogNew, DecimalAndBinaryUnitsAreToldApart)
{
    TQuotaRuleDialog dialog({}, nullptr);
    const TFields f{dialog};
    EXPECT_EQ(f.Combo("cbLimitUnit")->currentText(), "GB");
    f.Line("edName")->setText(QStringLiteral("Оператор"));
    f.Line("edLimit")->setText(QStringLiteral("50"));
    auto *bytes = dialog.findChild<QLabel *>("lbLimitBytes");
    ASSERT_NE(bytes, nullptr);
    // The label follows the typing, before accept(). Its digits are grouped by no-break spaces, so
    // plain spaces would not compare equal.
    EXPECT_EQ(bytes->text(), QStringLiteral("= 50\u00A0000\u00A0000\u00A0000 байт"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << qPrintable(dialog.ErrorText());
    EXPECT_EQ(dialog.Rule().LimitBytes, 50000000000);
    EXPECT_EQ(dialog.Rule().LimitUnit, TQuotaUnit::GB);
    EXPECT_TRUE(dialog.Rule().WarnProjection) << "a new rule warns of its projection";

    TQuotaRuleDialog binary({}, nullptr);
    const TFields g{binary};
    g.Line("edName")->setText(QStringLiteral("Оператор"));
    g.Line("edLimit")->setText(QStringLiteral("50"));
    // Only the unit changes after the number is in, so the label must follow the combo box too: 50
    // × 1073741824 = 53687091200.
    g.Combo("cbLimitUnit")->setCurrentText(QStringLiteral("GiB"));
    EXPECT_EQ(binary.findChild<QLabel *>("lbLimitBytes")->text(),
              QStringLiteral("= 53\u00A0687\u00A0091\u00A0200 байт"));
    binary.accept();
    EXPECT_EQ(binary.Rule().LimitBytes, 53687091200);
    EXPECT_EQ(binary.Rule().LimitUnit, TQuotaUnit::GiB);
}

// The command at the limit is typed as a command line and kept as its
// program and arguments, split as a shell would quote them but never read
// by one; it comes back in the same words.
TEST(QuotaRuleDialogNew, TheCommandAtTheLimitIsSplitIntoItsArgumentsAndKept)
{
    TQuotaRule rule;
    rule.Name = QStringLiteral("Тариф");
    rule.LimitBytes = 1000;
    TQuotaRuleDialog dialog({}, &rule);
    const TFields f{dialog};
    // The quotes join two words into one argument and are dropped, while $HOME;rm stays one
    // literal word: no variable is expanded and the semicolon ends nothing.
    f.Line("edLimitCommand")->setText(QStringLiteral(R"(/usr/bin/notify-send "Лимит исчерпан" $HOME;rm)"));
    dialog.findChild<QCheckBox *>("chLimitMetered")->setChecked(true);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << qPrintable(dialog.ErrorText());
    EXPECT_EQ(dialog.Rule().LimitCommand,
              (std::vector<QString>{QStringLiteral("/usr/bin/notify-send"), QStringLiteral("Лимит исчерпан"),
                                    QStringLiteral("$HOME;rm")}));
    EXPECT_TRUE(dialog.Rule().LimitMetered);

    // The second dialog is built from the first one's own rule, which stays alive to the end for
    // the comparison. The argument with a space must be quoted again in the field, or it would
    // come back as two.
    TQuotaRuleDialog again({}, &dialog.Rule());
    const TFields g{again};
    again.accept();
    EXPECT_EQ(again.Rule(), dialog.Rule()) << qPrintable(g.Line("edLimitCommand")->text());
}

} // namespace
