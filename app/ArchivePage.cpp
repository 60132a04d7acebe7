// The statistics archive list.

#include "app/ArchivePage.h"

#include "report/ArchiveExport.h"
#include "app/lists/ArchiveListModel.h"
#include "app/widgets/ColumnFitter.h"
#include "platform/interfaces/DayNumber.h"
#include "app/widgets/ErrorReport.h"
#include "app/HistoryBarChart.h"
#include "stats/history/HistoryStore.h"
#include "app/lists/LiveArchiveRange.h"
#include "app/widgets/SaveFileDialog.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelvora {

// Shows the records of a chosen period as a sortable table under a bar chart, or a one-line hint
// in place of both. FillArchiveView stores the period, and the chart, the choice of a bar and the
// suggested export name all read it from there. DrawChart shows the chart only while the list is
// unhidden, so after ShowRootHint a caller needs ShowList before FillArchiveView. FollowCounting
// repeats the refresh and the drawing for the stored period once SetClock has created the live
// range.
TArchivePage::TArchivePage(QWidget *parent)
    : QGroupBox(QStringLiteral("Статистика"), parent)
{
    setObjectName(QStringLiteral("catArchive"));
    setAccessibleDescription(QStringLiteral("Статистика за выбранный месяц или день"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    FModel = new TArchiveListModel(this);
    FModel->setObjectName(QStringLiteral("lvArchiveViewModel"));
    lvArchiveView = new QTreeView(this);
    lvArchiveView->setObjectName(QStringLiteral("lvArchiveView"));
    lvArchiveView->setAccessibleName(QStringLiteral("Записи архива"));
    lvArchiveView->setAccessibleDescription(QStringLiteral("Трафик и время в сети по дням и адресам за выбранный "
                                                           "период, последняя строка — итог"));
    lvArchiveView->setRootIsDecorated(false);
    lvArchiveView->setUniformRowHeights(true);
    lvArchiveView->setSelectionMode(QAbstractItemView::SingleSelection);
    lvArchiveView->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvArchiveView->setModel(FModel);
    FChart = new THistoryBarChart(this);
    FChart->setVisible(false);
    connect(FChart, &THistoryBarChart::BarChosen, this, &TArchivePage::ChooseBar);
    layout->addWidget(FChart);
    // A click on a header sorts by that column, ascending first and
    // descending on a second click on the same column; until then the rows
    // stay in the records' order.
    lvArchiveView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting sorts at once by the header's indicator, so the indicator has to be at -1
    // before this call.
    lvArchiveView->setSortingEnabled(true);
    layout->addWidget(lvArchiveView);
    FColumns = new TColumnFitter(lvArchiveView, {100, 75, 90, 90, 100});
    actExportCsv = new QAction(QStringLiteral("Экспорт в CSV…"), lvArchiveView);
    actExportCsv->setObjectName(QStringLiteral("actExportCsv"));
    connect(actExportCsv, &QAction::triggered, this, &TArchivePage::ExportCsv);
    lvArchiveView->addAction(actExportCsv);
    // With this policy the view builds its context menu from its own actions, which is why the
    // export action is added to the view.
    lvArchiveView->setContextMenuPolicy(Qt::ActionsContextMenu);

    lblArchiveEmpty = new QLabel(this);
    lblArchiveEmpty->setObjectName(QStringLiteral("lblArchiveEmpty"));
    lblArchiveEmpty->setAlignment(Qt::AlignCenter);
    lblArchiveEmpty->setWordWrap(true);
    lblArchiveEmpty->setVisible(false);
    layout->addWidget(lblArchiveEmpty);
}

// Defined here, where TLiveArchiveRange is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TArchivePage::~TArchivePage() = default;

void TArchivePage::ShowRootHint(bool archiveEmpty)
{
    if (archiveEmpty) {
        lblArchiveEmpty->setText(QStringLiteral("Статистика появится здесь, когда программа посчитает трафик."));
        lblArchiveEmpty->setAccessibleDescription(QStringLiteral("Архив пока пуст"));
    } else {
        lblArchiveEmpty->setText(
            QStringLiteral("Выберите месяц или день в дереве слева, чтобы увидеть его статистику."));
        lblArchiveEmpty->setAccessibleDescription(QStringLiteral("Подсказка"));
    }
    lblArchiveEmpty->setVisible(true);
    lvArchiveView->setVisible(false);
    FChart->setVisible(false);
    if (FLive)
        FLive->Stopped();
}

// Leaves the chart alone: whether it shows depends on the period, which DrawChart decides at the
// next fill.
void TArchivePage::ShowList()
{
    lblArchiveEmpty->setVisible(false);
    lvArchiveView->setVisible(true);
}

void TArchivePage::DrawChart(const TTraficStatisticManager &manager)
{
    const int32_t from = int32_t(FFromDay);
    const int32_t to = int32_t(FToDay);
    const bool day = from == to;
    // isVisibleTo looks no higher than this page, so the chart is prepared properly even while the
    // page itself is hidden. A single day without a history store hides the chart, and neither
    // branch below runs.
    FChart->setVisible(lvArchiveView->isVisibleTo(this) && (!day || FHistory));
    if (day && FHistory)
        FChart->ShowHours(from, FHistory->Read(true, from, to));
    else if (!day)
        FChart->ShowDays(from, to, ReportRows(manager, from, to));
}

void TArchivePage::ChooseBar(int index)
{
    if (FFromDay == FToDay || index < 0 || size_t(index) >= FChart->SlotDays().size())
        return; // a day's list has no rows by hour
    // A month's bar chooses the first row of its first day listed.
    const int32_t day = FChart->SlotDays()[size_t(index)];
    // A bar covers the days from its own slot up to, but not including, the next one; the last bar
    // runs through FToDay. With slots 100, 103, 106 and FToDay 107, bar 1 covers 103 to 105 and
    // bar 2 covers 106 to 107 (end is 108).
    const int32_t end =
        size_t(index) + 1 < FChart->SlotDays().size() ? FChart->SlotDays()[size_t(index) + 1] : int32_t(FToDay) + 1;
    const std::vector<TReportRow> rows = ListedRows();
    // The position in rows serves as the model row, which relies on the totals row standing after
    // the records. The first match in the list's present order wins; a bar without listed records
    // leaves the selection as it is.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Date < day || rows[i].Date >= end)
            continue;
        const QModelIndex first = FModel->index(int(i), 0);
        lvArchiveView->setCurrentIndex(first);
        lvArchiveView->scrollTo(first);
        return;
    }
}

void TArchivePage::FillArchiveView(const TTraficStatisticManager &manager, double fromDay, double toDay)
{
    // Stored before anything is drawn, because DrawChart takes the period from these fields.
    FFromDay = fromDay;
    FToDay = toDay;
    // Painting is held back so that the new rows and the refitted columns appear together.
    lvArchiveView->setUpdatesEnabled(false);
    FModel->Fill(manager, fromDay, toDay);
    FColumns->Refit();
    lvArchiveView->setUpdatesEnabled(true);
    DrawChart(manager);
    if (FLive)
        FLive->Filled(fromDay, toDay);
}

void TArchivePage::SetClock(const IClock &clock)
{
    // A new range knows nothing of a list filled earlier; it learns the period at the next
    // FillArchiveView.
    FLive = std::make_unique<TLiveArchiveRange>(clock);
}

void TArchivePage::FollowCounting(const TTraficStatisticManager &manager)
{
    // Without a clock there is no range and nothing is refreshed. Columns are not refitted here,
    // unlike in a fill.
    if (FLive && FLive->Due()) {
        FModel->Refresh(manager);
        DrawChart(manager);
    }
}

void TArchivePage::SetExportSeams(ISaveFileDialog &dialog, IMessageBoxes &messageBoxes)
{
    // Only the addresses are kept, so both objects must outlive any export from this page.
    FSaveFileDialog = &dialog;
    FMessageBoxes = &messageBoxes;
}

std::vector<TReportRow> TArchivePage::ListedRows() const
{
    return FModel->ListedRows();
}

void TArchivePage::ExportCsv()
{
    if (!FSaveFileDialog || !FMessageBoxes)
        return; // not part of a window yet
    // The name carries both ends of the period, so a single day gives the same date twice.
    const QString suggested = QDir::home().filePath(QStringLiteral("kelvora-%1-%2.csv")
                                                        .arg(DateOfDayNumber(int64_t(FFromDay)).toString(Qt::ISODate),
                                                             DateOfDayNumber(int64_t(FToDay)).toString(Qt::ISODate)));
    const QString fileName = FSaveFileDialog->AskSaveFileName(window(), QStringLiteral("Экспорт в CSV"), suggested,
                                                              QStringLiteral("CSV (*.csv)"));
    // An empty name means no file was chosen, and the export ends without a message.
    if (fileName.isEmpty())
        return;
    // Rows go out in the order the list shows, so the user's sort carries over to the file.
    const auto written = WriteArchiveCsv(fileName, ListedRows());
    if (written)
        return;
    const QString message =
        QStringLiteral("Не удалось сохранить файл:\n%1").arg(QString::fromLocal8Bit(written.Error().Text().c_str()));
    TellError(*FMessageBoxes, window(), QMessageBox::Critical, QStringLiteral("Kelvora"), message);
}

} // namespace kelvora
