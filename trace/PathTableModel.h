#pragma once
// The path monitor's table for a view: a row per hop, the hop's other
// responders on rows of their own under it, and a closing row that says in
// words why the target cannot be reached. A hop whose loss does not go on to
// the hops after it is marked: its router limits its ICMP answers, and the
// traffic through it is not lost.

#include "PathRounds.h"

#include <QAbstractTableModel>

#include <map>

namespace kelvora {

// The hop at `index` of the snapshot loses probes but some hop after it
// loses fewer: the loss is the router's answers, not the traffic.
bool LossProbablyRateLimited(const TPathSnapshot &snapshot, size_t index);

class TPathTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TPathTableModel(QObject *parent = nullptr);

    // The rows anew; the rows that stay where they were only change their data.
    void Update(const TPathSnapshot &snapshot, const std::map<uint32_t, QString> &names);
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
        QString ToolTip;
    };
    std::vector<TRow> FRows;
};

} // namespace kelvora
