// The navigation tree, the page switch and the statistics archive list.

#include "TraficMonitor.h"

#include "DayNumber.h"
#include "ListItem.h"
#include "TraficStatisticManager.h"

#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The pictures live in the static application library, whose resources are
// registered only on request (and the request must stand outside a namespace).
static void InitNavigationImages()
{
    Q_INIT_RESOURCE(kelvora_images);
}

namespace kelvora {

namespace {

// What a tree entry carries besides its text and image.
constexpr int TagRole = Qt::UserRole;
constexpr int DataRole = Qt::UserRole + 1;

enum TEntryTag : int {
    TagAddressInfo = -2,
    TagConnections = -1,
    TagArchiveRoot = 0,
    TagDay = 1,
    TagMonth = 2,
};

enum TEntryImage : int {
    ImageConnections = 0,
    ImageMonth = 1,
    ImageArchiveRoot = 2,
    ImageAddressInfo = 3,
    ImageDay = 4,
};

constexpr int EntryHeight = 38;

int TagOf(const QTreeWidgetItem *entry) { return entry->data(0, TagRole).toInt(); }
int DataOf(const QTreeWidgetItem *entry) { return entry->data(0, DataRole).toInt(); }

// Children are searched from the last to the first, by length and then by
// text ignoring case.
QTreeWidgetItem *FindChild(const QTreeWidgetItem *parent, const QString &text)
{
    for (int i = parent->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *child = parent->child(i);
        const QString caption = child->text(0);
        if (caption.size() == text.size() && caption.compare(text, Qt::CaseInsensitive) == 0)
            return child;
    }
    return nullptr;
}

} // namespace

void TTraficMonitor::CreateNavigation()
{
    InitNavigationImages();
    for (const char *name : {"connections", "month", "archive", "address", "day"})
        ImageList.append(QIcon(QStringLiteral(":/navigation/%1.png").arg(QLatin1String(name))));

    tvNavigation = new QTreeWidget(this);
    tvNavigation->setObjectName(QStringLiteral("tvNavigation"));
    tvNavigation->setHeaderHidden(true);
    tvNavigation->setFixedWidth(209 + 16);
    tvNavigation->setIconSize(QSize(32, 32));
    // Room for the captions beside the pictures in the narrow tree: Tahoma's
    // character height where a wider face stands in for it.
    tvNavigation->setIndentation(14);
    QFont font = tvNavigation->font();
    if (QFontInfo(font).pixelSize() > 11) {
        font.setPixelSize(11);
        tvNavigation->setFont(font);
    }
    tvNavigation->setUniformRowHeights(true);
    tvNavigation->setSelectionMode(QAbstractItemView::SingleSelection);
    tvNavigation->setStyleSheet(QStringLiteral("QTreeWidget#tvNavigation { margin: 8px; }"));
    connect(tvNavigation, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { tvNavigationSelect(current); });
}

void TTraficMonitor::CreateArchivePage()
{
    catArchive = new QGroupBox(QStringLiteral("Статистика"), FPageArea);
    catArchive->setObjectName(QStringLiteral("catArchive"));
    auto *layout = new QVBoxLayout(catArchive);
    layout->setContentsMargins(4, 4, 4, 4);
    lvArchiveView = new QTreeWidget(catArchive);
    lvArchiveView->setObjectName(QStringLiteral("lvArchiveView"));
    lvArchiveView->setRootIsDecorated(false);
    lvArchiveView->setUniformRowHeights(true);
    lvArchiveView->setSelectionMode(QAbstractItemView::SingleSelection);
    lvArchiveView->setColumnCount(5);
    lvArchiveView->setHeaderLabels({QStringLiteral("Дата"), QStringLiteral("IP"), QStringLiteral("Получено"),
                                    QStringLiteral("Отправлено"), QStringLiteral("Длительность")});
    // An address must fit whole also where the face standing in for Tahoma
    // is wider than Tahoma.
    const int ipWidth = std::max(75, lvArchiveView->fontMetrics().horizontalAdvance(QStringLiteral("000.000.000.000")) + 6);
    const int widths[] = {100, ipWidth, 90, 90, 100};
    for (int c = 0; c < 5; ++c) {
        lvArchiveView->setColumnWidth(c, widths[c]);
        lvArchiveView->headerItem()->setTextAlignment(c, Qt::AlignCenter);
        lvArchiveView->headerItem()->setData(c, Qt::InitialSortOrderRole, Qt::AscendingOrder);
    }
    // A click on a header sorts by that column's texts, ascending first and
    // descending on a second click on the same column.
    lvArchiveView->setSortingEnabled(true);
    lvArchiveView->header()->setSortIndicator(-1, Qt::AscendingOrder);
    layout->addWidget(lvArchiveView);
}

void TTraficMonitor::BuildNavigation()
{
    const auto addTopLevel = [this](const QString &text, int tag, int image) {
        auto *entry = new QTreeWidgetItem(tvNavigation, {text});
        entry->setData(0, TagRole, tag);
        entry->setData(0, DataRole, 0);
        entry->setIcon(0, ImageList.value(image));
        entry->setSizeHint(0, QSize(-1, EntryHeight));
        return entry;
    };

    {
        const QSignalBlocker quiet(tvNavigation); // clearing selects nothing
        tvNavigation->clear();
    }
    QTreeWidgetItem *connections = addTopLevel(QStringLiteral("Активные подключения"), TagConnections, ImageConnections);
    addTopLevel(QStringLiteral("Информация об адресе"), TagAddressInfo, ImageAddressInfo);
    QTreeWidgetItem *archive = addTopLevel(QStringLiteral("Архив статистики"), TagArchiveRoot, ImageArchiveRoot);
    FillArchiveTree(archive);
    tvNavigation->setCurrentItem(connections);
}

void TTraficMonitor::FillArchiveTree(QTreeWidgetItem *archiveRoot)
{
    const auto addEntry = [this](QTreeWidgetItem *parent, const QString &text, int day, int tag, int image) {
        auto *entry = new QTreeWidgetItem(parent, {text});
        entry->setData(0, TagRole, tag);
        entry->setData(0, DataRole, day);
        entry->setIcon(0, ImageList.value(image));
        entry->setSizeHint(0, QSize(-1, EntryHeight));
        return entry;
    };

    tvNavigation->setUpdatesEnabled(false);
    {
        // Removing the selected entry leaves no selection and raises no event.
        const QSignalBlocker quiet(tvNavigation);
        for (QTreeWidgetItem *current = tvNavigation->currentItem(); current; current = current->parent())
            if (current->parent() == archiveRoot) {
                tvNavigation->setCurrentItem(nullptr);
                break;
            }
        qDeleteAll(archiveRoot->takeChildren());
    }

    // Records are appended as days pass, so walking them backwards puts the
    // newest month first and, within a month, the newest day first.
    for (int i = FStatisticManager->Count() - 1; i >= 0; --i) {
        const int32_t day = FStatisticManager->Items(i)->Date;
        const QString monthText = MonthCaption(day);
        QTreeWidgetItem *month = FindChild(archiveRoot, monthText);
        if (!month)
            month = addEntry(archiveRoot, monthText, day, TagMonth, ImageMonth);
        const QString dayText = DateOfDayNumber(day).toString(QStringLiteral("dd"));
        if (!FindChild(month, dayText))
            addEntry(month, dayText, day, TagDay, ImageDay);
    }
    tvNavigation->setUpdatesEnabled(true);
}

void TTraficMonitor::ShowCategory(int tag)
{
    if (tag == FCategory)
        return;
    FCategory = tag;
    catConnections->setVisible(tag == TagConnections);
    catArchive->setVisible(tag > 0);
    catAddressInfo->setVisible(tag == TagAddressInfo);
}

bool TTraficMonitor::GetArchiveRange(double &fromDay, double &toDay) const
{
    const QTreeWidgetItem *entry = tvNavigation->currentItem();
    if (!entry)
        return false;
    const int tag = TagOf(entry);
    if (tag != TagDay && tag != TagMonth)
        return false;
    const double day = DataOf(entry);
    if (tag == TagDay) {
        fromDay = day;
        toDay = day;
        return true;
    }
    // Only the year and month of a month entry's day count.
    const QDate date = DateOfDayNumber(static_cast<int64_t>(std::floor(day)));
    const QDate first(date.year(), date.month(), 1);
    fromDay = DayNumberOf(first);
    toDay = DayNumberOf(first.addDays(first.daysInMonth() - 1));
    return true;
}

void TTraficMonitor::FillArchiveView()
{
    // The page's own visibility, not the window's: the window may be hidden.
    if (catArchive->isHidden())
        return;
    double fromDay = 0.0;
    double toDay = 0.0;
    if (!GetArchiveRange(fromDay, toDay))
        return;

    // Rows go in in list order; the list sorts them only once the user has
    // chosen a column, so it is switched off while they are added.
    const bool sorting = lvArchiveView->isSortingEnabled();
    lvArchiveView->setSortingEnabled(false);
    lvArchiveView->setUpdatesEnabled(false);
    lvArchiveView->clear();
    QList<QTreeWidgetItem *> rows;
    for (int i = 0; i < FStatisticManager->Count(); ++i) {
        const TTraficStatistic *stat = FStatisticManager->Items(i);
        if (stat->Date < fromDay || stat->Date > toDay)
            continue;
        auto *row = new TListItem(QStringList{DayText(stat->Date), IpToStr(stat->IP), FormatSize(true, stat->Received),
                                              FormatSize(true, stat->Sent), DurationToStr(stat->Duration)});
        for (int c = 0; c < 5; ++c)
            row->setTextAlignment(c, Qt::AlignCenter);
        rows.append(row);
    }
    lvArchiveView->addTopLevelItems(rows);
    lvArchiveView->setSortingEnabled(sorting);
    lvArchiveView->setUpdatesEnabled(true);
}

void TTraficMonitor::tvNavigationSelect(QTreeWidgetItem *node)
{
    // The tree may report that nothing is selected (its clearing, or keys
    // that run past the ends): the page shown and the archive list stay as
    // they are, since a page switch and a range exist only for an entry.
    if (!node)
        return;
    ShowCategory(TagOf(node));
    FillArchiveView();
    tvNavigation->scrollToItem(node);
}

} // namespace kelvora
