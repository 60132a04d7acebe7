#pragma once
// Data caps: a rule counts one direction of some addresses (or of all)
// against a byte limit over a repeating cycle of whole local days, and warns
// at some percentages of the limit. The rules are kept as JSON, in a file
// people may also write by hand:
//
//   {"quotas": [
//     {"name": "Мобильный", "addresses": ["10.0.0.2"], "direction": "total",
//      "limit_bytes": 53687091200, "period": "month", "start": 5, "warn_percent": [80]}
//   ]}
//
// The limit may also be given as a text with its unit, "limit": "50 GB"
// (decimal: 50 000 000 000 bytes; "50 GiB" or the program's "50 Gb" are
// binary); the file then keeps it as "limit_bytes" with "limit_unit": "GB",
// the unit the rule's sizes are told in. A limit in bytes alone is binary.
//
// What a rule counts: the addresses it names; else the links it names
// ("interfaces": ["wlan0"], whatever address each had that day); else, with
// "links": "all", every address; else, by default, the uplinks' addresses
// (LinkRoles.h): the traffic a provider bills, without loopback, a tunnel's
// bytes counted twice or those to local containers and VMs.
//
// ParseQuotaRules reads such a text, checking every field; the first fault
// is one TQuotaError naming the rule and the field, and then no rule is
// used. ValidateQuotaRules checks rules made elsewhere (the rule dialog) by
// the same rules. QuotaRulesJson writes them back, one rule a line, in the
// order of the example. Qt Core only.

#include "platform/interfaces/OsError.h"
#include "stats/quota/QuotaUnits.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvora {

enum class TQuotaDirection { Received, Sent, Total };
enum class TQuotaPeriod { Day, Week, Month, Days };
enum class TQuotaLinks { Uplinks, All };

struct TQuotaRule {
    QString Name;                    // unique among the rules, never empty, MaxNameLength at most
    std::vector<uint32_t> Addresses; // first octet in the lowest byte; empty: by Interfaces or Links
    std::vector<QString> Interfaces; // link names; empty: by Links
    TQuotaLinks Links = TQuotaLinks::Uplinks;
    TQuotaDirection Direction = TQuotaDirection::Total;
    int64_t LimitBytes = 0; // above 0
    // The unit the limit was given in, which also says whether the rule's
    // sizes are told in decimal or binary units; none in a file written
    // before units were kept: binary, as the program's sizes always were.
    std::optional<TQuotaUnit> LimitUnit;
    TQuotaPeriod Period = TQuotaPeriod::Month;
    int Start = 1;                    // Week: ISO weekday 1-7; Month: day of the month 1-31
    QDate StartDate;                  // Days: a first day of a cycle
    int LengthDays = 0;               // Days: days in a cycle, 1 to MaxLengthDays
    std::vector<int> WarnPercent{80}; // 1-99, ascending, each once; the limit itself always warns
    // "warn_projection": also warn, once a cycle, when the projection to the
    // cycle's end passes the limit (after the cycle's first day). Off in
    // files that do not say it, as before; on for a rule the dialog makes.
    bool WarnProjection = false;
    // "cycle_reset": the day the user started the cycle anew («Начать цикл
    // заново сегодня»). The regular cycle that holds it is cut in two there:
    // a cycle from that day to the regular end, counted afresh, and the
    // days before it; the cycles after go on as the period says. Whole
    // days, as the records are: that day's traffic counts in the new cycle.
    QDate ResetDate;
    // What to do once a cycle, when the limit is reached; nothing by
    // default. "on_limit_metered": mark the NetworkManager connections of
    // the rule's links metered, which updaters and others read.
    // "on_limit_command": ["program", "argument", ...], run as the list
    // says, never through a shell, with the rule's figures in its
    // environment (KELVORA_QUOTA_NAME, ..._USED_BYTES, ..._LIMIT_BYTES,
    // ..._PERCENT, ..._CYCLE_FIRST_DAY, ..._CYCLE_LAST_DAY).
    bool LimitMetered = false;
    std::vector<QString> LimitCommand;
    static constexpr size_t MaxCommandArguments = 64;

    static constexpr int MaxLengthDays = 36600;
    // A name of more is refused, as is one with a control character (a line
    // end, a tab, NUL...): names go into one-line texts.
    static constexpr qsizetype MaxNameLength = 100;
    // A file of more rules is refused.
    static constexpr size_t MaxRules = 10000;

    bool operator==(const TQuotaRule &) const = default;
};

using TQuotaRules = std::vector<TQuotaRule>;

// What is wrong, and where: the file, the rule and the field, each when known.
struct TQuotaError {
    QString File;   // empty for rules that come from no file
    QString Rule;   // the rule's name, or "№3" for a rule with none
    QString Field;  // the JSON field: "period", "start", "limit_bytes", ...
    QString Reason; // Russian, for the page and stderr

    // One line: "FILE: правило «Мобильный», поле «start»: REASON".
    QString Text() const;
};

template <typename T = void> using TQuotaResult = TResult<T, TQuotaError>;

// The JSON words of the fields' values: "received", "sent", "total"; "day",
// "week", "month", "days".
QString QuotaDirectionName(TQuotaDirection direction);
QString QuotaPeriodName(TQuotaPeriod period);
std::optional<TQuotaDirection> QuotaDirectionNamed(const QString &name);
std::optional<TQuotaPeriod> QuotaPeriodNamed(const QString &name);

// The whole file's text. The error's File is left empty for the caller.
TQuotaResult<TQuotaRules> ParseQuotaRules(const QByteArray &json);

// The first rule, in order, that breaks a field's rules, or two rules with
// one name; nullopt when all are sound.
std::optional<TQuotaError> ValidateQuotaRules(const TQuotaRules &rules);

// The rules as the file holds them, UTF-8, ending in a line end.
QByteArray QuotaRulesJson(const TQuotaRules &rules);

} // namespace kelvora
