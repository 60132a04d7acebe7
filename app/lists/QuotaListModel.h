#pragma once
// The rows of the data caps page: one per rule, with its use against the
// limit (and, for the bar the view draws, the fractions of the limit used
// and expected by now), the cycle's first and last day, the projection and
// what is left per remaining day. Widget-free: the view, its bar and its
// header are the page's.

#include "QuotaNotices.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kelvora {

class TQuotaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn : int { ColumnName, ColumnUsed, ColumnCycle, ColumnProjection, ColumnLeftPerDay, ColumnCounts,
                         ColumnCount };
    // Column ColumnUsed: used ÷ limit, and expected by now ÷ limit, each
    // held to 0..1.
    static constexpr int UsedFractionRole = Qt::UserRole + 201;
    static constexpr int ExpectedFractionRole = Qt::UserRole + 202;
    // Column ColumnUsed: the level reached, a TQuotaLevel as int.
    static constexpr int LevelRole = Qt::UserRole + 203;

    explicit TQuotaListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The rules' figures now. The same rules in the same order change their
    // rows in place, so that the selection stays; other rules list anew.
    void SetStates(const std::vector<TQuotaState> &states);
    // The uplinks' names now, for the rules that count the uplinks; the
    // rows show them from the next SetStates.
    void SetUplinks(const QStringList &uplinks) { FUplinks = uplinks; }
    // The rule's name of a row.
    QString RuleName(int row) const { return FRows[row].Texts[ColumnName]; }

    // "40.00 Gb из 50.00 Gb (80%)"
    static QString UsedText(const TQuotaUsage &usage);
    // "ожидалось к этому времени 30.00 Gb"
    static QString ExpectedText(const TQuotaUsage &usage);

private:
    struct TRow {
        std::array<QString, ColumnCount> Texts;
        QString Expected;
        double UsedFraction = 0;
        double ExpectedFraction = 0;
        int Level = 0;
    };

    QList<TRow> FRows;
    QStringList FUplinks;
};

} // namespace kelvora
