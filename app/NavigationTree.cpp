// The navigation tree: the three pages and the archive by month and day.

#include "app/NavigationTree.h"

#include "platform/interfaces/DayNumber.h"
#include "lanmon/DisplayText.h"
#include "app/widgets/FocusFrame.h"
#include "stats/TraficStatisticManager.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <unordered_set>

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

enum TEntryImage : int {
    ImageConnections = 0,
    ImageMonth = 1,
    ImageArchiveRoot = 2,
    ImageAddressInfo = 3,
    ImageDay = 4,
    ImageQuotas = 5,
};

constexpr int EntryHeight = 38;

int DataOf(const QTreeWidgetItem *entry)
{
    return entry->data(0, DataRole).toInt();
}

// A day entry's caption: the day of the month in two digits.
QString DayOfMonthText(const QDate &date)
{
    return QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
}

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

// An entry of the archive. Years of history are thousands of days: each is
// one small object, whose caption, picture and size the view gets when it
// asks, instead of a set of stored values per entry.
class TArchiveEntry : public QTreeWidgetItem {
public:
    TArchiveEntry(int32_t day, int tag, const QIcon &icon, QString caption)
        : QTreeWidgetItem(UserType)
        , FCaption(std::move(caption))
        , FIcon(icon)
        , FDay(day)
        , FTag(tag)
    {}

    QVariant data(int column, int role) const override
    {
        if (column != 0)
            return QTreeWidgetItem::data(column, role);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // A day's caption is made when shown; a month's is kept.
            return FTag == TagDay ? DayOfMonthText(DateOfDayNumber(FDay)) : FCaption;
        case Qt::DecorationRole:
            return FIcon;
        case Qt::SizeHintRole:
            return QSize(-1, EntryHeight);
        case TagRole:
            return FTag;
        case DataRole:
            return FDay;
        default:
            return QTreeWidgetItem::data(column, role);
        }
    }

private:
    QString FCaption; // empty for a day
    QIcon FIcon;      // shared with the tree's own
    int32_t FDay;
    int FTag;
};

} // namespace

TNavigationTree::TNavigationTree(QWidget *parent)
    : QTreeWidget(parent)
{
    InitNavigationImages();
    for (const char *name : {"connections", "month", "archive", "address", "day", "quota"})
        ImageList.append(QIcon(QStringLiteral(":/navigation/%1.png").arg(QLatin1String(name))));

    setObjectName(QStringLiteral("tvNavigation"));
    setAccessibleName(QStringLiteral("Разделы"));
    setAccessibleDescription(QStringLiteral("Активные подключения, информация об адресе и архив статистики "
                                            "по месяцам и дням"));
    setHeaderHidden(true);
    setIconSize(QSize(32, 32));
    setIndentation(14);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setStyleSheet(QStringLiteral("QTreeWidget#tvNavigation { margin: 8px; }"));
    ShowFocusFrame(this);
    FitWidth();
}

void TNavigationTree::changeEvent(QEvent *event)
{
    QTreeWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitWidth();
}

void TNavigationTree::FitWidth()
{
    // The captions at their depths (a top-level entry is indented too, by
    // its branch), the widest month caption two levels down.
    const QFontMetrics metrics(font());
    const struct {
        int depth;
        QString caption;
    } widest[] = {
        {1, QStringLiteral("Активные подключения")}, {1, QStringLiteral("Информация об адресе")},
        {1, QStringLiteral("Архив статистики")},     {1, QStringLiteral("Лимиты трафика")},
        {2, QStringLiteral("2000 Сентябрь")},
    };
    // What the item delegate puts around a picture and a caption.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    int entry = 0;
    for (const auto &e : widest)
        entry = std::max(
            entry, e.depth * indentation() + iconSize().width() + metrics.horizontalAdvance(e.caption) + 4 * margin);
    // The frame with its 8-pixel margin all round, and the scroll bar of a
    // long archive.
    const int chrome = 2 * frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setFixedWidth(std::max(209 + 16, entry + chrome));
}

int TNavigationTree::TagOf(const QTreeWidgetItem *entry)
{
    return entry->data(0, TagRole).toInt();
}

void TNavigationTree::BuildNavigation(const TTraficStatisticManager &manager)
{
    const auto addTopLevel = [this](const QString &text, int tag, int image) {
        auto *entry = new QTreeWidgetItem(this, {text});
        entry->setData(0, TagRole, tag);
        entry->setData(0, DataRole, 0);
        entry->setIcon(0, ImageList.value(image));
        entry->setSizeHint(0, QSize(-1, EntryHeight));
        return entry;
    };

    {
        const QSignalBlocker quiet(this); // clearing selects nothing
        clear();
    }
    QTreeWidgetItem *connections =
        addTopLevel(QStringLiteral("Активные подключения"), TagConnections, ImageConnections);
    addTopLevel(QStringLiteral("Информация об адресе"), TagAddressInfo, ImageAddressInfo);
    // The caps before the archive: years of months would push them out of
    // sight below.
    addTopLevel(QStringLiteral("Лимиты трафика"), TagQuotas, ImageQuotas);
    FArchiveRoot = addTopLevel(QStringLiteral("Архив статистики"), TagArchiveRoot, ImageArchiveRoot);
    addTopLevel(QStringLiteral("Приложения"), TagApps, ImageConnections);
    FillArchiveTree(FArchiveRoot, manager);
    setCurrentItem(connections);
}

QTreeWidgetItem *TNavigationTree::AddEntry(QTreeWidgetItem *parent, int index, const QString &text, int32_t day,
                                           int tag, int image)
{
    QTreeWidgetItem *entry = NewEntry(text, day, tag, image);
    parent->insertChild(index, entry);
    return entry;
}

QTreeWidgetItem *TNavigationTree::NewEntry(const QString &text, int32_t day, int tag, int image) const
{
    return new TArchiveEntry(day, tag, ImageList.at(image), tag == TagDay ? QString() : text);
}

void TNavigationTree::FillArchiveTree(QTreeWidgetItem *archiveRoot, const TTraficStatisticManager &manager)
{
    setUpdatesEnabled(false);
    {
        // Removing the selected entry leaves no selection and raises no event.
        const QSignalBlocker quiet(this);
        for (QTreeWidgetItem *current = currentItem(); current; current = current->parent())
            if (current->parent() == archiveRoot) {
                setCurrentItem(nullptr);
                break;
            }
        qDeleteAll(archiveRoot->takeChildren());
    }

    // Records are appended as days pass, so walking them backwards puts the
    // newest month first and, within a month, the newest day first. Years
    // of history are tens of thousands of records but only a few thousand
    // days: each day is looked at once, and the entries are made apart from
    // the tree and handed to it at the end, in one insertion.
    QList<QTreeWidgetItem *> months;
    QHash<int, QTreeWidgetItem *> monthOf; // by year * 12 + month
    std::unordered_set<int32_t> listed;
    int32_t previous = 0;
    bool any = false;
    for (int i = manager.Count() - 1; i >= 0; --i) {
        const int32_t day = manager.Items(i)->Date;
        if (any && day == previous)
            continue; // the same day's other addresses
        any = true;
        previous = day;
        if (!listed.insert(day).second)
            continue;
        const QDate date = DateOfDayNumber(day);
        QTreeWidgetItem *&month = monthOf[date.year() * 12 + date.month()];
        if (!month) {
            month = NewEntry(MonthCaption(day), day, TagMonth, ImageMonth);
            months.append(month);
        }
        month->addChild(NewEntry(QString(), day, TagDay, ImageDay));
    }
    archiveRoot->addChildren(months);
    setUpdatesEnabled(true);
}

void TNavigationTree::SelectPage(int tag)
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (TagOf(topLevelItem(i)) == tag) {
            setCurrentItem(topLevelItem(i));
            return;
        }
}

bool TNavigationTree::AddArchiveDay(int32_t day)
{
    if (!FArchiveRoot)
        return false;
    // Before the first entry that is older, so that a new day (normally
    // today) goes on top, and a clock set back still finds its place.
    const auto place = [](const QTreeWidgetItem *parent, const auto &older) {
        int index = 0;
        while (index < parent->childCount() && !older(DataOf(parent->child(index))))
            ++index;
        return index;
    };
    const QDate date = DateOfDayNumber(day);
    const auto monthOf = [](int32_t d) {
        const QDate m = DateOfDayNumber(d);
        return m.year() * 12 + m.month();
    };
    bool added = false;
    const QString monthText = MonthCaption(day);
    QTreeWidgetItem *month = FindChild(FArchiveRoot, monthText);
    if (!month) {
        const int index = place(FArchiveRoot, [&](int32_t other) { return monthOf(other) < monthOf(day); });
        month = AddEntry(FArchiveRoot, index, monthText, day, TagMonth, ImageMonth);
        added = true;
    }
    const QString dayText = DayOfMonthText(date);
    if (!FindChild(month, dayText)) {
        AddEntry(month, place(month, [day](int32_t other) { return other < day; }), dayText, day, TagDay, ImageDay);
        added = true;
    }
    return added;
}

bool TNavigationTree::ArchiveIsEmpty() const
{
    return !FArchiveRoot || FArchiveRoot->childCount() == 0;
}

bool TNavigationTree::GetArchiveRange(double &fromDay, double &toDay) const
{
    const QTreeWidgetItem *entry = currentItem();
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

} // namespace kelvora
