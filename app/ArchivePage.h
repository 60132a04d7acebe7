#pragma once
// The statistics archive page: the records of the day or month chosen in the
// navigation tree, one row per address and day.

#include "report/ReportRows.h"

#include <QGroupBox>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QTreeView;

namespace kelvora {

class IClock;
class IMessageBoxes;
class ISaveFileDialog;
class TArchiveListModel;
class TColumnFitter;
class THistoryBarChart;
class THistoryStore;
class TLiveArchiveRange;
class TTraficStatisticManager;

class TArchivePage : public QGroupBox {
    Q_OBJECT
public:
    explicit TArchivePage(QWidget *parent = nullptr);
    ~TArchivePage() override;

    // Lists the records of the days fromDay to toDay, both included, and
    // their totals in a last row.
    void FillArchiveView(const TTraficStatisticManager &manager, double fromDay, double toDay);
    // Where a day's hours come from; none: a day has no chart.
    void SetHistory(const THistoryStore *history) { FHistory = history; }
    // The clock that says which day is being counted; until it is given,
    // a list stays as it was filled.
    void SetClock(const IClock &clock);
    // Called on every tick while the page is on the screen: a list of the
    // day being counted, or of its month, follows the records at most once a
    // second, keeping its selection and sort; any other list is left alone.
    void FollowCounting(const TTraficStatisticManager &manager);
    // The archive root, which has no list of its own: one line in place of
    // the list says where the statistics will appear while nothing is
    // recorded yet, and otherwise that a month or a day shows them.
    void ShowRootHint(bool archiveEmpty);
    // The list, for a month or a day.
    void ShowList();

    // Where the export asks for its file and tells a failure: the window's.
    void SetExportSeams(ISaveFileDialog &dialog, IMessageBoxes &messageBoxes);
    // The records of the rows listed, in the list's order, the totals left out.
    std::vector<TReportRow> ListedRows() const;
    // "Экспорт в CSV…": the listed rows to a file the user chooses, written
    // atomically, in the report's CSV form.
    void ExportCsv();

private:
    // A day's hours, or the days of a longer period, over the list.
    void DrawChart(const TTraficStatisticManager &manager);
    void ChooseBar(int index);

    TArchiveListModel *FModel = nullptr;
    THistoryBarChart *FChart = nullptr;
    const THistoryStore *FHistory = nullptr;
    QTreeView *lvArchiveView = nullptr;
    QLabel *lblArchiveEmpty = nullptr;
    TColumnFitter *FColumns = nullptr;
    QAction *actExportCsv = nullptr;
    std::unique_ptr<TLiveArchiveRange> FLive;
    double FFromDay = 0;
    double FToDay = 0;
    ISaveFileDialog *FSaveFileDialog = nullptr;
    IMessageBoxes *FMessageBoxes = nullptr;
};

} // namespace kelvora
