// The applications page against a server that speaks kelvora-appd's
// protocol on a socket of the test's own: without the service the page
// says how to turn it on; with it, it lists the user's applications,
// sorts them by a column's numbers and names a row's cgroup; when the
// service goes, the sentence comes back.

#include "app/lists/AppTrafficModel.h"
#include "platform/system/AppdClient.h"
#include "app/AppsPage.h"

#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kelvora;

namespace {

// Answers each "read\n" with the rows it holds, as the service does.
class TFakeService : public QObject {
public:
    explicit TFakeService(const QString &path)
    {
        FServer.listen(path);
        connect(&FServer, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket *client = FServer.nextPendingConnection()) {
                // Each socket is the context of its own handlers, so they go when it goes.
                connect(client, &QLocalSocket::readyRead, client, [this, client] {
                    // Only the end of the newest bytes is looked at. A request split as "rea" and
                    // "d\n" gets nothing for the first piece and its answer on the second.
                    if (!client->readAll().endsWith('\n'))
                        return;
                    // The answer is formatted when asked for, so rows put in Answer later are
                    // served from the next request on.
                    const std::string answer = appd::FormatAnswer(Answer);
                    client->write(answer.data(), qint64(answer.size()));
                    // One answer a connection: the socket closes only after the bytes still
                    // waiting have been written.
                    client->disconnectFromServer();
                });
                // Deleted from the event loop, since the socket is still emitting this signal.
                connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }
    void Close() { FServer.close(); }

    appd::TAnswer Answer;

private:
    // Declared after Answer, so it is destroyed first, and the sockets it owns go while the rows
    // they serve still exist.
    QLocalServer FServer;
};

// Reads the model the view shows, row by row, so the texts come in the order of the last sort.
QStringList Column(const QTreeView *view, int column)
{
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row)
        texts << view->model()->index(row, column).data().toString();
    return texts;
}

} // namespace

TEST(AppsPage, SaysHowToTurnTheServiceOnThenListsTheUsersApplications)
{
    QTemporaryDir dir;
    // Nothing listens at this path until the fake service is made below, so the first poll finds
    // no service.
    const QString path = dir.filePath(QStringLiteral("appd.sock"));
    TAppdClient client(path);
    TAppsPage page(client);
    page.resize(800, 400);
    page.show();
    auto *hint = page.findChild<QLabel *>(QStringLiteral("lbAppsServiceOff"));
    auto *list = page.findChild<QTreeView *>(QStringLiteral("lvApps"));
    auto *details = page.findChild<QLabel *>(QStringLiteral("lbAppDetails"));
    ASSERT_TRUE(hint && list && details);

    client.Poll();
    QTRY_VERIFY(!client.Available() && hint->isVisible());
    EXPECT_EQ(hint->text(),
              "Трафик приложений считает служба kelvora-appd: включите её командой "
              "«systemctl enable --now kelvora-appd».");
    EXPECT_FALSE(list->isVisible());

    TFakeService service(path);
    service.Answer = {7,
                      {{1000, 2048, 100, "firefox", "/user.slice/app-gnome-firefox-1.scope"},
                       {1000, 8 * 1024 * 1024, 10, "org.kde.konsole", "/user.slice/app-org.kde.konsole@1.service"},
                       {1000, 5, 5, "curl", "/user.slice/session-2.scope"}}};
    client.Poll();
    // The service lives in this same thread and can answer only while the event loop runs, which
    // this waiting macro does.
    QTRY_VERIFY(client.Available() && list->isVisible());
    EXPECT_FALSE(hint->isVisible());
    QTRY_COMPARE(list->model()->rowCount(), 3);

    // Sorted as texts, descending, "5 b" would come before "2.00 Kb"; by bytes the order is
    // 8388608, 2048, 5.
    list->sortByColumn(TAppTrafficModel::ColumnReceived, Qt::DescendingOrder);
    EXPECT_EQ(Column(list, TAppTrafficModel::ColumnApp), QStringList({"org.kde.konsole", "firefox", "curl"}));
    EXPECT_EQ(Column(list, TAppTrafficModel::ColumnReceived), QStringList({"8.00 Mb", "2.00 Kb", "5 b"}));
    list->sortByColumn(TAppTrafficModel::ColumnApp, Qt::AscendingOrder);
    EXPECT_EQ(Column(list, TAppTrafficModel::ColumnApp), QStringList({"curl", "firefox", "org.kde.konsole"}));

    // After the sort by name row 1 is firefox, which the service sent as row 0, so the details
    // must follow the row shown.
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(details->text(), "firefox: контрольная группа /user.slice/app-gnome-firefox-1.scope");

    service.Close();
    client.Poll();
    QTRY_VERIFY(!client.Available() && hint->isVisible());
    EXPECT_FALSE(list->isVisible());
}
