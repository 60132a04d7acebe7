#pragma once
// The navigation tree beside the pages: "Активные подключения",
// "Информация об адресе" and "Архив статистики" with a month entry per month
// and a day entry per day that has records, newest first.

#include <QIcon>
#include <QList>
#include <QTreeWidget>

#include <cstdint>

namespace kelvora {

class TTraficStatisticManager;

// The tag of an entry, and of the page it shows: the archive page for the
// root, a month and a day.
enum TEntryTag : int {
    TagApps = -4,
    TagQuotas = -3,
    TagAddressInfo = -2,
    TagConnections = -1,
    TagArchiveRoot = 0,
    TagDay = 1,
    TagMonth = 2,
};

class TNavigationTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TNavigationTree(QWidget *parent = nullptr);

    // Builds the whole tree and selects the connections page.
    void BuildNavigation(const TTraficStatisticManager &manager);
    // Gives a day first recorded during the run its entry, and its month
    // one when it has none; false when both were there.
    bool AddArchiveDay(int32_t day);
    // No month under "Архив статистики": nothing recorded yet.
    bool ArchiveIsEmpty() const;
    // The days of the selected month or day entry; false for other entries.
    bool GetArchiveRange(double &fromDay, double &toDay) const;
    static int TagOf(const QTreeWidgetItem *entry);
    // Selects the top-level entry of a page (not a month or day).
    void SelectPage(int tag);

protected:
    void changeEvent(QEvent *event) override;

private:
    // As wide as its longest caption needs in the font in use, and never
    // narrower than it has always been.
    void FitWidth();
    void FillArchiveTree(QTreeWidgetItem *archiveRoot, const TTraficStatisticManager &manager);
    // An entry not yet in the tree.
    QTreeWidgetItem *NewEntry(const QString &text, int32_t day, int tag, int image) const;
    QTreeWidgetItem *AddEntry(QTreeWidgetItem *parent, int index, const QString &text, int32_t day, int tag, int image);

    QList<QIcon> ImageList; // 0 connections, 1 month, 2 archive root, 3 address information, 4 day, 5 caps
    QTreeWidgetItem *FArchiveRoot = nullptr;
};

} // namespace kelvora
