#pragma once
// The path monitor's table for a view: a row per hop, the hop's other
// responders on rows of their own under it, and a closing row that says in
// words why the target cannot be reached. A hop whose loss does not go on to
// the hops after it is marked: its router limits its ICMP answers, and the
// traffic through it is not lost.

#include "trace/path/PathRounds.h"

#include <QAbstractTableModel>

#include <map>

namespace kelvora {

// The hop at `index` of the snapshot loses probes but some hop after it
// clearly loses fewer: the loss is the router's answers, not the traffic.
// "Clearly": a one-sided test of two proportions, the later hop's loss below
// this one's by at least RateLimitMinZ standard errors (about one chance in
// a thousand that real loss looks so), and only once both have at least
// RateLimitMinSettled probes settled. A few rounds say nothing: real loss at
// a router shows as much at every hop after it, give or take chance.
constexpr int64_t RateLimitMinSettled = 10;
constexpr double RateLimitMinZ = 3.0;
bool LossProbablyRateLimited(const TPathSnapshot &snapshot, size_t index);
// The test's statistic: how many standard errors A's loss is above B's.
double LossDifferenceZ(int64_t lostA, int64_t settledA, int64_t lostB, int64_t settledB);

class TPathTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPathTableModel(QObject *parent = nullptr);

    // The rows anew; the rows that stay where they were only change their data.
    void Update(const TPathSnapshot &snapshot, const std::map<TIpAddress, QString> &names);
    void Clear();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The whole table as lines of tab-separated cells, titles first.
    QString Text() const;

private:
    struct TRow {
        QStringList Cells;
        QString Host; // the host's cell as shown: its name may break where a blank cannot
        QString ToolTip;
    };
    std::vector<TRow> FRows;
};

} // namespace kelvora
