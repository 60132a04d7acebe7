#pragma once
// The statistics archive page: the records of the day or month chosen in the
// navigation tree, one row per address and day.

#include <QGroupBox>

class QLabel;
class QTreeWidget;

namespace kelvora {

class TColumnFitter;
class TTraficStatisticManager;

class TArchivePage : public QGroupBox {
    Q_OBJECT
public:
    explicit TArchivePage(QWidget *parent = nullptr);

    // Lists the records of the days fromDay to toDay, both included, and
    // their totals in a last row.
    void FillArchiveView(const TTraficStatisticManager &manager, double fromDay, double toDay);
    // Nothing recorded yet: one line in place of the list says where the
    // statistics will appear.
    void ShowEmptyArchive(bool empty);

private:
    QTreeWidget *lvArchiveView = nullptr;
    QLabel *lblArchiveEmpty = nullptr;
    TColumnFitter *FColumns = nullptr;
};

} // namespace kelvora
