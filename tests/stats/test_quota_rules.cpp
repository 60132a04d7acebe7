// The caps' rules file: the example of the documentation read as written,
// every fault told once with the rule and the field, a file that is never
// rewritten when it is wrong, and the rules written back as they were read.

#include "tests/fakes/FakeIfTableSource.h"
#include "stats/quota/QuotaFiles.h"
#include "stats/quota/QuotaRule.h"
#include "tests/fakes/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

#include <QFile>

#include <sys/stat.h>

using namespace kelvora;
using namespace kelvora::testing;

namespace {

QByteArray Rules(const char *rule)
{
    return QByteArray("{\"quotas\": [") + rule + "]}";
}

TEST(QuotaRules, TheDocumentedExampleReadsAsWritten)
{
    // The rules take one period each: month and week have a number as their start, days has a date
    // and a length, and day has no start at all. The second and the last leave out the addresses
    // and the third gives an empty list.
    const auto rules = ParseQuotaRules(R"({"quotas": [
      {"name": "Мобильный", "addresses": ["10.0.0.2"], "direction": "total",
       "limit_bytes": 53687091200, "period": "month", "start": 5, "warn_percent": [80]},
      {"name": "Всё", "direction": "received", "limit_bytes": 1000, "period": "days",
       "start": "2026-01-10", "length_days": 28},
      {"name": "Неделя", "addresses": [], "direction": "sent", "limit_bytes": 7, "period": "week", "start": 7,
       "warn_percent": [90, 50, 90]},
      {"name": "День", "direction": "total", "limit_bytes": 9007199254740993, "period": "day", "warn_percent": []}
    ]})");
    // An assertion that ends the test is needed here, since the lines below dereference the result
    // and index into it.
    ASSERT_TRUE(rules) << rules.Error().Text().toStdString();
    ASSERT_EQ(rules->size(), 4u);
    const TQuotaRule &mobile = (*rules)[0];
    EXPECT_EQ(mobile.Name, QStringLiteral("Мобильный"));
    EXPECT_EQ(mobile.Addresses, std::vector<uint32_t>{Ip("10.0.0.2")});
    EXPECT_EQ(mobile.Direction, TQuotaDirection::Total);
    EXPECT_EQ(mobile.LimitBytes, 53687091200);
    EXPECT_EQ(mobile.Period, TQuotaPeriod::Month);
    EXPECT_EQ(mobile.Start, 5);
    EXPECT_EQ(mobile.WarnPercent, std::vector<int>{80});
    const TQuotaRule &all = (*rules)[1];
    EXPECT_TRUE(all.Addresses.empty());
    EXPECT_EQ(all.StartDate, QDate(2026, 1, 10));
    EXPECT_EQ(all.LengthDays, 28);
    EXPECT_EQ(all.WarnPercent, std::vector<int>{80}) << "the default";
    // The parser puts [90, 50, 90] in order itself. ValidateQuotaRules is stricter: it refuses a
    // rule whose list is out of order, as the test of the dialog's rules shows.
    EXPECT_EQ((*rules)[2].WarnPercent, (std::vector<int>{50, 90})) << "sorted, each once";
    // The number is 2^53 + 1. A double would round it to 9007199254740992, so this fails if the
    // limit passes through a double on its way in.
    EXPECT_EQ((*rules)[3].LimitBytes, 9007199254740993) << "whole bytes past a double's precision";
    EXPECT_TRUE((*rules)[3].WarnPercent.empty()) << "only the limit warns";

    // Written back, they read as the same rules.
    const auto again = ParseQuotaRules(QuotaRulesJson(*rules));
    ASSERT_TRUE(again) << again.Error().Text().toStdString() << QuotaRulesJson(*rules).toStdString();
    // Compares whole rules, so a field the writer drops shows up here, but just if the example
    // gives it a value other than its default. A new field needs such a value in the example to be
    // covered.
    EXPECT_EQ(*again, *rules);
}

TEST(QuotaRules, WhatARuleCountsReadsAndWritesBack)
{
    // The first two rules differ in whether they name the default, so leaving links out and
    // writing "uplinks" must come to the same value. The last one picks interfaces and gives wlan0
    // twice.
    const auto rules = ParseQuotaRules(R"({"quotas": [
      {"name": "Uplinks", "direction": "total", "limit_bytes": 10, "period": "day"},
      {"name": "Uplinks said", "links": "uplinks", "direction": "total", "limit_bytes": 10, "period": "day"},
      {"name": "All", "links": "all", "direction": "total", "limit_bytes": 10, "period": "day"},
      {"name": "Wireless", "interfaces": ["wlan0", "wwan0", "wlan0"], "direction": "total", "limit_bytes": 10,
       "period": "day"}
    ]})");
    ASSERT_TRUE(rules) << rules.Error().Text().toStdString();
    EXPECT_EQ((*rules)[0].Links, TQuotaLinks::Uplinks) << "the default";
    EXPECT_EQ((*rules)[1].Links, TQuotaLinks::Uplinks);
    EXPECT_EQ((*rules)[2].Links, TQuotaLinks::All);
    // The second wlan0 is dropped: three names in the file become two in the rule.
    EXPECT_EQ((*rules)[3].Interfaces, (std::vector<QString>{QStringLiteral("wlan0"), QStringLiteral("wwan0")}));
    const QByteArray json = QuotaRulesJson(*rules);
    // The written text is matched as it stands, with the space after the colon and, below, after
    // the comma. A change of the writer's spacing fails here even if the rules still read back the
    // same.
    EXPECT_TRUE(json.contains(R"("links": "all")")) << json.constData();
    EXPECT_TRUE(json.contains(R"("interfaces": ["wlan0", "wwan0"])")) << json.constData();
    const auto again = ParseQuotaRules(json);
    ASSERT_TRUE(again) << again.Error().Text().toStdString();
    EXPECT_EQ(*again, *rules);
}

// What a rule does at its limit: nothing unless it says; a command is a
// list of strings kept as written, with no shell's quoting.
TEST(QuotaRules, TheActionsAtTheLimitReadAndWriteBack)
{
    const auto rules = ParseQuotaRules(R"({"quotas": [
      {"name": "None", "direction": "total", "limit_bytes": 10, "period": "day"},
      {"name": "Both", "direction": "total", "limit_bytes": 10, "period": "day", "on_limit_metered": true,
       "on_limit_command": ["/usr/bin/notify-send", "Лимит «$1»", "a \"quoted\" word", ""]}
    ]})");
    ASSERT_TRUE(rules) << rules.Error().Text().toStdString();
    EXPECT_FALSE((*rules)[0].LimitMetered);
    EXPECT_TRUE((*rules)[0].LimitCommand.empty());
    EXPECT_TRUE((*rules)[1].LimitMetered);
    // JSON's own escapes are undone and nothing else is touched: \" becomes a plain quotation
    // mark, and $1 stays in the argument as two characters.
    EXPECT_EQ((*rules)[1].LimitCommand,
              (std::vector<QString>{QStringLiteral("/usr/bin/notify-send"), QStringLiteral("Лимит «$1»"),
                                    QStringLiteral("a \"quoted\" word"), QString()}));
    const auto again = ParseQuotaRules(QuotaRulesJson(*rules));
    ASSERT_TRUE(again) << again.Error().Text().toStdString();
    EXPECT_EQ(*again, *rules);
    // The bare prefix catches both on_limit_metered and on_limit_command, so neither may be
    // written with its default value.
    EXPECT_FALSE(QuotaRulesJson({(*rules)[0]}).contains("on_limit")) << "nothing written when nothing is done";

    // In order: text where a yes or no is wanted, a command line in place of a list, a number in
    // the list, a list without a program to run, and an argument with a zero character. The last
    // could not reach a program whole, since an argument ends at its first zero byte.
    const char *faults[] = {
        R"("on_limit_metered": "yes")", R"("on_limit_command": "rm -rf ~")",   R"("on_limit_command": [1])",
        R"("on_limit_command": [""])",  R"("on_limit_command": ["a\u0000b"])",
    };
    for (const char *fault : faults) {
        // The rule is complete and right up to this point, and the fault is added as its last
        // field, so an error can come from nothing else.
        const auto parsed = ParseQuotaRules(QByteArray(R"({"quotas": [{"name": "A", "direction": "total", )"
                                                       R"("limit_bytes": 10, "period": "day", )")
                                            + fault + "}]}");
        ASSERT_FALSE(parsed) << fault;
        EXPECT_TRUE(parsed.Error().Field.startsWith(QStringLiteral("on_limit")))
            << fault << " " << parsed.Error().Text().toStdString();
    }
}

TEST(QuotaRules, EachFaultIsOneErrorNamingTheRuleAndTheField)
{
    // The rest of a valid rule, without its name. Cases about the name or an optional field put
    // this after the part under test, which leaves a single fault in each.
    const char *good = R"("direction": "total", "limit_bytes": 100, "period": "month", "start": 5)";
    // Rule and Field are what the error must name. Rule stays empty when the fault lies outside
    // the list of rules; a rule whose name cannot be used is told by its place, counted from one,
    // as №1. A misspelt key such as warn_precent is refused under its own spelling, and
    // length_days is refused in a monthly rule, which has no use for it. Addresses cannot be
    // joined with interfaces or with links set to all; the error then names the other field. In
    // the case of B and C, the sound first rule must not hide the fault of the second.
    const struct {
        QByteArray Text;
        const char *Rule;
        const char *Field;
    } cases[] = {
        {"{\"quotas\": [", "", ""},
        {"not json at all", "", ""},
        {"[]", "", ""},
        {"{\"quota\": []}", "", "quotas"},
        {"{\"quotas\": {}}", "", "quotas"},
        {Rules("42"), "№1", ""},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": "100", "period": "month", "start": 5})"), "A",
         "limit_bytes"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 0, "period": "month", "start": 5})"), "A",
         "limit_bytes"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 1.5, "period": "month", "start": 5})"), "A",
         "limit_bytes"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 1e30, "period": "month", "start": 5})"), "A",
         "limit_bytes"},
        {Rules(R"({"name": "A", "direction": "both", "limit_bytes": 100, "period": "month", "start": 5})"), "A",
         "direction"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "year", "start": 5})"), "A",
         "period"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "month", "start": 0})"), "A",
         "start"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "month", "start": 32})"), "A",
         "start"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "month", "start": "5"})"), "A",
         "start"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "month"})"), "A", "start"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "week", "start": 8})"), "A",
         "start"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "days", "start": "2026-02-30",
                   "length_days": 3})"),
         "A", "start"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "days", "start": "2026-02-03"})"),
         "A", "length_days"},
        {Rules(R"({"name": "A", "direction": "total", "limit_bytes": 100, "period": "days", "start": "2026-02-03",
                   "length_days": 0})"),
         "A", "length_days"},
        {Rules((QByteArray(R"({"name": "", )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": 7, )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({)") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": "A", )") + good + R"(}, {"name": "A", )" + good + "}").constData()), "A",
         "name"},
        {Rules((QByteArray(R"({"name": "A", "addresses": ["10.0.0.256"], )") + good + "}").constData()), "A",
         "addresses"},
        {Rules((QByteArray(R"({"name": "A", "addresses": "10.0.0.2", )") + good + "}").constData()), "A", "addresses"},
        {Rules((QByteArray(R"({"name": "A", "warn_percent": [0], )") + good + "}").constData()), "A", "warn_percent"},
        {Rules((QByteArray(R"({"name": "A", "warn_percent": [100], )") + good + "}").constData()), "A", "warn_percent"},
        {Rules((QByteArray(R"({"name": "A", "warn_percent": 80, )") + good + "}").constData()), "A", "warn_percent"},
        {Rules((QByteArray(R"({"name": "A", "warn_precent": [50], )") + good + "}").constData()), "A", "warn_precent"},
        {Rules((QByteArray(R"({"name": "A", "length_days": 3, )") + good + "}").constData()), "A", "length_days"},
        {Rules((QByteArray(R"({"name": "A", "links": "some", )") + good + "}").constData()), "A", "links"},
        {Rules((QByteArray(R"({"name": "A", "interfaces": "wlan0", )") + good + "}").constData()), "A", "interfaces"},
        {Rules((QByteArray(R"({"name": "A", "interfaces": [""], )") + good + "}").constData()), "A", "interfaces"},
        {Rules((QByteArray(R"({"name": "A", "interfaces": ["wlan0"], "addresses": ["10.0.0.2"], )") + good + "}")
                   .constData()),
         "A", "interfaces"},
        {Rules((QByteArray(R"({"name": "A", "links": "all", "addresses": ["10.0.0.2"], )") + good + "}").constData()),
         "A", "links"},
        {Rules((QByteArray(R"({"name": "B", )") + good + R"(}, {"name": "C", "direction": "total", "limit_bytes": -1,
                 "period": "day"})")
                   .constData()),
         "C", "limit_bytes"},
        // Names go into one-line texts: a control character is refused, and
        // the rule is told by its place, so the error stays one line.
        {Rules((QByteArray(R"({"name": "Два\nслова", )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": "Таб\tуляция", )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": "A\u0000", )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": "\u001b[31mA", )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": "A\u0085", )") + good + "}").constData()), "№1", "name"},
        {Rules((QByteArray(R"({"name": ")") + QByteArray(101, 'x') + "\", " + good + "}").constData()), "№1", "name"},
    };
    for (const auto &c : cases) {
        const auto rules = ParseQuotaRules(c.Text);
        // An accepted case ends the whole test, because there is no error to look at; the checks
        // below let the loop go on to the next case.
        ASSERT_FALSE(rules) << c.Text.constData();
        const TQuotaError &error = rules.Error();
        // The expected texts are UTF-8, and № takes several bytes there, so reading them as
        // Latin-1 would make every №1 case fail.
        EXPECT_EQ(error.Rule, QString::fromUtf8(c.Rule)) << c.Text.constData() << "\n" << error.Text().toStdString();
        EXPECT_EQ(error.Field, QString::fromUtf8(c.Field)) << c.Text.constData() << "\n" << error.Text().toStdString();
        EXPECT_FALSE(error.Reason.isEmpty()) << c.Text.constData();
        EXPECT_FALSE(error.Text().contains(QLatin1Char('\n'))) << "one line";
    }
}

// Names with "%1", "|" and up to the longest allowed are taken as they are.
TEST(QuotaRules, ANameOfTheLongestLengthOrWithBarsAndPercentsIsTaken)
{
    // The repeated character is a Cyrillic letter: one unit in a QString but two bytes in UTF-8. A
    // name of the longest length made of it passes only if the length is counted in characters of
    // the QString, not in bytes.
    for (const QString &name : {QString(TQuotaRule::MaxNameLength, QChar(0x0416)), QStringLiteral("Тариф %1 | %2")}) {
        TQuotaRule rule;
        rule.Name = name;
        rule.LimitBytes = 1;
        // ValidateQuotaRules gives an error or nothing, so false means accepted, the opposite of
        // the result of ParseQuotaRules.
        EXPECT_FALSE(ValidateQuotaRules({rule})) << name.toStdString();
    }
}

TEST(QuotaRules, MoreRulesThanTheLimitAreOneClearError)
{
    QByteArray many = "{\"quotas\": [";
    // Counting up to and including MaxRules makes one rule too many, 10001. The names R0, R1 and
    // so on differ, so no repeated name gets in the way.
    for (size_t i = 0; i <= TQuotaRule::MaxRules; ++i)
        many += (i ? ", " : "") + QByteArray(R"({"name": "R)") + QByteArray::number(qulonglong(i))
            + R"(", "limit_bytes": 1, "period": "day"})";
    many += "]}";
    const auto rules = ParseQuotaRules(many);
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.Error().Field, QStringLiteral("quotas"));
    // The figures are spelled out, so a change of TQuotaRule::MaxRules has to be made in this text
    // too.
    EXPECT_EQ(rules.Error().Reason, QStringLiteral("правил не может быть больше 10000, а их 10001"));
    TQuotaRule rule;
    rule.LimitBytes = 1;
    TQuotaRules list(TQuotaRule::MaxRules + 1, rule);
    // The list starts as copies of one rule. Without names of their own the copies would still be
    // refused as duplicates once the list is short enough.
    for (size_t i = 0; i < list.size(); ++i)
        list[i].Name = QString::number(i);
    ASSERT_TRUE(ValidateQuotaRules(list));
    EXPECT_EQ(ValidateQuotaRules(list)->Field, QStringLiteral("quotas"));
    // One rule less makes exactly MaxRules, which must pass: the bound itself is allowed.
    list.pop_back();
    EXPECT_FALSE(ValidateQuotaRules(list));
}

TEST(QuotaRules, TheDialogsRulesAreCheckedByTheSameRules)
{
    // With a name and a limit, a fresh TQuotaRule passes on its defaults. The copies made from it
    // below are each wrong in one way, so the field in the error can be told for certain.
    TQuotaRule rule;
    rule.Name = QStringLiteral("A");
    rule.LimitBytes = 1;
    EXPECT_FALSE(ValidateQuotaRules({rule}));
    TQuotaRule unsorted = rule;
    unsorted.WarnPercent = {90, 50};
    EXPECT_EQ(ValidateQuotaRules({unsorted})->Field, QStringLiteral("warn_percent"));
    TQuotaRule blank = rule;
    // A name of spaces counts as no name, so the error gives the rule's place in the list, the
    // second.
    blank.Name = QStringLiteral("  ");
    EXPECT_EQ(ValidateQuotaRules({rule, blank})->Rule, QStringLiteral("№2"));
    EXPECT_EQ(ValidateQuotaRules({rule, rule})->Field, QStringLiteral("name"));
    // The start date is valid here, and LengthDays is left at its default, which a period of days
    // does not accept.
    TQuotaRule days = rule;
    days.Period = TQuotaPeriod::Days;
    days.StartDate = QDate(2026, 1, 1);
    EXPECT_EQ(ValidateQuotaRules({days})->Field, QStringLiteral("length_days"));
}

// A value out of range is told in the same words whether it was read from
// the file or typed in the dialog, and so is one of the wrong kind in the file.
TEST(QuotaRules, TheFileAndTheDialogTellAValueOutOfRangeAlike)
{
    // Each case gives one mistake in two forms, and the values need not match. 1e30 does not fit a
    // whole number of bytes, so a typed limit of -1 stands for it; the text "5" is paired with a
    // start of 0, and 30 February with an invalid QDate. What must match is the field and the
    // reason told.
    const struct {
        const char *Json; // the rule's fields after its name
        std::function<void(TQuotaRule &)> Typed;
    } cases[] = {
        {R"("direction": "total", "limit_bytes": 0, "period": "day")", [](TQuotaRule &r) { r.LimitBytes = 0; }},
        {R"("direction": "total", "limit_bytes": 1e30, "period": "day")", [](TQuotaRule &r) { r.LimitBytes = -1; }},
        {R"("direction": "total", "limit_bytes": 1, "period": "week", "start": 8)",
         [](TQuotaRule &r) { r.Period = TQuotaPeriod::Week, r.Start = 8; }},
        {R"("direction": "total", "limit_bytes": 1, "period": "month", "start": "5")",
         [](TQuotaRule &r) { r.Period = TQuotaPeriod::Month, r.Start = 0; }},
        {R"("direction": "total", "limit_bytes": 1, "period": "days", "start": "2026-02-30", "length_days": 3)",
         [](TQuotaRule &r) { r.Period = TQuotaPeriod::Days, r.StartDate = QDate(), r.LengthDays = 3; }},
        {R"("direction": "total", "limit_bytes": 1, "period": "days", "start": "2026-02-03", "length_days": 0)",
         [](TQuotaRule &r) { r.Period = TQuotaPeriod::Days, r.StartDate = QDate(2026, 2, 3), r.LengthDays = 0; }},
        {R"("direction": "total", "limit_bytes": 1, "period": "day", "warn_percent": [50, 100])",
         [](TQuotaRule &r) {
             // The 50 is a valid warning, so the 100 is the fault: warnings stay below 100, the
             // threshold under which reaching the limit itself is told.
             r.WarnPercent = {50, 100};
         }},
    };
    for (const auto &c : cases) {
        const auto read = ParseQuotaRules(Rules((QByteArray(R"({"name": "A", )") + c.Json + "}").constData()));
        ASSERT_FALSE(read) << c.Json;
        TQuotaRule typed;
        typed.Name = QStringLiteral("A");
        // Set before Typed runs, so that a case about another field does not fail on the limit,
        // while the cases about the limit overwrite it.
        typed.LimitBytes = 1;
        c.Typed(typed);
        const auto checked = ValidateQuotaRules({typed});
        ASSERT_TRUE(checked) << c.Json;
        // The two errors come by separate calls, so this pair of checks is what holds the parser
        // and the validator to the same wording when either one changes.
        EXPECT_EQ(read.Error().Field, checked->Field) << c.Json;
        EXPECT_EQ(read.Error().Reason, checked->Reason) << c.Json;
    }
}

// Each test gets a fixture of its own, with a fresh folder, so no test sees a rules file that
// another one saved.
class QuotaRulesFile : public ::testing::Test {
protected:
    TTempFolder folder;
    // Built from folder, so it must be declared after it: members are initialized in the order of
    // their declaration. The config folder in the path is not made here, which leaves that to the
    // first save.
    QString path = QuotaRulesFileIn(QString::fromStdString(folder.Path()) + QStringLiteral("/config"));

    // Direction, period and warnings are left at their defaults, so a save and a load must bring
    // those back as well for the rules to compare equal.
    TQuotaRule Mobile() const
    {
        TQuotaRule rule;
        rule.Name = QStringLiteral("Мобильный");
        rule.Addresses = {Ip("10.0.0.2")};
        rule.LimitBytes = 53687091200;
        rule.Start = 5;
        return rule;
    }
};

TEST_F(QuotaRulesFile, AMissingFileIsNoRulesAndASaveMakesItsFolder)
{
    // Neither the file nor its folder exists yet. That counts as success with an empty list,
    // unlike a path that exists but cannot be read, which is an error.
    const auto none = LoadQuotaRules(path);
    ASSERT_TRUE(none) << none.Error().Text().toStdString();
    EXPECT_TRUE(none->empty());
    const auto saved = SaveQuotaRules(path, {Mobile()});
    ASSERT_TRUE(saved) << saved.Error().Text().toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/config/Kelvora.quotas.json")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask takes away the bits of the file's type. What is left must be 0600: the owner may
    // read and write, and nobody else has access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto loaded = LoadQuotaRules(path);
    ASSERT_TRUE(loaded) << loaded.Error().Text().toStdString();
    EXPECT_EQ(*loaded, TQuotaRules{Mobile()});
}

TEST_F(QuotaRulesFile, AFileInErrorIsToldWithItsNameAndNeverRewritten)
{
    // This save makes the config folder, so the broken text can then be put at the same path.
    ASSERT_TRUE(SaveQuotaRules(path, {Mobile()}));
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string broken = R"({"quotas": [{"name": "Мобильный", "direction": "total", "limit_bytes": 5,
                                   "period": "month", "start": 32}]})";
    // Written past SaveQuotaRules, which checks the rules and would not write a start of 32.
    WriteBytes(file, broken);
    const auto loaded = LoadQuotaRules(path);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.Error().File, path);
    // Fixes the order of the message: file, rule, field, then the reason, whose wording is left
    // open here.
    EXPECT_TRUE(loaded.Error().Text().startsWith(path + QStringLiteral(": правило «Мобильный», поле «start»: ")))
        << loaded.Error().Text().toStdString();

    // Rules in error are not saved over it either.
    TQuotaRule twice = Mobile();
    // Two rules of the same name are refused by the check of the list, and the comparison of bytes
    // below shows that the refusal leaves the file untouched.
    const auto saved = SaveQuotaRules(path, {Mobile(), twice});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.Error().Field, QStringLiteral("name"));
    EXPECT_EQ(ReadBytes(file), broken);
}

TEST_F(QuotaRulesFile, AFileThatCannotBeReadIsAnErrorWithTheSystemsReason)
{
    // Needed for the folder it makes, since mkdir below does not create a missing parent. The file
    // saved here is not the one loaded.
    ASSERT_TRUE(SaveQuotaRules(path, {Mobile()}));
    // A folder where the file should be: root reads any file, but no folder as one.
    const QString folderPath = path + QStringLiteral(".d");
    ASSERT_EQ(::mkdir(QFile::encodeName(folderPath).constData(), 0700), 0);
    const auto loaded = LoadQuotaRules(folderPath);
    ASSERT_FALSE(loaded);
    // Looks for a single word of the system's message, not the whole text, so the wording around
    // it may differ.
    EXPECT_TRUE(loaded.Error().Text().contains(QStringLiteral("directory"))) << loaded.Error().Text().toStdString();
}

} // namespace
