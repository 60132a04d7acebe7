#pragma once
// The active connections page: the list of connections, which shows each
// poll's snapshot in place, and the details panel of the selected one.
//
// Nobody sees the page while the window is hidden (in the tray, at a hidden
// start), minimised or showing another page: then the list and the chart are
// left as they are, and brought up to date at once when the page comes back
// into sight. A program left in the tray for weeks pays for its poll, not
// for the lists and charts nobody reads.

#include <QGroupBox>
#include <QString>

class QTreeView;

namespace kelvora {

class TColumnFitter;
class TConnectionListModel;
class TDetailsPanel;
class TMonitorSession;

class TConnectionsPage : public QGroupBox {
    Q_OBJECT
public:
    TConnectionsPage(TMonitorSession &session, QWidget *parent = nullptr);
    ~TConnectionsPage() override;

    // The session has polled: its snapshot is shown now if the page is in
    // sight, otherwise when the page is next shown.
    void SnapshotTaken();
    QString SelectedCaption() const;

    // The least size, wider by what the list's typical rows need: the
    // width a window opening for its rows gives the page.
    QSize sizeHint() const override;

protected:
    // Also the spontaneous one that comes when the window is restored from
    // a minimise.
    void showEvent(QShowEvent *event) override;

private:
    bool InSight() const;
    // Shows the session's last snapshot and selects again the row of the
    // caption that was selected before it.
    void ShowSnapshot();
    void lvConnectionsHeaderClick(int column);
    // The selection event: row -1 when nothing is selected.
    void lvConnectionsSelectItem(int row);
    int SelectedRow() const;
    void SelectRow(int row);

    TMonitorSession &FSession;
    TConnectionListModel *FModel = nullptr;
    QTreeView *lvConnections = nullptr;
    TColumnFitter *FColumns = nullptr;
    TDetailsPanel *pnlInfo = nullptr;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    bool FInTick = false; // the list changes, the user's selection does not
    bool FBehind = false; // a snapshot has come while nobody looked
};

} // namespace kelvora
