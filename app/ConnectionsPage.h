#pragma once
// The active connections page: the list of connections, which shows each
// poll's snapshot in place, and the details panel of the selected one.

#include <QGroupBox>
#include <QString>

class QTreeView;

namespace kelvora {

class TConnectionListModel;
class TDetailsPanel;
class TMonitorSession;

class TConnectionsPage : public QGroupBox {
    Q_OBJECT
public:
    TConnectionsPage(TMonitorSession &session, QWidget *parent = nullptr);
    ~TConnectionsPage() override;

    // Shows the session's last snapshot and selects again the row of the
    // caption that was selected before it.
    void ShowSnapshot();
    QString SelectedCaption() const;

private:
    void lvConnectionsHeaderClick(int column);
    // The selection event: row -1 when nothing is selected.
    void lvConnectionsSelectItem(int row);
    int SelectedRow() const;
    void SelectRow(int row);

    TMonitorSession &FSession;
    TConnectionListModel *FModel = nullptr;
    QTreeView *lvConnections = nullptr;
    TDetailsPanel *pnlInfo = nullptr;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FInTick = false; // the list changes, the user's selection does not
};

} // namespace kelvora
