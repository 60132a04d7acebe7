/*
 * Turns a snapshot of path rounds into the rows of a Qt table and serves them to a view or as
 * plain text. Update builds a fresh row list from the snapshot and the names known at that moment,
 * then either resets the model or reports changed data. While building, it runs a statistical test
 * on each hop's loss against that of later hops to decide whether to add a note. Rows hold
 * finished strings, so data and Text only read what the last Update or Clear left in FRows.
 */
#include "trace/IpAddressText.h"
#include "trace/path/PathTableModel.h"

#include "lanmon/DisplayText.h"
#include "trace/path/PathReport.h"

#include <cmath>

namespace kelvora {

namespace {

// The cells built in Update and the short titles in headerData must both keep this count and
// order, since they are indexed by column without further checks.
constexpr int Columns = 9;

// A name may break after each dot and dash when the column is narrow: a
// router's name is often longer than the column's room.
QString Breakable(const QString &text)
{
    // The break is a zero-width space: invisible, but a real character in the string. That is why
    // the breakable text goes only to the displayed host and never into the cells that Text
    // copies.
    QString out;
    for (const QChar c : text) {
        out += c;
        if (c == QLatin1Char('.') || c == QLatin1Char('-'))
            out += QChar(0x200b);
    }
    return out;
}

// breakable: as the view shows it, the name with its breaks.
QString HostText(const TIpAddress &address, const std::map<TIpAddress, QString> &names, bool breakable = false)
{
    // An empty name means that the look-up found none, so it is treated like one not yet known.
    const auto name = names.find(address);
    if (name == names.end() || name->second.isEmpty())
        return AddressText(address);
    return (breakable ? Breakable(name->second) : name->second) + QStringLiteral(" [") + AddressText(address)
        + QLatin1Char(']');
}

QString Ms(const TPathHop &hop, double value)
{
    // Without a reply there is no round trip, and a blank says so where a number would read as a
    // measurement.
    return hop.Received > 0 ? QString::number(value, 'f', 1) : QString();
}

} // namespace

bool LossProbablyRateLimited(const TPathSnapshot &snapshot, size_t index)
{
    const TPathHop &hop = snapshot.Hops[index];
    // Probes still in flight are neither lost nor answered; counting them would dilute the loss.
    // With 20 sent and 2 in flight, 18 are settled.
    const int64_t settled = hop.Sent - hop.InFlight;
    if (hop.Lost() == 0 || settled < RateLimitMinSettled)
        return false;
    for (size_t later = index + 1; later < snapshot.Hops.size(); ++later) {
        const TPathHop &next = snapshot.Hops[later];
        const int64_t nextSettled = next.Sent - next.InFlight;
        if (nextSettled < RateLimitMinSettled)
            continue;
        // One clearly better later hop is enough. Losing 30 of 100 against 0 of 100 gives about
        // 5.9 and passes; 3 of 10 against 0 of 10 gives about 1.9 and does not.
        if (LossDifferenceZ(hop.Lost(), settled, next.Lost(), nextSettled) >= RateLimitMinZ)
            return true;
    }
    return false;
}

double LossDifferenceZ(int64_t lostA, int64_t settledA, int64_t lostB, int64_t settledB)
{
    if (settledA <= 0 || settledB <= 0)
        return 0.0;
    const double a = double(lostA) / double(settledA);
    const double b = double(lostB) / double(settledB);
    const double pooled = double(lostA + lostB) / double(settledA + settledB);
    // Both hops are assumed to share one loss rate, the pooled one. At a rate of exactly 0 or 1
    // this is zero, and the division below would have no meaning.
    const double variance = pooled * (1.0 - pooled) * (1.0 / double(settledA) + 1.0 / double(settledB));
    if (variance <= 0.0)
        return 0.0; // both lose all or nothing: no difference
    return (a - b) / std::sqrt(variance);
}

TPathTableModel::TPathTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void TPathTableModel::Update(const TPathSnapshot &snapshot, const std::map<TIpAddress, QString> &names)
{
    std::vector<TRow> rows;
    for (size_t i = 0; i < snapshot.Hops.size(); ++i) {
        const TPathHop &hop = snapshot.Hops[i];
        TRow row;
        // Null when there is no responder to show. The loop below skips this one by comparing
        // pointers, so hop must stay a reference to the snapshot's own element, not a copy.
        const TPathResponder *shown = hop.Shown();
        QString host = shown ? HostText(shown->Address, names) : QStringLiteral("???");
        row.Host = shown ? HostText(shown->Address, names, true) : host;
        if (LossProbablyRateLimited(snapshot, i)) {
            const QString note = QStringLiteral(" (вероятно, ограничение ICMP)");
            host += note;
            row.Host += note;
            row.ToolTip = QStringLiteral("Узлы дальше теряют меньше: этот маршрутизатор отвечает не на каждый "
                                         "запрос, а трафик через него проходит");
        }
        row.Cells = {QString::number(hop.Ttl),
                     host,
                     QString::number(hop.LossPercent(), 'f', 1),
                     QString::number(hop.Sent),
                     Ms(hop, hop.Rtt.Last()),
                     Ms(hop, hop.Rtt.Average()),
                     Ms(hop, hop.Rtt.Best()),
                     Ms(hop, hop.Rtt.Worst()),
                     Ms(hop, hop.Rtt.StdDev())};
        rows.push_back(row);
        for (const TPathResponder &responder : hop.Responders) {
            if (&responder == shown)
                continue;
            TRow extra;
            // Filled to the full width because data indexes the cells by column.
            extra.Cells = QStringList(Columns, QString());
            extra.Cells[1] = HostText(responder.Address, names);
            extra.Host = HostText(responder.Address, names, true);
            extra.ToolTip = QStringLiteral("Ещё один узел, ответивший на этом шаге: %1 из %2 ответов")
                                .arg(responder.Count)
                                .arg(hop.Received);
            rows.push_back(extra);
        }
        if (hop.Unreachable) {
            TRow end;
            end.Cells = QStringList(Columns, QString());
            end.Cells[1] = QStringLiteral("Цель недостижима: %1").arg(UnreachableText(*hop.Unreachable));
            end.Host = end.Cells[1];
            rows.push_back(end);
        }
    }
    // A view must be told when the number of rows changes, and a reset does that at the cost of
    // its selection. With an equal count the rows are replaced in place and the selection
    // survives.
    if (rows.size() != FRows.size()) {
        beginResetModel();
        FRows = std::move(rows);
        endResetModel();
        return;
    }
    FRows = std::move(rows);
    // With no rows the last index would be row -1, which is invalid.
    if (!FRows.empty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, Columns - 1));
}

void TPathTableModel::Clear()
{
    beginResetModel();
    FRows.clear();
    endResetModel();
}

int TPathTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(FRows.size());
}

int TPathTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant TPathTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()) || index.column() >= Columns)
        return {};
    const TRow &row = FRows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 1 ? row.Host : row.Cells[index.column()];
    case Qt::AccessibleTextRole:
        // The plain host, without the invisible breaks that the displayed one carries.
        return row.Cells[index.column()];
    case Qt::ToolTipRole:
        return row.ToolTip.isEmpty() ? QVariant() : QVariant(row.ToolTip);
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                   : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TPathTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return {};
    // The times' captions shortened, as the table's columns of figures are
    // narrow: the page beside the tree leaves the hosts room at the window's
    // usual size only so. The whole words are the captions' tool tips and
    // what the copied text says.
    static const QStringList shortTitles = {QStringLiteral("№"),     QStringLiteral("Узел"),  QStringLiteral("Пот. %"),
                                            QStringLiteral("Отпр."), QStringLiteral("Посл."), QStringLiteral("Сред."),
                                            QStringLiteral("Лучш."), QStringLiteral("Худш."), QStringLiteral("Откл.")};
    switch (role) {
    case Qt::DisplayRole:
        return shortTitles[section];
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        return PathColumnTitles()[section];
    default:
        return {};
    }
}

QString TPathTableModel::Text() const
{
    QString text = PathColumnTitles().join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const TRow &row : FRows) {
        QString line = row.Cells.join(QLatin1Char('\t'));
        // Blank cells at the end leave only tabs. A hop without replies thus ends after its sent
        // count, while the leading tab of an extra responder's row stays and keeps the host in its
        // column.
        while (line.endsWith(QLatin1Char('\t')))
            line.chop(1);
        text += line + QLatin1Char('\n');
    }
    return text;
}

} // namespace kelvora
