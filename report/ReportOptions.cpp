/*
 * Decides from the words of the command line whether kelvora prints a report or opens its window,
 * and turns those words into settings. The Is...CommandLine functions scan the raw words, so they
 * also answer for a line that does not parse. ParseReportOptions and ParseWindowOptions both read
 * through TProgramOptions, the single list of options, and the window's words first lose the
 * options Qt takes for itself. Nothing is printed here: a mistake comes back as text in the
 * result's Error, which the caller must look at before using the other fields.
 */
#include "report/ReportOptions.h"

#include "lanmon/TypedText.h"

#include <QCommandLineParser>

#include <algorithm>
#include <iterator>
#include <utility>

namespace kelvora {

namespace {

// The names, without dashes, that make IsReportCommandLine answer true. An option that asks for a
// report has to be here as well as in TProgramOptions; textfile-dir is left out because it belongs
// to the running program. One-letter names need their own entries, as HasOption compares whole
// words.
const QStringList &ReportOptionNames()
{
    // Built on the first call and kept, so the reference handed out stays valid.
    static const QStringList names{
        QStringLiteral("report"),      QStringLiteral("json"),         QStringLiteral("csv"),
        QStringLiteral("prometheus"),  QStringLiteral("from"),         QStringLiteral("to"),
        QStringLiteral("address"),     QStringLiteral("database"),     QStringLiteral("quota"),
        QStringLiteral("hours"),       QStringLiteral("five-minutes"), QStringLiteral("top"),
        QStringLiteral("check-quota"), QStringLiteral("checkmk"),      QStringLiteral("quotas"),
        QStringLiteral("apps"),        QStringLiteral("help"),         QStringLiteral("h"),
        QStringLiteral("help-all"),    QStringLiteral("version"),      QStringLiteral("v")};
    return names;
}

// Sets the action and the text only. Every other field keeps its default, even for options that
// were on the line, which is why AnswerWithoutReport asks IsCheckQuotaCommandLine about the words
// instead of reading CheckQuota.
TReportOptions Failed(const QString &error)
{
    TReportOptions options;
    options.Action = TReportOptions::TAction::Error;
    options.Error = error;
    return options;
}

// The program's whole command line, the report's options and the running
// program's alike, so that both read it by the same rules and answer a
// mistake in the same words.
struct TProgramOptions {
    // Runs after the member initialisers, so the options are registered by now. The --path form is
    // described in this text only: --path, --count, --interval and the rest of its own options are
    // not registered, and parse() refuses them as unknown.
    TProgramOptions()
    {
        Parser.setApplicationDescription(QStringLiteral("Kelvora: network traffic per address and day. "
                                                        "Without options the window starts.\n"
                                                        "kelvora --path HOST [--count N] [--interval SECONDS] "
                                                        "[--max-hops N] [--timeout SECONDS] [--size BYTES] "
                                                        "[--json|--csv]: loss and round-trip "
                                                        "times per hop of the route to HOST."));
    }

    // Must stay the first member: Added, Help and Version call it in their initialisers, and
    // members are initialised in the order they are declared.
    QCommandLineParser Parser;
    const QCommandLineOption Report{QStringLiteral("report"),
                                    QStringLiteral("Print the statistics of a period and exit.")};
    // No default is registered for either end of the period. ParseReportOptions works the missing
    // end out, since it depends on today and on the other end.
    const QCommandLineOption From{QStringLiteral("from"),
                                  QStringLiteral("First day of the period (default: the month's first)."),
                                  QStringLiteral("YYYY-MM-DD")};
    const QCommandLineOption To{QStringLiteral("to"),
                                QStringLiteral("Last day of the period (default: the month's last)."),
                                QStringLiteral("YYYY-MM-DD")};
    const QCommandLineOption Address{QStringLiteral("address"), QStringLiteral("Only this IPv4 address."),
                                     QStringLiteral("A")};
    const QCommandLineOption Hours{QStringLiteral("hours"),
                                   QStringLiteral("With --report: one row per address and hour, from the history "
                                                  "beside the database; starts in local time.")};
    const QCommandLineOption FiveMinutes{QStringLiteral("five-minutes"),
                                         QStringLiteral("With --report: one row per address and 5 minutes (the "
                                                        "history keeps them for 14 days).")};
    const QCommandLineOption Top{QStringLiteral("top"),
                                 QStringLiteral("With --report: the N address-days with the most traffic."),
                                 QStringLiteral("N")};
    const QCommandLineOption Json{QStringLiteral("json"), QStringLiteral("Print JSON instead of a table.")};
    const QCommandLineOption Csv{QStringLiteral("csv"), QStringLiteral("Print CSV instead of a table.")};
    const QCommandLineOption Prometheus{
        QStringLiteral("prometheus"),
        QStringLiteral("Print the all-time totals per address as Prometheus metrics, as the running program "
                       "writes them for node_exporter.")};
    // Registered for the report too, so that ParseReportOptions can say why it does not apply
    // rather than call it unknown.
    const QCommandLineOption Textfile{
        QStringLiteral("textfile-dir"),
        QStringLiteral("Not with --report: the running program writes its metrics to DIR/kelvora.prom every "
                       "15 s, for node_exporter's textfile collector."),
        QStringLiteral("DIR")};
    const QCommandLineOption Database{QStringLiteral("database"),
                                      QStringLiteral("Read this database instead of the program's own."),
                                      QStringLiteral("FILE")};
    const QCommandLineOption Quota{QStringLiteral("quota"),
                                   QStringLiteral("With --report: the data caps of the rules file, each over its "
                                                  "current cycle, instead of the records.")};
    // The name is repeated as a literal in ReportOptionNames and IsCheckQuotaCommandLine; a rename
    // has to reach all three.
    const QCommandLineOption CheckQuota{
        QStringLiteral("check-quota"),
        QStringLiteral("Check the data caps as a monitoring plugin: a line per rule; exit 0 below every "
                       "warning, 1 at a warning, 2 at a limit, 3 when the rules or the database cannot be read.")};
    const QCommandLineOption Checkmk{
        QStringLiteral("checkmk"),
        QStringLiteral("With --check-quota: a Checkmk local-check line per rule (status, service, metrics, "
                       "text) instead of the plugin's lines.")};
    const QCommandLineOption Quotas{QStringLiteral("quotas"),
                                    QStringLiteral("Read the data caps' rules from this file instead of the "
                                                   "program's own."),
                                    QStringLiteral("FILE")};
    const QCommandLineOption Apps{QStringLiteral("apps"),
                                  QStringLiteral("With --report: what each application received and sent per "
                                                 "day, as the window recorded it from kelvora-appd, instead of the "
                                                 "addresses' records.")};
    // Added in the order the help lists them.
    const bool Added = Parser.addOptions({Report, From, To, Address, Hours, FiveMinutes, Top, Json, Csv, Prometheus,
                                          Database, Quota, CheckQuota, Checkmk, Quotas, Apps, Textfile});
    // Declared after Added so that the parser lists help and version behind the program's own
    // options. addHelpOption also registers --help-all, which has no member here and is looked up
    // by name.
    const QCommandLineOption Help = Parser.addHelpOption();
    const QCommandLineOption Version = Parser.addVersionOption();
};

// Qt's own options, which QCoreApplication, QGuiApplication, QApplication
// and the xcb platform take out of the command line themselves (Qt 6.4),
// with one dash or two. A value is the next word, or for some follows '='.
struct TQtOption {
    // Without dashes, as WithoutQtOptions compares it once they are cut off.
    const char *Name;
    // The value is the next word, and is dropped together with the option.
    bool TakesValue;
    bool TakesJoinedValue; // also -name=value
};

// A name here is taken out before the program's own parser sees it, so an option of
// TProgramOptions must not share one. Every entry that takes a joined value also takes a separate
// one: "-style fusion" and "-style=fusion" both go.
constexpr TQtOption QtOptions[] = {
    // QGuiApplication
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowtitle", true, false},
    {"qwindowicon", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"icon", true, false},
    {"reverse", false, false},
    {"testability", false, false},
    {"session", true, false},
    {"style", true, true},
    // QApplication
    {"stylesheet", true, true},
    {"widgetcount", false, false},
    {"qdebug", false, false},
    {"qdevel", false, false},
    // QCoreApplication
    {"qmljsdebugger", true, true},
    // the xcb platform
    {"display", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"nograb", false, false},
    {"dograb", false, false},
};

// What is left for the program's own parser. With Error set the list stops at the faulty option,
// so Error has to be checked first.
struct TWithoutQtOptions {
    QStringList Arguments;
    QString Error; // a value missing at the end
};

// Walks the words once, copying those that are not Qt's. For example "kelvora -title --json
// --textfile-dir /m" leaves "kelvora --textfile-dir /m": --json is the title's value here, not an
// option.
TWithoutQtOptions WithoutQtOptions(const QStringList &arguments)
{
    TWithoutQtOptions result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // From "--" on nothing is an option, so the rest is copied as it stands, the "--"
        // included, for the parser to stop at it too.
        if (argument == QLatin1String("--")) {
            result.Arguments += arguments.mid(i);
            break;
        }
        // Cuts one character even from a word without a dash, so "xicon" becomes "icon" and
        // matches an entry. The test for a leading dash below keeps such a word in the list.
        const QString word = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // The '=' has to follow the name directly: "stylesheet=a.qss" also starts with "style",
        // but what remains is "sheet=a.qss", so it matches the stylesheet entry and not the style
        // one.
        const auto named = [&word](const TQtOption &option) {
            const QLatin1String name(option.Name);
            return word == name
                || (option.TakesJoinedValue && word.startsWith(name)
                    && word.mid(name.size()).startsWith(QLatin1Char('=')));
        };
        const auto option = std::find_if(std::begin(QtOptions), std::end(QtOptions), named);
        // The first word is the program's name and stays whatever it looks like, since the parser
        // skips the first word of its list. The comparison with the end also guards the use of
        // option below.
        if (i == 0 || !argument.startsWith(QLatin1Char('-')) || option == std::end(QtOptions)) {
            result.Arguments << argument;
            continue;
        }
        // Only a joined match can hold a '=', because the other match is of the whole word. In
        // that case the value goes with this word and the next one must stay.
        if (!option->TakesValue || word.contains(QLatin1Char('=')))
            continue;
        // The option is the last word, so there is no value to skip.
        if (i + 1 == arguments.size()) {
            result.Error = QStringLiteral("Missing value after '%1'.").arg(argument);
            break;
        }
        // Steps over the value without looking at it, so one that begins with a dash is not taken
        // for an option.
        ++i;
    }
    return result;
}

} // namespace

namespace {

// Looks for the names among the words without parsing them, so a mistake elsewhere on the line
// does not hide the answer. One dash or two count alike, and an option that is given a wrong value
// still counts.
bool HasOption(const QStringList &arguments, const QStringList &names)
{
    // Word 0 is the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Words after "--" are plain arguments, even those that begin with a dash.
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1Char('-')))
            continue;
        QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        // Keeps what stands before the first '=': "--from=2026-01-05" is looked up as "from".
        name = name.section(QLatin1Char('='), 0, 0);
        if (names.contains(name))
            return true;
    }
    return false;
}

} // namespace

// Reads the raw words because a command line that failed to parse must still be answered as a
// check, with the unknown status and its line on stdout.
bool IsCheckQuotaCommandLine(const QStringList &arguments)
{
    return HasOption(arguments, {QStringLiteral("check-quota")});
}

// Both options are needed: --checkmk alone is a usage error and gets no check line.
bool IsCheckmkCommandLine(const QStringList &arguments)
{
    return IsCheckQuotaCommandLine(arguments) && HasOption(arguments, {QStringLiteral("checkmk")});
}

// Any one of the names is enough, --report itself is not required: "kelvora --json" prints the
// month's traffic as JSON. The names that do need --report or --check-quota are turned away in
// ParseReportOptions.
bool IsReportCommandLine(const QStringList &arguments)
{
    return HasOption(arguments, ReportOptionNames());
}

// Checks the combinations first and the values after them, and returns at the first fault, so the
// order of the tests decides which of several mistakes is told. The caller hands in today, which
// is used only for the default period.
TReportOptions ParseReportOptions(const QStringList &arguments, const QDate &today)
{
    TProgramOptions program;
    const QCommandLineParser &parser = program.Parser;
    const QCommandLineOption &helpOption = program.Help;
    const QCommandLineOption &versionOption = program.Version;
    const QCommandLineOption &fromOption = program.From;
    const QCommandLineOption &toOption = program.To;
    const QCommandLineOption &addressOption = program.Address;
    const QCommandLineOption &jsonOption = program.Json;
    const QCommandLineOption &csvOption = program.Csv;
    const QCommandLineOption &prometheusOption = program.Prometheus;
    const QCommandLineOption &textfileOption = program.Textfile;
    const QCommandLineOption &databaseOption = program.Database;

    // parse() rather than process(), which would print and end the program itself. The caller
    // needs the error back to choose between the usage status and the check's unknown.
    if (!program.Parser.parse(arguments))
        return Failed(parser.errorText());
    // The help lists --help-all too; the report has no other options to add.
    if (parser.isSet(helpOption) || parser.optionNames().contains(QStringLiteral("help-all"))) {
        // Help comes before the combination checks, so "--help --json --csv" still prints it. An
        // unknown option or a missing value has already been refused above.
        TReportOptions options;
        options.Action = TReportOptions::TAction::Help;
        options.HelpText = parser.helpText();
        return options;
    }
    if (parser.isSet(versionOption)) {
        TReportOptions options;
        options.Action = TReportOptions::TAction::Version;
        return options;
    }
    if (!parser.positionalArguments().isEmpty())
        return Failed(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    // Each isSet() adds 0 or 1, so a sum above 1 means that two formats were asked for.
    if (parser.isSet(jsonOption) + parser.isSet(csvOption) + parser.isSet(prometheusOption) > 1)
        return Failed(QStringLiteral("Choose one of --json, --csv and --prometheus."));
    if (parser.isSet(textfileOption))
        return Failed(QStringLiteral("--textfile-dir is for the running program: the report writes no files."));
    // Counters that a period cut short would make go down.
    if (parser.isSet(prometheusOption)
        && (parser.isSet(fromOption) || parser.isSet(toOption) || parser.isSet(addressOption)))
        return Failed(QStringLiteral("--prometheus gives all-time totals of every address: "
                                     "it takes no --from, --to or --address."));
    // From here on the checks rely on quota and checkQuota not both being set, which the next test
    // ensures; the messages that name one or the other depend on it.
    const bool quota = parser.isSet(program.Quota);
    const bool checkQuota = parser.isSet(program.CheckQuota);
    if (quota && checkQuota)
        return Failed(QStringLiteral("Choose one of --quota and --check-quota."));
    // A cap's cycle is its period, and its rule its addresses.
    if ((quota || checkQuota) && (parser.isSet(fromOption) || parser.isSet(toOption) || parser.isSet(addressOption)))
        return Failed(QStringLiteral("--%1 counts each rule over its current cycle: it takes no --from, --to or "
                                     "--address.")
                          .arg(quota ? QStringLiteral("quota") : QStringLiteral("check-quota")));
    if (quota && parser.isSet(prometheusOption))
        return Failed(QStringLiteral("--quota prints a table, --json or --csv."));
    // --report is refused as well, since the check's lines and exit status are read by a
    // monitoring system and cannot be mixed with a report.
    if (checkQuota
        && (parser.isSet(jsonOption) || parser.isSet(csvOption) || parser.isSet(prometheusOption)
            || parser.isSet(program.Report)))
        return Failed(QStringLiteral("--check-quota prints its own lines: it takes no --report, --json, --csv or "
                                     "--prometheus."));
    if (parser.isSet(program.Checkmk) && !checkQuota)
        return Failed(QStringLiteral("--checkmk is for --check-quota: kelvora --check-quota --checkmk."));
    if (quota && !parser.isSet(program.Report))
        return Failed(QStringLiteral("--quota is for --report: kelvora --report --quota."));
    // --quotas names the rules to read, so without either option that uses them it would be
    // silently ignored.
    if (parser.isSet(program.Quotas) && !quota && !checkQuota)
        return Failed(QStringLiteral("--quotas is for --report --quota and --check-quota."));

    const bool hours = parser.isSet(program.Hours);
    const bool fiveMinutes = parser.isSet(program.FiveMinutes);
    const bool top = parser.isSet(program.Top);
    const bool apps = parser.isSet(program.Apps);
    // The same sum as for the formats. After it at most one of the four is set, so the order in
    // which they are tested below does not matter.
    if (hours + fiveMinutes + top + apps > 1)
        return Failed(QStringLiteral("Choose one of --hours, --five-minutes, --top and --apps."));
    if (apps && !parser.isSet(program.Report))
        return Failed(QStringLiteral("--apps is for --report: kelvora --report --apps."));
    // --from and --to stay allowed, as the application records are kept per day.
    if (apps && (quota || checkQuota || parser.isSet(prometheusOption) || parser.isSet(addressOption)))
        return Failed(QStringLiteral("--apps prints a table, --json or --csv of days: it takes no --quota, "
                                     "--check-quota, --prometheus or --address."));
    if ((hours || fiveMinutes || top) && (quota || checkQuota || parser.isSet(prometheusOption)))
        return Failed(QStringLiteral("--%1 is a view of the records: it takes no --quota, --check-quota or "
                                     "--prometheus.")
                          .arg(hours             ? QStringLiteral("hours")
                                   : fiveMinutes ? QStringLiteral("five-minutes")
                                                 : QStringLiteral("top")));
    // The single arg() fills both places of %1.
    if ((hours || fiveMinutes || top) && !parser.isSet(program.Report))
        return Failed(QStringLiteral("--%1 is for --report: kelvora --report --%1.")
                          .arg(hours             ? QStringLiteral("hours")
                                   : fiveMinutes ? QStringLiteral("five-minutes")
                                                 : QStringLiteral("top")));

    TReportOptions options;
    options.Apps = apps;
    // --apps leaves this at Days; RunReport looks at Apps before anything reads View.
    options.View = hours ? TReportView::Hours
        : fiveMinutes    ? TReportView::FiveMinutes
        : top            ? TReportView::Top
                         : TReportView::Days;
    if (top) {
        const QString text = parser.value(program.Top);
        bool ok = false;
        // toInt() clears ok for text that is no number and for one too large for an int, so "5x"
        // and "99999999999" are refused here just as "0" and "-3" are.
        options.Top = text.toInt(&ok);
        if (!ok || options.Top <= 0)
            return Failed(QStringLiteral("Bad count '%1' for --top: use a whole number above 0.").arg(text));
    }
    options.Format = parser.isSet(jsonOption) ? TReportFormat::Json
        : parser.isSet(csvOption)             ? TReportFormat::Csv
        : parser.isSet(prometheusOption)      ? TReportFormat::Prometheus
                                              : TReportFormat::Table;
    // value() is empty when the option is absent, and an empty name means the program's own
    // database. "--database=" would therefore quietly read that one, so it is refused. QuotasFile
    // below follows the same rule.
    options.DatabaseFile = parser.value(databaseOption);
    if (parser.isSet(databaseOption) && options.DatabaseFile.isEmpty())
        return Failed(QStringLiteral("--database needs a file name."));
    options.Quota = quota;
    options.CheckQuota = checkQuota;
    options.Checkmk = parser.isSet(program.Checkmk);
    options.QuotasFile = parser.value(program.Quotas);
    if (parser.isSet(program.Quotas) && options.QuotasFile.isEmpty())
        return Failed(QStringLiteral("--quotas needs a file name."));
    // The default is the whole month of today, found by stepping a month on and a day back: for
    // 2026-02-10 it is 2026-02-01 to 2026-02-28, whatever the month's length.
    const QDate monthStart(today.year(), today.month(), 1);
    options.From = monthStart;
    options.To = monthStart.addMonths(1).addDays(-1);
    // Pairs each option with the field it fills, so that both ends are read and refused alike. The
    // pointers let the loop write into options.
    for (const auto &[option, day] : {std::pair{&fromOption, &options.From}, std::pair{&toOption, &options.To}}) {
        if (!parser.isSet(*option))
            continue;
        const QString text = parser.value(*option);
        const auto parsed = IsoDay(text);
        if (!parsed)
            return Failed(
                QStringLiteral("Bad date '%1' for --%2: use YYYY-MM-DD.").arg(text, option->names().constFirst()));
        *day = *parsed;
    }
    // One end given alone keeps the other within its own month.
    if (parser.isSet(fromOption) && !parser.isSet(toOption))
        options.To = QDate(options.From.year(), options.From.month(), 1).addMonths(1).addDays(-1);
    // "--to 2026-01-15" alone gives 2026-01-01 to 2026-01-15, and "--from 2026-01-15" alone gives
    // 2026-01-15 to 2026-01-31. Without this the other end would stay in today's month.
    if (parser.isSet(toOption) && !parser.isSet(fromOption))
        options.From = QDate(options.To.year(), options.To.month(), 1);
    // Can only happen when both ends are given, as a single one is completed within its own month.
    // Equal ends are a period of one day.
    if (options.From > options.To)
        return Failed(QStringLiteral("The period ends before it begins: --from %1 --to %2.")
                          .arg(options.From.toString(Qt::ISODate), options.To.toString(Qt::ISODate)));
    if (parser.isSet(addressOption)) {
        const QString text = parser.value(addressOption);
        options.Address = DottedIpv4(text);
        if (!options.Address)
            return Failed(QStringLiteral("Bad address '%1' for --address: use a dotted IPv4 address.").arg(text));
    }
    // Action keeps its default on this path; only the error, help and version returns above set
    // it.
    return options;
}

// For use before an application object exists, when QCoreApplication::arguments() cannot be asked.
// The program's name stays at index 0, where HasOption and the parser expect it.
QStringList CommandLineArguments(int argc, const char *const *argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Reads --textfile-dir and reports what does not parse. An empty Error with an empty
// TextfileFolder means that no metrics folder was asked for.
TWindowOptions ParseWindowOptions(const QStringList &arguments)
{
    TWindowOptions options;
    // Qt's options have to go first: the parser does not know them and would refuse "-platform
    // xcb".
    const TWithoutQtOptions rest = WithoutQtOptions(arguments);
    if (!rest.Error.isEmpty()) {
        options.Error = rest.Error;
        return options;
    }
    TProgramOptions program;
    if (!program.Parser.parse(rest.Arguments)) {
        options.Error = program.Parser.errorText();
        return options;
    }
    if (!program.Parser.isSet(program.Textfile))
        return options;
    // "--textfile-dir=" parses with an empty value, which would look the same as the option not
    // given, so it is made an error.
    options.TextfileFolder = program.Parser.value(program.Textfile);
    if (options.TextfileFolder.isEmpty())
        options.Error = QStringLiteral("--textfile-dir needs a folder.");
    return options;
}

} // namespace kelvora
