// The statistics archive list.

#include "ArchivePage.h"

#include "AtomicFile.h"
#include "ColumnFitter.h"
#include "DayNumber.h"
#include "Ipv4Address.h"
#include "LanMonBase.h"
#include "ListItem.h"
#include "MessageBoxes.h"
#include "ReportWriters.h"
#include "SaveFileDialog.h"
#include "TraficStatisticManager.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvora {

namespace {

// Where the record of a row, as it was listed, is kept for the export.
constexpr int RecordIndexRole = Qt::UserRole + 1;

// What a screen reader says of each column besides its caption.
constexpr const char *HeaderDescriptions[5] = {
    "День записи", "Адрес IPv4", "Принято байт за день", "Отправлено байт за день", "Время в сети за день",
};

} // namespace

TArchivePage::TArchivePage(QWidget *parent)
    : QGroupBox(QStringLiteral("Статистика"), parent)
{
    setObjectName(QStringLiteral("catArchive"));
    setAccessibleDescription(QStringLiteral("Статистика за выбранный месяц или день"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    lvArchiveView = new QTreeWidget(this);
    lvArchiveView->setObjectName(QStringLiteral("lvArchiveView"));
    lvArchiveView->setAccessibleName(QStringLiteral("Записи архива"));
    lvArchiveView->setAccessibleDescription(QStringLiteral("Трафик и время в сети по дням и адресам за выбранный "
                                                           "период, последняя строка — итог"));
    lvArchiveView->setRootIsDecorated(false);
    lvArchiveView->setUniformRowHeights(true);
    lvArchiveView->setSelectionMode(QAbstractItemView::SingleSelection);
    lvArchiveView->setColumnCount(5);
    lvArchiveView->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("IP"), QStringLiteral("Получено"),
                                    QStringLiteral("Отправлено"), QStringLiteral("Длительность")});
    for (int c = 0; c < 5; ++c) {
        lvArchiveView->headerItem()->setTextAlignment(c, Qt::AlignCenter);
        lvArchiveView->headerItem()->setData(c, Qt::InitialSortOrderRole, Qt::AscendingOrder);
        lvArchiveView->headerItem()->setData(c, Qt::AccessibleDescriptionRole, QString::fromUtf8(HeaderDescriptions[c]));
    }
    // A click on a header sorts by that column, ascending first and
    // descending on a second click on the same column.
    lvArchiveView->setSortingEnabled(true);
    lvArchiveView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    layout->addWidget(lvArchiveView);
    FColumns = new TColumnFitter(lvArchiveView, {100, 75, 90, 90, 100});
    actExportCsv = new QAction(QStringLiteral("Экспорт в CSV…"), lvArchiveView);
    actExportCsv->setObjectName(QStringLiteral("actExportCsv"));
    connect(actExportCsv, &QAction::triggered, this, &TArchivePage::ExportCsv);
    lvArchiveView->addAction(actExportCsv);
    lvArchiveView->setContextMenuPolicy(Qt::ActionsContextMenu);

    lblArchiveEmpty = new QLabel(QStringLiteral("Статистика появится здесь, когда программа посчитает трафик."), this);
    lblArchiveEmpty->setObjectName(QStringLiteral("lblArchiveEmpty"));
    lblArchiveEmpty->setAccessibleDescription(QStringLiteral("Архив пока пуст"));
    lblArchiveEmpty->setAlignment(Qt::AlignCenter);
    lblArchiveEmpty->setWordWrap(true);
    lblArchiveEmpty->setVisible(false);
    layout->addWidget(lblArchiveEmpty);
}

TArchivePage::~TArchivePage() = default;

void TArchivePage::ShowEmptyArchive(bool empty)
{
    lblArchiveEmpty->setVisible(empty);
    lvArchiveView->setVisible(!empty);
}

void TArchivePage::FillArchiveView(const TTraficStatisticManager &manager, double fromDay, double toDay)
{
    // Rows go in in list order; the list sorts them only once the user has
    // chosen a column, so it is switched off while they are added.
    const bool sorting = lvArchiveView->isSortingEnabled();
    lvArchiveView->setSortingEnabled(false);
    lvArchiveView->setUpdatesEnabled(false);
    lvArchiveView->clear();
    FListedRecords.clear();
    FFromDay = fromDay;
    FToDay = toDay;
    QList<QTreeWidgetItem *> rows;
    int64_t received = 0;
    int64_t sent = 0;
    double duration = 0.0;
    for (int i = 0; i < manager.Count(); ++i) {
        const TTraficStatistic *stat = manager.Items(i);
        if (stat->Date < fromDay || stat->Date > toDay)
            continue;
        auto *row = new TListItem(QStringList{DayText(stat->Date), IpToStr(stat->IP), FormatSize(true, stat->Received),
                                              FormatSize(true, stat->Sent), DurationToStr(stat->Duration)});
        for (int c = 0; c < 5; ++c)
            row->setTextAlignment(c, Qt::AlignCenter);
        // The export writes what the row shows, even once the record has
        // counted on.
        row->setData(0, RecordIndexRole, static_cast<qulonglong>(FListedRecords.size()));
        FListedRecords.push_back(ReportRowOf(*stat));
        row->setData(0, TListItem::SortValueRole, stat->Date);
        row->setData(1, TListItem::SortValueRole, Ipv4DottedValue(stat->IP));
        row->setData(2, TListItem::SortValueRole, static_cast<qlonglong>(stat->Received));
        row->setData(3, TListItem::SortValueRole, static_cast<qlonglong>(stat->Sent));
        row->setData(4, TListItem::SortValueRole, stat->Duration);
        rows.append(row);
        // Counts from a damaged file may be anything: they saturate rather
        // than wrap, and an online time that is no time adds nothing.
        received = SaturatingAdd(received, stat->Received);
        sent = SaturatingAdd(sent, stat->Sent);
        if (stat->Duration > 0 && std::isfinite(stat->Duration))
            duration += stat->Duration;
    }
    // The period's totals; the whole online time, which may pass a day.
    auto *totals = new TListItem(QStringList{QStringLiteral("Итого"), QString(), FormatSize(true, received),
                                             FormatSize(true, sent), HoursToStr(duration)});
    totals->setData(0, TListItem::KeepLastRole, true);
    // The totals have no address of their own; a blank cell says nothing.
    totals->setData(1, Qt::AccessibleTextRole, QStringLiteral("Все адреса"));
    QFont bold = lvArchiveView->font();
    bold.setBold(true);
    for (int c = 0; c < 5; ++c) {
        totals->setTextAlignment(c, Qt::AlignCenter);
        totals->setFont(c, bold);
    }
    totals->setFlags(Qt::ItemIsEnabled);
    rows.append(totals);
    lvArchiveView->addTopLevelItems(rows);
    lvArchiveView->setSortingEnabled(sorting);
    FColumns->Refit();
    lvArchiveView->setUpdatesEnabled(true);
}

void TArchivePage::SetExportSeams(ISaveFileDialog *dialog, IMessageBoxes *messageBoxes)
{
    FSaveFileDialog = dialog;
    FMessageBoxes = messageBoxes;
}

std::vector<TReportRow> TArchivePage::ListedRows() const
{
    std::vector<TReportRow> rows;
    for (int i = 0; i < lvArchiveView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = lvArchiveView->topLevelItem(i);
        const QVariant index = item->data(0, RecordIndexRole);
        if (item->data(0, TListItem::KeepLastRole).toBool() || !index.isValid())
            continue;
        rows.push_back(FListedRecords.at(index.toULongLong()));
    }
    return rows;
}

void TArchivePage::ExportCsv()
{
    if (!FSaveFileDialog) {
        FOwnSaveFileDialog = std::make_unique<TSaveFileDialog>();
        FSaveFileDialog = FOwnSaveFileDialog.get();
    }
    const QString suggested = QDir::home().filePath(QStringLiteral("kelvora-%1-%2.csv")
                                                        .arg(DateOfDayNumber(int64_t(FFromDay)).toString(Qt::ISODate),
                                                             DateOfDayNumber(int64_t(FToDay)).toString(Qt::ISODate)));
    const QString fileName = FSaveFileDialog->AskSaveFileName(window(), QStringLiteral("Экспорт в CSV"), suggested,
                                                              QStringLiteral("CSV (*.csv)"));
    if (fileName.isEmpty())
        return;
    const QByteArray csv = ReportCsv(ListedRows());
    const auto written = ReplaceFileAtomically(QFile::encodeName(fileName).toStdString(), csv.constData(),
                                               static_cast<size_t>(csv.size()));
    if (written)
        return;
    const QString message = QStringLiteral("Не удалось сохранить файл:\n%1")
                                .arg(QString::fromLocal8Bit(written.Error().Text().c_str()));
    qWarning("Kelvora: %s", qUtf8Printable(message));
    if (FMessageBoxes)
        FMessageBoxes->Show(window(), QMessageBox::Critical, QStringLiteral("Kelvora"), message, QMessageBox::Ok);
}

} // namespace kelvora
