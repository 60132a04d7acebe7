/*
 * Turns the arguments into a TPathCommandLine, or into one error line in it. The loop tries each
 * argument against the options in turn: TakeValue() recognises those with a value and moves the
 * index past a separate one, and the branch then checks the range where there is one. The first
 * error ends the loop, and what needs the whole line, the format conflict and the missing host, is
 * checked after it. Fields may hold refused values once Error is set, so a caller has to look at
 * Error first.
 */
#include "trace/path/PathCommandLine.h"

#include <cmath>

namespace kelvora {

namespace {

constexpr int DefaultRounds = 10;

// "--name=value" or "--name value"; false when the option is not `name`.
bool TakeValue(const QStringList &arguments, qsizetype &i, const QString &name, QString &value, QString &error)
{
    const QString &argument = arguments[i];
    const QString option = QStringLiteral("--") + name;
    // `--count=` passes with an empty value, which the caller's own check has to refuse.
    if (argument.startsWith(option + QLatin1Char('='))) {
        value = argument.mid(option.size() + 1);
        return true;
    }
    if (argument != option)
        return false;
    // Still true, since the option was recognised: on false the remaining branches would try it
    // and report it as unknown. Callers therefore test Error before setting their own, or "Invalid
    // count ''" would replace this message.
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("Missing value after '%1'.").arg(argument);
        return true;
    }
    // Taken whatever it looks like, so `--count -3` ends in the range check and not as an unknown
    // option.
    value = arguments[++i];
    return true;
}

} // namespace

bool IsPathCommandLine(const QStringList &arguments)
{
    // Only the option itself counts here, not whether a host follows: a bare `--path` is enough,
    // and the parser then reports what is lacking.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        if (arguments[i] == QLatin1String("--path") || arguments[i].startsWith(QLatin1String("--path=")))
            return true;
    }
    return false;
}

TPathCommandLine ParsePathCommandLine(const QStringList &arguments)
{
    TPathCommandLine command;
    command.Options.Rounds = DefaultRounds;
    // Format keeps only the last one given, so this count is what reveals --json together with
    // --csv after the loop.
    int formats = 0;
    for (qsizetype i = 1; i < arguments.size() && command.Error.isEmpty(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        if (TakeValue(arguments, i, QStringLiteral("path"), value, command.Error)) {
            command.Host = value;
        } else if (TakeValue(arguments, i, QStringLiteral("count"), value, command.Error)) {
            bool ok = false;
            const int count = value.toInt(&ok);
            if (command.Error.isEmpty() && (!ok || count < 1))
                command.Error = QStringLiteral("Invalid count '%1': a whole number of rounds, at least 1.").arg(value);
            command.Options.Rounds = count;
        } else if (TakeValue(arguments, i, QStringLiteral("interval"), value, command.Error)) {
            bool ok = false;
            // "nan" and "inf" can parse as numbers, and no range comparison with a NaN is true, so
            // isfinite() is what stops it before the rounding. 0.25 seconds becomes 250 ms.
            const double seconds = value.toDouble(&ok);
            // Below a tenth of a second the probes of a round would crowd
            // the routers' own limits on their reports.
            if (command.Error.isEmpty() && (!ok || !std::isfinite(seconds) || seconds < 0.1 || seconds > 3600))
                command.Error = QStringLiteral("Invalid interval '%1': seconds, at least 0.1.").arg(value);
            else
                command.Options.IntervalMs = int(std::lround(seconds * 1000));
        } else if (TakeValue(arguments, i, QStringLiteral("max-hops"), value, command.Error)) {
            bool ok = false;
            const int hops = value.toInt(&ok);
            if (command.Error.isEmpty() && (!ok || hops < 1 || hops > TPathOptions::LastTtl))
                command.Error = QStringLiteral("Invalid max-hops '%1': from 1 to 255.").arg(value);
            command.Options.MaxHops = hops;
        } else if (TakeValue(arguments, i, QStringLiteral("timeout"), value, command.Error)) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            // A path across the world through a satellite link answers in a
            // few seconds; a minute is for a router that is slow to say so.
            if (command.Error.isEmpty()
                && (!ok || !std::isfinite(seconds) || seconds < 0.1 || seconds > TPathOptions::MaxTimeoutMs / 1000))
                command.Error = QStringLiteral("Invalid timeout '%1': seconds, from 0.1 to 60.").arg(value);
            else
                command.Options.TimeoutMs = int(std::lround(seconds * 1000));
        } else if (TakeValue(arguments, i, QStringLiteral("size"), value, command.Error)) {
            bool ok = false;
            const int bytes = value.toInt(&ok);
            if (command.Error.isEmpty()
                && (!ok || bytes < TPathOptions::MinPacketBytes || bytes > TPathOptions::MaxPacketBytes))
                command.Error = QStringLiteral("Invalid size '%1': bytes of the IP packet, from %2 to %3.")
                                    .arg(value)
                                    .arg(TPathOptions::MinPacketBytes)
                                    .arg(TPathOptions::MaxPacketBytes);
            command.Options.PacketBytes = bytes;
        } else if (argument == QLatin1String("-4") || argument == QLatin1String("--ipv4")
                   || argument == QLatin1String("-6") || argument == QLatin1String("--ipv6")) {
            // Only the IPv4 spellings contain a 4. Repeating a family, as in `-4 --ipv4`, is
            // accepted; a different one is not.
            const auto family = argument.contains(QLatin1Char('4')) ? TAddressFamily::V4 : TAddressFamily::V6;
            if (command.Options.Family != TAddressFamily::Any && command.Options.Family != family)
                command.Error = QStringLiteral("Give either -4 or -6.");
            command.Options.Family = family;
        } else if (argument == QLatin1String("--json")) {
            command.Format = TPathFormat::Json;
            ++formats;
        } else if (argument == QLatin1String("--csv")) {
            command.Format = TPathFormat::Csv;
            ++formats;
        } else if (argument.startsWith(QLatin1Char('-'))) {
            // Names the option without its value: `--foo=1` is reported as '--foo'.
            command.Error = QStringLiteral("Unknown option '%1'.").arg(argument.section(QLatin1Char('='), 0, 0));
        } else {
            command.Error = QStringLiteral("Unexpected argument '%1'.").arg(argument);
        }
    }
    if (command.Error.isEmpty() && formats > 1)
        command.Error = QStringLiteral("Give either --json or --csv.");
    // Catches `--path=` and an empty argument after --path, as well as no --path at all.
    if (command.Error.isEmpty() && command.Host.isEmpty())
        command.Error = QStringLiteral("Missing host after '--path'.");
    return command;
}

} // namespace kelvora
