#pragma once
// The statistics archive page: the records of the day or month chosen in the
// navigation tree, one row per address and day.

#include <QGroupBox>

class QTreeWidget;

namespace kelvora {

class TColumnFitter;
class TTraficStatisticManager;

class TArchivePage : public QGroupBox {
    Q_OBJECT
public:
    explicit TArchivePage(QWidget *parent = nullptr);

    // Lists the records of the days fromDay to toDay, both included.
    void FillArchiveView(const TTraficStatisticManager &manager, double fromDay, double toDay);

private:
    QTreeWidget *lvArchiveView = nullptr;
    TColumnFitter *FColumns = nullptr;
};

} // namespace kelvora
