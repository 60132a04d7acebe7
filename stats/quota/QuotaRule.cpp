/*
 * Turns the JSON text of the traffic limits into TQuotaRule values and back, and checks rules that
 * come from elsewhere. Reading goes from ParseQuotaRules to RuleOf for one list item at a time;
 * RuleOf hands the object to a parser per group of fields and then to FieldFault for the ranges.
 * The parsers deliberately let some bad values through as 0 or an invalid date, so their result
 * must not be used before FieldFault has run. ValidateQuotaRules applies the same FieldFault and
 * adds the comparison of names between rules. The functions share no mutable state, and the first
 * fault found ends the work.
 */
#include "stats/quota/QuotaRule.h"

#include "lanmon/DisplayText.h"
#include "lanmon/TypedText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSet>

#include <algorithm>
#include <limits>

namespace kelvora {

namespace {

// The spellings RuleOf accepts as keys of a rule. A field that a parser reads or QuotaRulesJson
// writes must be listed here too, or a file holding it is refused as having an unknown field, even
// one this program wrote.
const QStringList &FieldNames()
{
    static const QStringList names{QStringLiteral("name"),
                                   QStringLiteral("addresses"),
                                   QStringLiteral("direction"),
                                   QStringLiteral("limit_bytes"),
                                   QStringLiteral("period"),
                                   QStringLiteral("start"),
                                   QStringLiteral("length_days"),
                                   QStringLiteral("warn_percent"),
                                   QStringLiteral("interfaces"),
                                   QStringLiteral("links"),
                                   QStringLiteral("limit"),
                                   QStringLiteral("limit_unit"),
                                   QStringLiteral("warn_projection"),
                                   QStringLiteral("cycle_reset"),
                                   QStringLiteral("on_limit_metered"),
                                   QStringLiteral("on_limit_command")};
    return names;
}

bool HasControlCharacter(const QString &text)
{
    // The category is Unicode Cc, so besides line ends, tabs and NUL it takes in DEL and the range
    // U+0080 to U+009F. Ordinary spaces and letters of other alphabets pass.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A rule with no usable name is told by its place in the list; so is one
// whose name would break the error's one line or drown it.
QString RuleLabel(const QString &name, qsizetype index)
{
    // The index counts from 0 and people count from 1: the rule at index 2 is told as №3.
    return name.isEmpty() || HasControlCharacter(name) || name.size() > TQuotaRule::MaxNameLength
        ? QStringLiteral("№%1").arg(index + 1)
        : name;
}

// File stays empty: nothing below this point knows where the text came from, so the caller that
// opened a file fills it in.
TQuotaError Fault(const QString &rule, const QString &field, const QString &reason)
{
    return TQuotaError{QString(), rule, field, reason};
}

// A JSON number that is a whole number within the int64 range.
std::optional<int64_t> WholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger gives back its default for a fraction or a number beyond int64, so the smallest
    // int64 serves as the mark for "not whole". That one value, though whole, is therefore refused
    // too; no field here has a use for it.
    constexpr int64_t none = std::numeric_limits<int64_t>::min();
    const int64_t number = value.toInteger(none);
    if (number == none)
        return std::nullopt;
    return number;
}

// The checks of one rule's fields that do not depend on the other rules.
std::optional<TQuotaError> FieldFault(const TQuotaRule &rule, const QString &label)
{
    // The name comes first, since the later faults are told under it. A name of spaces alone
    // counts as empty.
    if (rule.Name.trimmed().isEmpty())
        return Fault(label, QStringLiteral("name"), QStringLiteral("имя не может быть пустым"));
    // Each way of choosing what to count adds 1, and more than 1 is a contradiction. Addresses
    // together with links "all" give 1 + 0 + 1 = 2 and the blame goes to "links"; whenever
    // interfaces are among them it goes to "interfaces". A sum of 0 is sound and means the
    // uplinks.
    if (int(!rule.Addresses.empty()) + int(!rule.Interfaces.empty()) + int(rule.Links == TQuotaLinks::All) > 1)
        return Fault(label, !rule.Interfaces.empty() ? QStringLiteral("interfaces") : QStringLiteral("links"),
                     QStringLiteral("правило считает что-то одно: адреса, интерфейсы или все подключения"));
    // The name goes into one-line texts: the notices, the tooltip, the
    // monitoring check's lines and the metrics' labels.
    if (HasControlCharacter(rule.Name))
        return Fault(label, QStringLiteral("name"),
                     QStringLiteral("имя не может содержать управляющие знаки: перевод строки, табуляцию и другие"));
    if (rule.Name.size() > TQuotaRule::MaxNameLength)
        return Fault(label, QStringLiteral("name"),
                     QStringLiteral("имя не может быть длиннее %1 знаков").arg(TQuotaRule::MaxNameLength));
    // This also catches a "limit_bytes" that was missing, fractional or not a number, because
    // ParseLimit leaves 0 for those.
    if (rule.LimitBytes <= 0)
        return Fault(label, QStringLiteral("limit_bytes"),
                     QStringLiteral("лимит должен быть целым числом байт больше 0"));
    // Arguments go to the program as they are: only NUL cannot.
    if (rule.LimitCommand.size() > TQuotaRule::MaxCommandArguments)
        return Fault(label, QStringLiteral("on_limit_command"),
                     QStringLiteral("у команды не может быть больше %1 частей").arg(TQuotaRule::MaxCommandArguments));
    // An empty list means no command at all. Once there is a list, its first item is the program
    // and may not be blank, while the arguments after it may be empty strings.
    if (!rule.LimitCommand.empty() && rule.LimitCommand.front().trimmed().isEmpty())
        return Fault(label, QStringLiteral("on_limit_command"), QStringLiteral("не названа программа"));
    for (const QString &argument : rule.LimitCommand)
        if (argument.contains(QChar(0)))
            return Fault(label, QStringLiteral("on_limit_command"), QStringLiteral("аргумент не может содержать NUL"));
    // Only the fields the period uses are checked: Start is not looked at for Day or Days, nor
    // StartDate and LengthDays outside Days.
    switch (rule.Period) {
    case TQuotaPeriod::Day:
        break;
    case TQuotaPeriod::Week:
        if (rule.Start < 1 || rule.Start > 7)
            return Fault(label, QStringLiteral("start"),
                         QStringLiteral("день недели должен быть от 1 (понедельник) до 7"));
        break;
    case TQuotaPeriod::Month:
        if (rule.Start < 1 || rule.Start > 31)
            return Fault(label, QStringLiteral("start"), QStringLiteral("день месяца должен быть от 1 до 31"));
        break;
    case TQuotaPeriod::Days:
        // An invalid date stands here for a start that was missing, was not a string or could not
        // be read as a day; ParseCycle does not tell these apart.
        if (!rule.StartDate.isValid())
            return Fault(label, QStringLiteral("start"), QStringLiteral("нужна дата начала в виде ГГГГ-ММ-ДД"));
        if (rule.LengthDays < 1 || rule.LengthDays > TQuotaRule::MaxLengthDays)
            return Fault(label, QStringLiteral("length_days"),
                         QStringLiteral("длина цикла должна быть от 1 до %1 дней").arg(TQuotaRule::MaxLengthDays));
        break;
    }
    // An empty list passes: the rule then has no early warnings.
    for (size_t i = 0; i < rule.WarnPercent.size(); ++i) {
        const int percent = rule.WarnPercent[i];
        if (percent < 1 || percent > 99)
            return Fault(label, QStringLiteral("warn_percent"),
                         QStringLiteral("предупреждение должно быть целым числом процентов от 1 до 99"));
        // Strictly ascending, so {80, 80} fails at i = 1 because 80 <= 80. Rules from a file
        // cannot fail here, having been sorted and stripped of repeats by ParseWarnings; the test
        // is for lists built by other callers of ValidateQuotaRules.
        if (i > 0 && percent <= rule.WarnPercent[i - 1])
            return Fault(label, QStringLiteral("warn_percent"),
                         QStringLiteral("проценты предупреждений должны идти по возрастанию, каждый один раз"));
    }
    return std::nullopt;
}

// The parsers of a rule's fields read them as the file writes them; whether
// a value is in range is FieldFault's, for the file and the dialog alike. A
// number of the wrong kind is read as 0, out of every range, so that it is
// told in the same words as one out of range.
int WholeInt(const QJsonValue &value)
{
    const auto number = WholeNumber(value);
    // The range is tested before the cast because narrowing would wrap: 4294967297 would turn into
    // 1 and pass as a valid weekday. As it is, it becomes 0 and is refused.
    return number && *number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max()
        ? int(*number)
        : 0;
}

// What the rule counts: addresses, interfaces, or the uplinks or all links.
std::optional<TQuotaError> ParseCounted(const QJsonObject &object, const QString &label, TQuotaRule &rule)
{
    const QJsonValue addresses = object.value(QStringLiteral("addresses"));
    // A null counts as an absent field here and for "interfaces" and "links". The optional fields
    // read by the other parsers test for undefined alone, so a null there is a fault.
    if (!addresses.isUndefined() && !addresses.isNull()) {
        if (!addresses.isArray())
            return Fault(label, QStringLiteral("addresses"), QStringLiteral("адреса должны быть списком строк"));
        for (const QJsonValue address : addresses.toArray()) {
            const auto parsed = address.isString() ? DottedIpv4(address.toString()) : std::nullopt;
            // An item that is not a string is shown as its JSON text. QJsonDocument takes an array
            // or an object at the top, so the number 42 is written as [42] and the two brackets
            // are then cut off.
            if (!parsed)
                return Fault(
                    label, QStringLiteral("addresses"),
                    QStringLiteral("«%1» не адрес IPv4 вида 10.0.0.2")
                        .arg(address.isString()
                                 ? address.toString()
                                 : QString::fromUtf8(QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact))
                                       .mid(1)
                                       .chopped(1)));
            // A repeated address is dropped without a fault, and the order of first appearance is
            // kept. It is the parsed value that is compared.
            if (std::find(rule.Addresses.begin(), rule.Addresses.end(), *parsed) == rule.Addresses.end())
                rule.Addresses.push_back(*parsed);
        }
    }

    const QJsonValue interfaces = object.value(QStringLiteral("interfaces"));
    if (!interfaces.isUndefined() && !interfaces.isNull()) {
        if (!interfaces.isArray())
            return Fault(label, QStringLiteral("interfaces"), QStringLiteral("интерфейсы должны быть списком строк"));
        for (const QJsonValue interface : interfaces.toArray()) {
            const QString text = interface.toString();
            // Only the form is checked: not empty, no space, 15 characters at most. Whether such a
            // link exists now is not asked, so a rule may name one that is unplugged.
            if (!interface.isString() || text.isEmpty() || text.contains(QLatin1Char(' ')) || text.size() > 15)
                return Fault(label, QStringLiteral("interfaces"),
                             QStringLiteral("имя интерфейса должно быть строкой вида «wlan0»"));
            if (std::find(rule.Interfaces.begin(), rule.Interfaces.end(), text) == rule.Interfaces.end())
                rule.Interfaces.push_back(text);
        }
    }
    const QJsonValue links = object.value(QStringLiteral("links"));
    if (!links.isUndefined() && !links.isNull()) {
        // toString gives an empty string for a value that is not a string; that matches neither
        // word and ends in the fault. "uplinks" needs no assignment, being the default of a new
        // rule.
        if (links.toString() == QLatin1String("all"))
            rule.Links = TQuotaLinks::All;
        else if (links.toString() != QLatin1String("uplinks"))
            return Fault(label, QStringLiteral("links"), QStringLiteral("связи должны быть «uplinks» или «all»"));
    }
    return std::nullopt;
}

// The limit: bytes alone, as before, with the unit it was given in, or a
// text with its unit.
std::optional<TQuotaError> ParseLimit(const QJsonObject &object, const QString &label, TQuotaRule &rule)
{
    const QJsonValue limitText = object.value(QStringLiteral("limit"));
    const QJsonValue limitUnit = object.value(QStringLiteral("limit_unit"));
    if (!limitText.isUndefined()) {
        // Two sources for one limit could disagree, so "limit" beside "limit_bytes" or
        // "limit_unit" is refused even when the values match.
        if (object.contains(QStringLiteral("limit_bytes")) || !limitUnit.isUndefined())
            return Fault(label, QStringLiteral("limit"),
                         QStringLiteral("лимит задаётся один раз: «limit» с единицей или «limit_bytes» в байтах"));
        const auto size = limitText.isString() ? ParseQuotaSize(limitText.toString()) : std::nullopt;
        if (!size || size->Bytes <= 0)
            return Fault(label, QStringLiteral("limit"),
                         QStringLiteral("лимит должен быть числом больше 0 с единицей: «50 GB» (10⁹ байт), "
                                        "«50 GiB» (2³⁰ байт), «500 MB»"));
        rule.LimitBytes = size->Bytes;
        rule.LimitUnit = size->Unit;
        return std::nullopt;
    }
    // No fault is raised here for a bad number: 0 is left for FieldFault, which names the field.
    rule.LimitBytes = WholeNumber(object.value(QStringLiteral("limit_bytes"))).value_or(0);
    if (!limitUnit.isUndefined()) {
        const auto unit = limitUnit.isString() ? QuotaUnitNamed(limitUnit.toString()) : std::nullopt;
        if (!unit)
            return Fault(label, QStringLiteral("limit_unit"),
                         QStringLiteral("единица должна быть одной из: b, kB, MB, GB, TB, KiB, MiB, GiB, TiB"));
        // The unit does not scale LimitBytes, which is in bytes already; it is kept beside the
        // number as the unit the limit was given in.
        rule.LimitUnit = *unit;
    }
    return std::nullopt;
}

// The period, the cycle's start and, for a cycle of days, its length.
std::optional<TQuotaError> ParseCycle(const QJsonObject &object, const QString &label, TQuotaRule &rule)
{
    const QJsonValue period = object.value(QStringLiteral("period"));
    const auto periodValue = period.isString() ? QuotaPeriodNamed(period.toString()) : std::nullopt;
    // The period must be stated: a missing one is a fault and does not fall back to the Month a
    // new rule starts with.
    if (!periodValue)
        return Fault(label, QStringLiteral("period"),
                     QStringLiteral("период должен быть «day», «week», «month» или «days»"));
    rule.Period = *periodValue;

    const QJsonValue start = object.value(QStringLiteral("start"));
    const QJsonValue length = object.value(QStringLiteral("length_days"));
    switch (rule.Period) {
    // A "start" given with "day" is accepted but not kept, and QuotaRulesJson does not write it
    // back.
    case TQuotaPeriod::Day:
        break;
    case TQuotaPeriod::Week:
    case TQuotaPeriod::Month:
        // A missing "start" is read as 0 and then refused by FieldFault, so the default of 1 in
        // TQuotaRule does not apply to a rule from a file.
        rule.Start = WholeInt(start);
        break;
    case TQuotaPeriod::Days:
        rule.StartDate = start.isString() ? IsoDay(start.toString()).value_or(QDate()) : QDate();
        rule.LengthDays = WholeInt(length);
        break;
    }
    // Refused, not ignored: a length beside "month" suggests that the period is the mistake.
    if (rule.Period != TQuotaPeriod::Days && !length.isUndefined())
        return Fault(label, QStringLiteral("length_days"), QStringLiteral("длина цикла только для периода «days»"));
    return std::nullopt;
}

// The warnings' percentages, in order, each once.
std::optional<TQuotaError> ParseWarnings(const QJsonObject &object, const QString &label, TQuotaRule &rule)
{
    const QJsonValue warn = object.value(QStringLiteral("warn_percent"));
    // An absent field keeps the rule's default of 80, while an empty list clears it and so turns
    // the early warnings off.
    if (warn.isUndefined())
        return std::nullopt;
    if (!warn.isArray())
        return Fault(label, QStringLiteral("warn_percent"),
                     QStringLiteral("предупреждения должны быть списком процентов от 1 до 99"));
    // Without this the default would stay among the values read, and [50] would become {50, 80}.
    rule.WarnPercent.clear();
    for (const QJsonValue item : warn.toArray())
        rule.WarnPercent.push_back(WholeInt(item));
    // Written by hand in any order, and maybe twice.
    std::sort(rule.WarnPercent.begin(), rule.WarnPercent.end());
    // unique drops neighbours alone, which is why the sort comes first: [90, 50, 90] becomes 50,
    // 90, 90 and then {50, 90}. Items that were not whole numbers are 0 by now, stand in front and
    // make FieldFault refuse the rule.
    rule.WarnPercent.erase(std::unique(rule.WarnPercent.begin(), rule.WarnPercent.end()), rule.WarnPercent.end());
    return std::nullopt;
}

// The projection's warning and the day the cycle was started anew.
std::optional<TQuotaError> ParseExtras(const QJsonObject &object, const QString &label, TQuotaRule &rule)
{
    const QJsonValue projection = object.value(QStringLiteral("warn_projection"));
    if (!projection.isUndefined()) {
        if (!projection.isBool())
            return Fault(label, QStringLiteral("warn_projection"), QStringLiteral("должно быть true или false"));
        rule.WarnProjection = projection.toBool();
    }
    const QJsonValue reset = object.value(QStringLiteral("cycle_reset"));
    if (!reset.isUndefined()) {
        // An invalid ResetDate means that no new start was set, so a text that cannot be read must
        // be a fault; otherwise the reset would be lost unnoticed.
        rule.ResetDate = QDate::fromString(reset.toString(), Qt::ISODate);
        if (!reset.isString() || !rule.ResetDate.isValid())
            return Fault(label, QStringLiteral("cycle_reset"),
                         QStringLiteral("день нового начала цикла должен быть датой вида «2026-01-20»"));
    }
    const QJsonValue metered = object.value(QStringLiteral("on_limit_metered"));
    if (!metered.isUndefined()) {
        if (!metered.isBool())
            return Fault(label, QStringLiteral("on_limit_metered"), QStringLiteral("должно быть true или false"));
        rule.LimitMetered = metered.toBool();
    }
    const QJsonValue command = object.value(QStringLiteral("on_limit_command"));
    if (!command.isUndefined()) {
        const QString reason = QStringLiteral("команда должна быть списком строк: программа и её аргументы, "
                                              "не больше %1")
                                   .arg(TQuotaRule::MaxCommandArguments);
        if (!command.isArray())
            return Fault(label, QStringLiteral("on_limit_command"), reason);
        // Only the kind of the items is checked here. Their number, a blank program and NUL are
        // left to FieldFault, so that the dialog's rules meet the same limits.
        for (const QJsonValue argument : command.toArray()) {
            if (!argument.isString())
                return Fault(label, QStringLiteral("on_limit_command"), reason);
            rule.LimitCommand.push_back(argument.toString());
        }
    }
    return std::nullopt;
}

// One rule of the file, read and then checked as the dialog's are.
TQuotaResult<TQuotaRule> RuleOf(const QJsonValue &value, qsizetype index)
{
    if (!value.isObject())
        return Fault(RuleLabel({}, index), QString(), QStringLiteral("правило должно быть объектом JSON"));
    const QJsonObject object = value.toObject();
    // Faults are told by the place in the list until a usable name has been read, which is why the
    // name is taken before the other fields.
    QString label = RuleLabel({}, index);
    TQuotaRule rule;

    const QJsonValue name = object.value(QStringLiteral("name"));
    if (!name.isString())
        return Fault(label, QStringLiteral("name"),
                     name.isUndefined() ? QStringLiteral("поле обязательно")
                                        : QStringLiteral("имя должно быть строкой"));
    rule.Name = name.toString();
    if (!rule.Name.trimmed().isEmpty())
        label = RuleLabel(rule.Name, index);

    // A misspelt field would otherwise quietly fall back to its default.
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The comparison is exact, so "Period" is as unknown as a misspelt word.
        if (!FieldNames().contains(it.key()))
            return Fault(label, it.key(), QStringLiteral("неизвестное поле"));
    }
    if (auto fault = ParseCounted(object, label, rule))
        return *fault;

    const QJsonValue direction = object.value(QStringLiteral("direction"));
    const auto directionValue = direction.isString() ? QuotaDirectionNamed(direction.toString()) : std::nullopt;
    if (!directionValue)
        return Fault(label, QStringLiteral("direction"),
                     QStringLiteral("направление должно быть «received», «sent» или «total»"));
    rule.Direction = *directionValue;
    if (auto fault = ParseLimit(object, label, rule))
        return *fault;

    if (auto fault = ParseCycle(object, label, rule))
        return *fault;
    if (auto fault = ParseWarnings(object, label, rule))
        return *fault;
    if (auto fault = ParseExtras(object, label, rule))
        return *fault;
    // Run for each rule as it is read, so a value out of range in the first rule is told before a
    // malformed field in the second.
    if (auto fault = FieldFault(rule, label))
        return *fault;
    return rule;
}

QByteArray JsonString(const QString &text)
{
    // Qt does the quoting and escaping: the text goes through a one-item array, and the array's
    // brackets are cut off. The name a"b gives ["a\"b"] and comes back as "a\"b", its own quotes
    // included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString TQuotaError::Text() const
{
    QStringList parts;
    if (!File.isEmpty())
        parts << File;
    // Rule and field form one part, followed by the reason. Both go through a single arg call,
    // which fills the two places at once; with chained calls a rule named "%2" would have the
    // field's name put inside it.
    if (!Rule.isEmpty())
        parts << (Field.isEmpty() ? QStringLiteral("правило «%1»").arg(Rule)
                                  : QStringLiteral("правило «%1», поле «%2»").arg(Rule, Field));
    else if (!Field.isEmpty())
        parts << QStringLiteral("поле «%1»").arg(Field);
    parts << Reason;
    return parts.join(QStringLiteral(": "));
}

// These words are the file format: QuotaDirectionNamed finds its match through this function, so a
// changed word would make existing files unreadable. The same holds for QuotaPeriodName below.
QString QuotaDirectionName(TQuotaDirection direction)
{
    switch (direction) {
    case TQuotaDirection::Received:
        return QStringLiteral("received");
    case TQuotaDirection::Sent:
        return QStringLiteral("sent");
    case TQuotaDirection::Total:
        break;
    }
    return QStringLiteral("total");
}

QString QuotaPeriodName(TQuotaPeriod period)
{
    switch (period) {
    case TQuotaPeriod::Day:
        return QStringLiteral("day");
    case TQuotaPeriod::Week:
        return QStringLiteral("week");
    case TQuotaPeriod::Days:
        return QStringLiteral("days");
    case TQuotaPeriod::Month:
        break;
    }
    return QStringLiteral("month");
}

std::optional<TQuotaDirection> QuotaDirectionNamed(const QString &name)
{
    // The list is written out by hand, so a new direction has to be added here as well, or it
    // could be written to a file and not read back.
    for (auto direction : {TQuotaDirection::Received, TQuotaDirection::Sent, TQuotaDirection::Total}) {
        if (name == QuotaDirectionName(direction))
            return direction;
    }
    return std::nullopt;
}

std::optional<TQuotaPeriod> QuotaPeriodNamed(const QString &name)
{
    for (auto period : {TQuotaPeriod::Day, TQuotaPeriod::Week, TQuotaPeriod::Month, TQuotaPeriod::Days}) {
        if (name == QuotaPeriodName(period))
            return period;
    }
    return std::nullopt;
}

// Goes from the outside in: valid JSON, an object at the top, a list under "quotas", its length,
// then rule by rule. An empty list is a valid result with no rules.
TQuotaResult<TQuotaRules> ParseQuotaRules(const QByteArray &json)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Fault(QString(), QString(),
                     QStringLiteral("не JSON: %1 (байт %2)").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isObject())
        return Fault(QString(), QString(), QStringLiteral("ожидался объект JSON {\"quotas\": [...]}"));
    const QJsonObject root = document.object();
    // Other members of the top object are not looked at, unlike the fields inside a rule, where an
    // unknown one is a fault.
    const QJsonValue quotas = root.value(QStringLiteral("quotas"));
    if (!quotas.isArray())
        return Fault(QString(), QStringLiteral("quotas"), QStringLiteral("ожидался список правил"));
    TQuotaRules rules;
    const QJsonArray list = quotas.toArray();
    // Told before a single rule is read: a file of a million rules costs no
    // million checks.
    if (list.size() > qsizetype(TQuotaRule::MaxRules))
        return Fault(QString(), QStringLiteral("quotas"),
                     QStringLiteral("правил не может быть больше %1, а их %2")
                         .arg(QString::number(TQuotaRule::MaxRules), QString::number(list.size())));
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto rule = RuleOf(list.at(i), i);
        if (!rule)
            return rule.Error();
        rules.push_back(std::move(*rule));
    }
    // The fields have passed by now; what this adds is the search for two rules with one name,
    // which RuleOf cannot see.
    if (auto fault = ValidateQuotaRules(rules))
        return *fault;
    return rules;
}

std::optional<TQuotaError> ValidateQuotaRules(const TQuotaRules &rules)
{
    // Repeated from ParseQuotaRules because rules made in the program arrive here without passing
    // through it.
    if (rules.size() > TQuotaRule::MaxRules)
        return Fault(QString(), QStringLiteral("quotas"),
                     QStringLiteral("правил не может быть больше %1, а их %2")
                         .arg(QString::number(TQuotaRule::MaxRules), QString::number(rules.size())));
    QSet<QString> names;
    for (size_t i = 0; i < rules.size(); ++i) {
        const TQuotaRule &rule = rules[i];
        // A name of spaces alone is passed on as empty, so that the rule is told by its number and
        // not by an invisible name.
        const QString label = RuleLabel(rule.Name.trimmed().isEmpty() ? QString() : rule.Name, qsizetype(i));
        if (auto fault = FieldFault(rule, label))
            return fault;
        // The name keys the notices that have fired and the metrics' label.
        if (names.contains(rule.Name))
            return Fault(label, QStringLiteral("name"), QStringLiteral("имя уже есть у другого правила"));
        // Names are compared exactly, so two that differ in case or in a trailing space are
        // different rules. Of two equal ones the later is reported.
        names.insert(rule.Name);
    }
    return std::nullopt;
}

// The text is put together by hand because QJsonObject sorts its keys and would lose the field
// order. It checks nothing, so the rules should have passed ValidateQuotaRules first. Optional
// fields at their defaults are left out, and reading the text gives those defaults again.
QByteArray QuotaRulesJson(const TQuotaRules &rules)
{
    QByteArray out = "{\"quotas\": [";
    for (size_t i = 0; i < rules.size(); ++i) {
        const TQuotaRule &rule = rules[i];
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"name\": " + JsonString(rule.Name);
        // At most one of the three is written. A checked rule has no more than one, so nothing is
        // lost; uplinks, the default, are shown by writing none of them.
        if (!rule.Addresses.empty()) {
            out += ", \"addresses\": [";
            for (size_t a = 0; a < rule.Addresses.size(); ++a)
                out += (a ? ", \"" : "\"") + IpToStr(rule.Addresses[a]).toLatin1() + '"';
            out += ']';
        } else if (!rule.Interfaces.empty()) {
            out += ", \"interfaces\": [";
            for (size_t n = 0; n < rule.Interfaces.size(); ++n)
                out += (n ? ", " : "") + JsonString(rule.Interfaces[n]);
            out += ']';
        } else if (rule.Links == TQuotaLinks::All) {
            out += ", \"links\": \"all\"";
        }
        out += ", \"direction\": \"" + QuotaDirectionName(rule.Direction).toLatin1() + '"';
        out += ", \"limit_bytes\": " + QByteArray::number(rule.LimitBytes);
        // A rule without a unit stays without one, so saving does not change how its sizes are
        // told.
        if (rule.LimitUnit)
            out += ", \"limit_unit\": \"" + QuotaUnitName(*rule.LimitUnit).toLatin1() + '"';
        out += ", \"period\": \"" + QuotaPeriodName(rule.Period).toLatin1() + '"';
        switch (rule.Period) {
        case TQuotaPeriod::Day:
            break;
        case TQuotaPeriod::Week:
        case TQuotaPeriod::Month:
            out += ", \"start\": " + QByteArray::number(rule.Start);
            break;
        case TQuotaPeriod::Days:
            out += ", \"start\": \"" + rule.StartDate.toString(Qt::ISODate).toLatin1()
                + "\", \"length_days\": " + QByteArray::number(rule.LengthDays);
            break;
        }
        // Written even when empty: if it were left out, reading the file would bring back the
        // default of 80 for a rule whose warnings were turned off.
        out += ", \"warn_percent\": [";
        for (size_t w = 0; w < rule.WarnPercent.size(); ++w)
            out += (w ? ", " : "") + QByteArray::number(rule.WarnPercent[w]);
        out += ']';
        if (rule.WarnProjection)
            out += ", \"warn_projection\": true";
        if (rule.ResetDate.isValid())
            out += ", \"cycle_reset\": \"" + rule.ResetDate.toString(Qt::ISODate).toLatin1() + '"';
        if (rule.LimitMetered)
            out += ", \"on_limit_metered\": true";
        if (!rule.LimitCommand.empty()) {
            out += ", \"on_limit_command\": [";
            for (size_t a = 0; a < rule.LimitCommand.size(); ++a)
                out += (a ? ", " : "") + JsonString(rule.LimitCommand[a]);
            out += ']';
        }
        out += '}';
    }
    // With no rules the text is {"quotas": []} on one line; otherwise the closing brackets get a
    // line of their own.
    out += rules.empty() ? "]}\n" : "\n]}\n";
    return out;
}

} // namespace kelvora
