#pragma once
// The rows of the data caps page: one per rule, in three columns of two
// lines each, narrow enough for the page at the default window size: the
// rule's name over its cycle; its use against the limit (and, for the bar
// the view draws, the fractions of the limit used and expected by now) over
// the direction counted; the projection over what is left per remaining
// day. What the rule counts and the whole figures of a row are its details,
// shown under the list for the chosen rule. Widget-free: the view, its bar
// and its header are the page's.

#include "stats/quota/QuotaNotices.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace kelvora {

class TQuotaListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn : int { ColumnName, ColumnUsed, ColumnProjection, ColumnCount };
    // Each piece of a row, one line each: the cells join two of them.
    enum TPiece : int {
        PieceName,
        PieceCycle,
        PieceUsed,
        PieceDirection,
        PieceProjection,
        PieceLeftPerDay,
        PieceCounts,
        PieceCount
    };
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
    QString RuleName(int row) const { return FRows[row].Texts[PieceName]; }
    // One piece of a row's texts.
    QString Piece(int row, TPiece piece) const { return FRows[row].Texts[piece]; }
    // The row's details, for the chosen rule: what it counts and its
    // figures in whole sentences, wrapped where the page needs.
    QString Details(int row) const;

    // "40.00 Gb из 50.00 Gb (80%)"
    static QString UsedText(const TQuotaUsage &usage);
    // "ожидалось к этому времени 30.00 Gb"
    static QString ExpectedText(const TQuotaUsage &usage);
    // "по 1.20 Gb в день", or "лимит исчерпан" when nothing is left.
    static QString ShortLeftPerDayText(const TQuotaUsage &usage);

private:
    struct TRow {
        std::array<QString, PieceCount> Texts;
        QString LeftPerDay; // "осталось 1.20 Gb в день", for the details
        QString Expected;
        double UsedFraction = 0;
        double ExpectedFraction = 0;
        int Level = 0;
    };

    QList<TRow> FRows;
    QStringList FUplinks;
};

} // namespace kelvora
