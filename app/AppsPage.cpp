/*
 * Shows application traffic as a sorted table with the chosen row's control groups beneath it, or
 * a notice on how to switch the service on. Each answer of the client updates the model, the proxy
 * orders its rows for the view, and the model's change signals refresh the details. Whether the
 * client is available decides which of the two the user sees.
 */
#include "app/AppsPage.h"

#include "app/lists/AppTrafficModel.h"
#include "platform/system/AppdClient.h"
#include "app/widgets/FocusFrame.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Days from 30 December 1899, as the statistics count them.
int32_t Today()
{
    // With this start, 1 January 1900 is day 2.
    return int32_t(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

// Milliseconds since the first call, which itself gives about 0. Only differences between two
// results mean anything; this is not the time of day.
int64_t NowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

QString TAppsPage::ServiceOffText()
{
    return QStringLiteral("Трафик приложений считает служба kelvora-appd: включите её командой "
                          "«systemctl enable --now kelvora-appd».");
}

TAppsPage::TAppsPage(TAppdClient &client, QWidget *parent)
    : QWidget(parent)
    , FClient(client)
{
    setObjectName(QStringLiteral("catApps"));
    setAccessibleName(QStringLiteral("Приложения"));
    setAccessibleDescription(QStringLiteral("Трафик каждого приложения: получено, отправлено, скорость и за сегодня"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    lbCaption = new QLabel(QStringLiteral("Приложения"), this);
    lbCaption->setObjectName(QStringLiteral("lbAppsCaption"));
    lbCaption->setAccessibleName(QStringLiteral("Приложения"));
    lbCaption->setAccessibleDescription(QStringLiteral("Сколько трафика получило и отправило каждое приложение"));
    QFont captionFont = lbCaption->font();
    captionFont.setBold(true);
    captionFont.setPointSizeF(captionFont.pointSizeF() * 1.25);
    lbCaption->setFont(captionFont);
    layout->addWidget(lbCaption);

    lbServiceOff = new QLabel(ServiceOffText(), this);
    lbServiceOff->setObjectName(QStringLiteral("lbAppsServiceOff"));
    lbServiceOff->setAccessibleName(QStringLiteral("Служба не запущена"));
    lbServiceOff->setAccessibleDescription(QStringLiteral("Как включить подсчёт трафика приложений"));
    lbServiceOff->setTextFormat(Qt::PlainText);
    lbServiceOff->setWordWrap(true);
    lbServiceOff->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbServiceOff);

    FModel = new TAppTrafficModel(this);
    FSorted = new QSortFilterProxyModel(this);
    FSorted->setSourceModel(FModel);
    // Rows are compared by what the model returns for this role, not by the text on screen.
    FSorted->setSortRole(TAppTrafficModel::SortRole);
    lvApps = new QTreeView(this);
    lvApps->setObjectName(QStringLiteral("lvApps"));
    lvApps->setAccessibleName(QStringLiteral("Трафик приложений"));
    lvApps->setAccessibleDescription(QStringLiteral("Получено, отправлено, скорость и трафик за сегодня "
                                                    "каждого приложения"));
    lvApps->setRootIsDecorated(false);
    // Lets the view measure one row for all, which holds only while every row has the same height.
    lvApps->setUniformRowHeights(true);
    lvApps->setAllColumnsShowFocus(true);
    lvApps->setSortingEnabled(true);
    lvApps->setModel(FSorted);
    lvApps->sortByColumn(TAppTrafficModel::ColumnTodayReceived, Qt::DescendingOrder);
    lvApps->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ShowFocusFrame(lvApps);
    layout->addWidget(lvApps, 1);

    lbAppDetails = new QLabel(this);
    lbAppDetails->setObjectName(QStringLiteral("lbAppDetails"));
    lbAppDetails->setAccessibleName(QStringLiteral("Контрольная группа приложения"));
    lbAppDetails->setAccessibleDescription(QStringLiteral("Где система запустила выбранное приложение"));
    lbAppDetails->setTextFormat(Qt::PlainText);
    lbAppDetails->setWordWrap(true);
    lbAppDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbAppDetails);

    // Has to come after setModel, which gives the view a new selection model; a connection to the
    // earlier one would not see the rows change.
    connect(lvApps->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TAppsPage::ShowDetails);
    // The chosen row can stay the same while its data changes, so a change of selection alone is
    // not enough to refresh the details.
    connect(FModel, &QAbstractItemModel::dataChanged, this, &TAppsPage::ShowDetails);
    connect(FModel, &QAbstractItemModel::modelReset, this, &TAppsPage::ShowDetails);
    connect(&FClient, &TAppdClient::Answered, this, [this](const appd::TAnswer &answer) {
        // The model takes the answer before the table is shown, so the table does not reappear
        // with its old rows.
        FModel->Update(answer, NowMs(), Today());
        ServiceAvailable(true);
    });
    connect(&FClient, &TAppdClient::Unavailable, this, [this] { ServiceAvailable(false); });
    // The signals report only what happens from now on, so the starting state is asked for
    // directly.
    ServiceAvailable(FClient.Available());
}

void TAppsPage::ServiceAvailable(bool available)
{
    lbServiceOff->setVisible(!available);
    lvApps->setVisible(available);
    lbAppDetails->setVisible(available);
}

void TAppsPage::ShowDetails()
{
    // The view's index counts sorted rows, while the model wants its own: the top row on screen
    // may be row 5 there. With nothing chosen the index stays invalid and the label is emptied.
    const QModelIndex current = FSorted->mapToSource(lvApps->currentIndex());
    if (!current.isValid()) {
        lbAppDetails->clear();
        return;
    }
    const QStringList cgroups = FModel->Cgroups(current.row());
    // Groups a and b of one application appear as "a, b" after its name. Passing both texts to a
    // single arg call keeps a "%2" inside a name from being taken for a placeholder.
    lbAppDetails->setText(cgroups.isEmpty() ? QString()
                                            : QStringLiteral("%1: контрольная группа %2")
                                                  .arg(FModel->App(current.row()), cgroups.join(QStringLiteral(", "))));
}

} // namespace kelvora
