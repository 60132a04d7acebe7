/*
 * Turns quota states into a three-column table whose cells each show two lines of text. SetStates
 * formats every text and fraction once per call and stores them in FRows; data and Details then
 * only join the stored pieces, so nothing is computed while the view paints. The used column also
 * carries the numbers for a bar through roles of its own. When the rule names stand as before, the
 * rows are refreshed under the view's selection; otherwise the model is reset.
 */
#include "app/lists/QuotaListModel.h"

#include "stats/quota/QuotaSelection.h"

#include "lanmon/DisplayText.h"

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

// The share of a limit, held between 0 and 1: 25 of 100 gives 0.25, and 150 of 100 gives 1, so an
// overrun fills the bar and goes no further. A limit of zero or less gives 0 and avoids the
// division.
double Fraction(int64_t part, int64_t whole)
{
    if (whole <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

} // namespace

TQuotaListModel::TQuotaListModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

QString TQuotaListModel::UsedText(const TQuotaUsage &usage)
{
    return QuotaUsedText(usage);
}

QString TQuotaListModel::ExpectedText(const TQuotaUsage &usage)
{
    return QStringLiteral("ожидалось к этому времени %1").arg(QuotaSizeText(usage.ExpectedBytes, usage.Decimal));
}

// The wording for the table cell; Details uses the separate text from QuotaLeftPerDayText. A
// negative remainder reads the same as zero.
QString TQuotaListModel::ShortLeftPerDayText(const TQuotaUsage &usage)
{
    if (usage.LeftPerDayBytes <= 0)
        return QStringLiteral("лимит исчерпан");
    return QStringLiteral("по %1 в день").arg(QuotaSizeText(usage.LeftPerDayBytes, usage.Decimal));
}

// Builds one sentence from the stored pieces, so it agrees with the cells. The row must exist: it
// is not checked here.
QString TQuotaListModel::Details(int row) const
{
    const TRow &r = FRows[row];
    // Pieces joined, never formatted through arg(): a name may hold "%1".
    return QStringLiteral("«") + r.Texts[PieceName] + QStringLiteral("» считает ") + r.Texts[PieceCounts]
        + QStringLiteral(" (") + r.Texts[PieceDirection] + QStringLiteral("). Цикл ") + r.Texts[PieceCycle]
        + QStringLiteral(": использовано ") + r.Texts[PieceUsed] + QStringLiteral(", ") + r.Expected
        + QStringLiteral("; ") + r.Texts[PieceProjection] + QStringLiteral(", ") + r.LeftPerDay + QStringLiteral(".");
}

int TQuotaListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TQuotaListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TQuotaListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this || index.parent().isValid())
        return {};
    const TRow &row = FRows[index.row()];
    const int column = index.column();
    // Row n holds the two lines of column n. PieceCounts is not among them: it appears only in
    // Details.
    static constexpr TPiece lines[ColumnCount][2] = {
        {PieceName, PieceCycle}, {PieceUsed, PieceDirection}, {PieceProjection, PieceLeftPerDay}};
    const QString &first = row.Texts[lines[column][0]];
    const QString &second = row.Texts[lines[column][1]];
    switch (role) {
    case Qt::DisplayRole:
        return first + QLatin1Char('\n') + second;
    case Qt::ToolTipRole:
    // Both roles join the pieces with a comma in place of the line break.
    case Qt::AccessibleTextRole:
        // The bar's mark is read out too.
        return column == ColumnUsed ? first + QStringLiteral(", ") + second + QStringLiteral(", ") + row.Expected
                                    : first + QStringLiteral(", ") + second;
    // This role and the two below give an invalid variant outside the used column, so a caller can
    // tell that a cell has no bar.
    case UsedFractionRole:
        return column == ColumnUsed ? QVariant(row.UsedFraction) : QVariant();
    case ExpectedFractionRole:
        return column == ColumnUsed ? QVariant(row.ExpectedFraction) : QVariant();
    case LevelRole:
        return column == ColumnUsed ? QVariant(row.Level) : QVariant();
    default:
        return {};
    }
}

QVariant TQuotaListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // The order must match the columns of the `lines` table in data.
    static const char *const captions[ColumnCount] = {"Правило и цикл", "Использовано", "Прогноз"};
    static const char *const descriptions[ColumnCount] = {
        "Название правила; первый и последний день цикла",
        "Использовано за цикл из лимита и какой трафик считается; отметка на полосе: ожидаемое к этому времени",
        "Сколько будет использовано к концу цикла при нынешнем темпе; сколько можно использовать в каждый "
        "оставшийся день цикла",
    };
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(captions[section]);
    if (role == Qt::AccessibleDescriptionRole)
        return QString::fromUtf8(descriptions[section]);
    return {};
}

Qt::ItemFlags TQuotaListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.parent().isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Builds all the rows before touching FRows, since the old names are needed for the comparison
// below.
void TQuotaListModel::SetStates(const std::vector<TQuotaState> &states)
{
    QList<TRow> rows;
    rows.reserve(static_cast<qsizetype>(states.size()));
    for (const TQuotaState &state : states) {
        const TQuotaUsage &usage = state.Usage;
        TRow row;
        row.Texts[PieceName] = state.Rule.Name;
        row.Texts[PieceCycle] = QuotaCycleText(usage.Cycle);
        row.Texts[PieceUsed] = UsedText(usage);
        row.Texts[PieceDirection] = QuotaDirectionText(state.Rule.Direction);
        row.Texts[PieceProjection] = QuotaProjectionText(usage);
        row.Texts[PieceLeftPerDay] = ShortLeftPerDayText(usage);
        // The text is made with FUplinks as it stands at this call, and the row keeps it.
        row.Texts[PieceCounts] = QuotaRuleCountsText(state.Rule, FUplinks);
        row.LeftPerDay = QuotaLeftPerDayText(usage);
        row.Expected = ExpectedText(usage);
        row.UsedFraction = Fraction(usage.UsedBytes, usage.LimitBytes);
        row.ExpectedFraction = Fraction(usage.ExpectedBytes, usage.LimitBytes);
        row.Level = static_cast<int>(usage.Level);
        rows.append(std::move(row));
    }
    // Rules are matched by name and position, so a rule renamed, moved, added or removed leads to
    // a reset, while a new limit under the same name does not. The size test comes first because
    // this form of std::equal reads as many old rows as there are new ones.
    const bool sameRules = rows.size() == FRows.size()
        && std::equal(rows.cbegin(), rows.cend(), FRows.cbegin(),
                      [](const TRow &a, const TRow &b) { return a.Texts[PieceName] == b.Texts[PieceName]; });
    if (!sameRules) {
        beginResetModel();
        FRows = std::move(rows);
        endResetModel();
        return;
    }
    // Names are unchanged, so each row still stands for the same rule and the selection can stay.
    // The whole table is reported, without a search for the cells that differ.
    FRows = std::move(rows);
    // An empty list that stays empty also gets here, and has no last row to name in the signal.
    if (!FRows.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(FRows.size()) - 1, ColumnCount - 1));
}

} // namespace kelvora
