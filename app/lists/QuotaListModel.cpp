#include "QuotaListModel.h"

#include "QuotaSelection.h"

#include "DisplayText.h"

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

double Fraction(int64_t part, int64_t whole)
{
    if (whole <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

} // namespace

TQuotaListModel::TQuotaListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

QString TQuotaListModel::UsedText(const TQuotaUsage &usage)
{
    return QuotaUsedText(usage);
}

QString TQuotaListModel::ExpectedText(const TQuotaUsage &usage)
{
    return QStringLiteral("ожидалось к этому времени %1").arg(FormatSize(true, usage.ExpectedBytes));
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
    switch (role) {
    case Qt::DisplayRole:
        return row.Texts[column];
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole:
        // The bar's mark is read out too.
        return column == ColumnUsed ? row.Texts[column] + QStringLiteral(", ") + row.Expected : row.Texts[column];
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
    static const char *const captions[ColumnCount] = {"Правило", "Использовано", "Цикл", "Прогноз",
                                                      "Осталось в день", "Считает"};
    static const char *const descriptions[ColumnCount] = {
        "Название правила",
        "Использовано за цикл из лимита; отметка на полосе: ожидаемое к этому времени",
        "Первый и последний день цикла",
        "Сколько будет использовано к концу цикла при нынешнем темпе",
        "Сколько можно использовать в каждый оставшийся день цикла",
        "Что правило считает: выход в интернет (его интерфейсы), все подключения, интерфейсы или адреса",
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

void TQuotaListModel::SetStates(const std::vector<TQuotaState> &states)
{
    QList<TRow> rows;
    rows.reserve(static_cast<qsizetype>(states.size()));
    for (const TQuotaState &state : states) {
        const TQuotaUsage &usage = state.Usage;
        TRow row;
        row.Texts[ColumnName] = state.Rule.Name;
        row.Texts[ColumnUsed] = UsedText(usage) + QStringLiteral(", ") + QuotaDirectionText(state.Rule.Direction);
        row.Texts[ColumnCycle] = QuotaCycleText(usage.Cycle);
        row.Texts[ColumnProjection] = QuotaProjectionText(usage);
        row.Texts[ColumnLeftPerDay] = QuotaLeftPerDayText(usage);
        row.Texts[ColumnCounts] = QuotaRuleCountsText(state.Rule, FUplinks);
        row.Expected = ExpectedText(usage);
        row.UsedFraction = Fraction(usage.UsedBytes, usage.LimitBytes);
        row.ExpectedFraction = Fraction(usage.ExpectedBytes, usage.LimitBytes);
        row.Level = static_cast<int>(usage.Level);
        rows.append(std::move(row));
    }
    const bool sameRules = rows.size() == FRows.size()
        && std::equal(rows.cbegin(), rows.cend(), FRows.cbegin(), [](const TRow &a, const TRow &b) {
               return a.Texts[ColumnName] == b.Texts[ColumnName];
           });
    if (!sameRules) {
        beginResetModel();
        FRows = std::move(rows);
        endResetModel();
        return;
    }
    FRows = std::move(rows);
    if (!FRows.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(FRows.size()) - 1, ColumnCount - 1));
}

} // namespace kelvora
