/*
 * Keeps gathered traffic buckets in an SQLite file through Qt's SQL module and reads them back.
 * Save is the writer's one way in: it makes sure the right file is open, writes what is pending in
 * one transaction, and on a damaged file sets it aside and tries once more. Pending figures are
 * cleared only after a commit, so they are at any moment either in the file or in memory, and Read
 * can add the two. Reading goes through a separate reader with its own read-only connection.
 * Writer and reader hold their connection by name, and that name is what tells an open connection
 * from a closed one.
 */
#include "stats/history/HistoryStore.h"

#include "platform/interfaces/LogAreas.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <map>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvora {

namespace {

// SQLite's result codes, as Qt's driver hands them on.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

// Qt keeps connections in one table for the whole process, and adding a name that is in use
// replaces the older connection. The serial keeps a writer and several readers apart:
// "kelvora-history-writer-0", then "kelvora-history-reader-1".
QString NewConnectionName(const char *use)
{
    static QAtomicInt serial;
    return QStringLiteral("kelvora-history-%1-%2").arg(QLatin1String(use)).arg(serial.fetchAndAddRelaxed(1));
}

std::string ErrorText(const QSqlError &error)
{
    return error.text().toStdString();
}

// Decides whether Save may replace the file, so an error without a numeric code counts as no
// damage. The mask brings extended codes back to their primary one: 267 & 0xff is 11, which is
// SqliteCorrupt.
bool IsDamage(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // extended codes keep the primary low
    return ok && (code == SqliteCorrupt || code == SqliteNotADatabase);
}

// Run at every open. IF NOT EXISTS leaves a table that is already there as it is, so a column
// changed here does not reach existing files. Each key begins with the day, which lets both the
// pruning and the reads by a range of days follow the key.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS five_minutes (day INTEGER NOT NULL, start INTEGER NOT NULL, "
    "address INTEGER NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL, online_ms INTEGER NOT NULL, "
    "max_receive_speed INTEGER NOT NULL, max_send_speed INTEGER NOT NULL, PRIMARY KEY (day, start, address)) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS hours (day INTEGER NOT NULL, start INTEGER NOT NULL, "
    "address INTEGER NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL, online_ms INTEGER NOT NULL, "
    "max_receive_speed INTEGER NOT NULL, max_send_speed INTEGER NOT NULL, PRIMARY KEY (day, start, address)) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS application_days (day INTEGER NOT NULL, application TEXT NOT NULL, "
    "received INTEGER NOT NULL, sent INTEGER NOT NULL, PRIMARY KEY (day, application)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS application_hours (day INTEGER NOT NULL, start INTEGER NOT NULL, "
    "application TEXT NOT NULL, received INTEGER NOT NULL, sent INTEGER NOT NULL, "
    "PRIMARY KEY (day, start, application)) WITHOUT ROWID",
};

// The sums saturate in SQLite as they do in memory: an integer overflow
// there turns the column into a float.
QString UpsertBuckets(const char *table)
{
    // A slot can be spread over several saves, as the pending part is cleared after each one, so a
    // second write adds to the row instead of failing on the key. With 100 bytes saved and 50 more
    // written the row holds 150, while a top speed of 900 stays 900 when the later part brings
    // 700. The table name goes in by arg because SQL takes no placeholder there.
    return QStringLiteral(
               "INSERT INTO %1 (day, start, address, received, sent, online_ms, max_receive_speed, max_send_speed) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (day, start, address) DO UPDATE SET "
               "received = min(received + excluded.received, 9223372036854775807), "
               "sent = min(sent + excluded.sent, 9223372036854775807), "
               "online_ms = online_ms + excluded.online_ms, "
               "max_receive_speed = max(max_receive_speed, excluded.max_receive_speed), "
               "max_send_speed = max(max_send_speed, excluded.max_send_speed)")
        .arg(QLatin1String(table));
}

uint32_t DottedKey(uint32_t ip)
{
    return __builtin_bswap32(ip);
}

} // namespace

// "kelvora.db" gives "kelvora.history"; a name without that exact ending, such as "kelvora.DB",
// keeps all of itself and becomes "kelvora.DB.history". The size is compared first because the
// subtraction after it is unsigned and would wrap on a shorter name.
std::string HistoryFileNameOf(const std::string &databaseFileName)
{
    const std::string ext = ".db";
    if (databaseFileName.size() >= ext.size()
        && databaseFileName.compare(databaseFileName.size() - ext.size(), ext.size(), ext) == 0)
        return databaseFileName.substr(0, databaseFileName.size() - ext.size()) + ".history";
    return databaseFileName + ".history";
}

THistoryStore::THistoryStore(std::string fileName, THistoryRetention retention)
    : FFileName(std::move(fileName))
    , FRetention(retention)
{}

// Closes without saving: what was gathered after the last Save goes with the object.
THistoryStore::~THistoryStore()
{
    Close();
}

void THistoryStore::Close()
{
    if (FConnection.isEmpty())
        return;
    {
        // The handle lives in its own block because Qt wants no QSqlDatabase copy left when the
        // connection is removed. The false keeps the lookup from opening a closed connection
        // again.
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
    // The empty name marks the store as closed: EnsureOpen then opens afresh, and a second Close
    // returns at once.
    FConnection.clear();
}

std::optional<THistoryStore::TProblem> THistoryStore::OpenFile()
{
    // Set before anything can fail, so that Close finds the connection to remove whichever step
    // below gives up.
    FConnection = NewConnectionName("writer");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    if (!db.isValid())
        return TProblem{"the SQLite driver of Qt is not installed", false};
    db.setDatabaseName(QString::fromStdString(FFileName));
    // A report reading beside the program waits instead of failing the save.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    // The file's own fault, which a new file mends: SQLite finds it damaged,
    // or it is there but may not be read and written. A full disk, a
    // read-only folder or a failing device are no fault of the file's, and
    // setting it aside would only lose its history.
    const auto problemOf = [this](const QSqlError &error) {
        // The file must exist and be refused for its permissions. errno is read straight after the
        // second access call, which set it; a read-only file system reports EROFS and so does not
        // count.
        const bool refused =
            ::access(FFileName.c_str(), F_OK) == 0 && ::access(FFileName.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
        return TProblem{ErrorText(error), IsDamage(error) || refused};
    };
    if (!db.open())
        return problemOf(db.lastError());
    // SQLite reads a file only when a statement needs it, so one that is no database can pass open
    // and show itself at these first statements. That is why their errors go through problemOf as
    // well.
    QSqlQuery query(db);
    // NORMAL: in WAL mode a killed program loses no committed save, and a
    // save waits for no disk flush.
    // A save touches a few pages of each table: a small cache keeps the
    // memory at rest down, where SQLite's default would let it grow by 2 MB.
    for (const char *pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA cache_size = -128"})
        if (!query.exec(QLatin1String(pragma)))
            return problemOf(query.lastError());
    for (const char *statement : Schema)
        if (!query.exec(QLatin1String(statement)))
            return problemOf(query.lastError());
    // Taken after the schema ran, when the file surely has been created. Device and inode name the
    // file itself, not its path, and EnsureOpen compares them before each save.
    struct stat st {};
    if (::stat(FFileName.c_str(), &st) == 0) {
        FDevice = st.st_dev;
        FInode = st.st_ino;
    }
    return std::nullopt;
}

// Gives the file a second name and then removes the first, so its contents are never copied. Names
// run from ".damaged" through ".damaged.1" to ".damaged.999". The connection must be closed
// before, since the journal files are deleted here too.
std::string THistoryStore::SetAside(std::string &error)
{
    for (int n = 0; n < 1000; ++n) {
        const std::string aside = FFileName + ".damaged" + (n == 0 ? std::string() : "." + std::to_string(n));
        // link, not rename: an older copy of the same name is never replaced.
        if (::link(FFileName.c_str(), aside.c_str()) == 0) {
            ::unlink(FFileName.c_str());
            // The journal belongs to the file moved aside, never to the new one.
            for (const char *suffix : {"-wal", "-shm"})
                ::unlink((FFileName + suffix).c_str());
            return aside;
        }
        // Only a taken name is worth another try. Any other reason, such as a folder that may not
        // be written, would meet the next name as well.
        if (errno != EEXIST) {
            error = std::strerror(errno);
            return {};
        }
    }
    error = std::strerror(EEXIST);
    return {};
}

std::optional<THistoryStore::TProblem> THistoryStore::EnsureOpen()
{
    if (!FConnection.isEmpty()) {
        // Deleted or replaced while open: writing on would fill a file no
        // one can see.
        struct stat st {};
        // The same path is not enough: a file put in its place has another inode, while the open
        // connection would go on writing to the old one. After Close, OpenFile takes whatever is
        // at the path now, or creates it.
        if (::stat(FFileName.c_str(), &st) == 0 && st.st_dev == FDevice && st.st_ino == FInode)
            return std::nullopt;
        qCInfo(lcStats, "%s is gone: a new history file is started", FFileName.c_str());
        Close();
    }
    auto problem = OpenFile();
    // Closed here and not inside OpenFile, whose database and query handles must be gone before
    // the connection is removed. Without it the name would stay set, and the next call could take
    // a half-opened connection for a good one.
    if (problem)
        Close();
    return problem;
}

// Upserts and pruning share one transaction, so a failure at any step leaves the file as it was.
// FPending is not touched here; writing the same figures again at the next save therefore counts
// nothing twice.
std::optional<THistoryStore::TProblem> THistoryStore::WritePending(int32_t today)
{
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    if (!db.transaction())
        return TProblem{ErrorText(db.lastError()), IsDamage(db.lastError())};
    // Notes the error first and then rolls back, so the caller gets the cause and no transaction
    // stays open.
    const auto failed = [&db](const QSqlQuery &query) {
        TProblem problem{ErrorText(query.lastError()), IsDamage(query.lastError())};
        db.rollback();
        return problem;
    };
    QSqlQuery query(db);
    const auto writeBuckets = [&](const char *table, const std::vector<THistoryBucket> &buckets) {
        if (buckets.empty())
            return true;
        // Prepared once for each table and then run for each row with new values; the positions
        // bound below follow the column list in UpsertBuckets.
        if (!query.prepare(UpsertBuckets(table)))
            return false;
        for (const THistoryBucket &b : buckets) {
            query.bindValue(0, b.Day);
            query.bindValue(1, qint64(b.Start));
            query.bindValue(2, qint64(b.IP));
            query.bindValue(3, qint64(b.Received));
            query.bindValue(4, qint64(b.Sent));
            query.bindValue(5, qint64(b.OnlineMs));
            query.bindValue(6, b.MaxReceiveSpeed);
            query.bindValue(7, b.MaxSendSpeed);
            if (!query.exec())
                return false;
        }
        return true;
    };
    // Both tables are fed from the same pending slots within one transaction, so they cannot drift
    // apart through a save that got only halfway.
    if (!writeBuckets("five_minutes", FPending.FiveMinutes()) || !writeBuckets("hours", FPending.Hours()))
        return failed(query);
    const auto writeApplications = [&](bool hours, const std::vector<TApplicationBytes> &rows) {
        if (rows.empty())
            return true;
        const QString statement = hours
            ? QStringLiteral("INSERT INTO application_hours (day, start, application, received, sent) "
                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (day, start, application) DO UPDATE SET "
                             "received = min(received + excluded.received, 9223372036854775807), "
                             "sent = min(sent + excluded.sent, 9223372036854775807)")
            : QStringLiteral("INSERT INTO application_days (day, application, received, sent) "
                             "VALUES (?, ?, ?, ?) ON CONFLICT (day, application) DO UPDATE SET "
                             "received = min(received + excluded.received, 9223372036854775807), "
                             "sent = min(sent + excluded.sent, 9223372036854775807)");
        if (!query.prepare(statement))
            return false;
        for (const TApplicationBytes &row : rows) {
            // The day table has no start column, so its later placeholders sit one place earlier;
            // counting on keeps one loop right for both statements.
            int i = 0;
            query.bindValue(i++, row.Day);
            if (hours)
                query.bindValue(i++, qint64(row.Start));
            query.bindValue(i++, QString::fromStdString(row.Application));
            query.bindValue(i++, qint64(row.Received));
            query.bindValue(i++, qint64(row.Sent));
            if (!query.exec())
                return false;
        }
        return true;
    };
    if (!writeApplications(false, FPending.ApplicationDays()) || !writeApplications(true, FPending.ApplicationHours()))
        return failed(query);
    // Today counts as one of the days kept: with today 20000 and 14 days the first day kept is
    // 19987, and 19987 to 20000 are 14 days. Pruning comes after the upserts, so a late bucket
    // from before that day is written and removed within the same transaction.
    const int32_t fiveFrom = today - FRetention.FiveMinuteDays + 1;
    const int32_t hourFrom = today - FRetention.HourDays + 1;
    for (const auto &[table, from] :
         {std::pair{"five_minutes", fiveFrom}, std::pair{"hours", hourFrom}, std::pair{"application_hours", hourFrom},
          std::pair{"application_days", hourFrom}}) {
        if (!query.exec(QStringLiteral("DELETE FROM %1 WHERE day < %2").arg(QLatin1String(table)).arg(from)))
            return failed(query);
    }
    if (!db.commit()) {
        // Read before the rollback, which could put an error of its own in its place.
        TProblem problem{ErrorText(db.lastError()), IsDamage(db.lastError())};
        db.rollback();
        return problem;
    }
    return std::nullopt;
}

// Tries at most twice, the second time only after a damaged file was moved away. Whatever the way
// through, it ends either with the pending figures cleared and the store open, or with them kept
// and the store closed.
THistorySaveOutcome THistoryStore::Save(int32_t today)
{
    THistorySaveOutcome outcome;
    std::optional<TProblem> problem = EnsureOpen();
    if (!problem)
        problem = WritePending(today);
    if (problem && problem->Damaged) {
        // SetAside takes the file's name away and deletes its journal, so no connection may still
        // be using them.
        Close();
        std::string error;
        const std::string aside = SetAside(error);
        if (!aside.empty()) {
            qCWarning(lcStats, "%s is damaged (%s): kept as %s, a new one started", FFileName.c_str(),
                      problem->Text.c_str(), aside.c_str());
            // Holds only if the second try succeeds; otherwise the branch below overwrites it with
            // Failed and the new reason.
            outcome.Status = THistorySaveStatus::SetAside;
            outcome.Detail = aside;
            problem = EnsureOpen();
            if (!problem)
                problem = WritePending(today);
        } else {
            problem->Text += "; it cannot be moved aside: " + error;
        }
    }
    if (problem) {
        Close(); // opened afresh at the next save: the disk or folder may be mended by then
        outcome.Status = THistorySaveStatus::Failed;
        outcome.Detail = problem->Text;
        // Cut by the days kept for hours, not by those for 5-minute slots: the hours are summed
        // from the pending slots, so dropping these sooner would lose hours that are still to be
        // written.
        FPending.ForgetBefore(today - FRetention.HourDays + 1);
        qCWarning(lcStats, "cannot save the history to %s: %s", FFileName.c_str(), problem->Text.c_str());
    } else {
        FPending.Clear();
    }
    // Told once in the life of the store. If one save sets the file aside and the next one fails,
    // only the first carries FirstTrouble.
    if (outcome.Status != THistorySaveStatus::Saved && !FTroubleTold) {
        FTroubleTold = true;
        outcome.FirstTrouble = true;
    }
    return outcome;
}

std::vector<THistoryBucket> THistoryStore::Read(bool hours, int32_t fromDay, int32_t toDay,
                                                std::optional<uint32_t> ip) const
{
    std::map<std::tuple<int32_t, int64_t, uint32_t>, THistoryBucket> merged;
    // Before the first save there is no file, which is no error and goes unlogged.
    if (::access(FFileName.c_str(), F_OK) == 0) {
        THistoryReader reader(FFileName);
        std::string error;
        std::optional<std::vector<THistoryBucket>> saved;
        if (reader.Open(error))
            saved = hours ? reader.Hours(fromDay, toDay, ip, error) : reader.FiveMinutes(fromDay, toDay, ip, error);
        if (!saved)
            qCDebug(lcStats, "cannot read the history %s: %s", FFileName.c_str(), error.c_str());
        // The saved rows go in first, under the same key as the table's, so that each pending
        // bucket below finds the row it belongs to.
        for (const THistoryBucket &b : saved.value_or(std::vector<THistoryBucket>{}))
            merged[{b.Day, b.Start, b.IP}] = b;
    }
    for (const THistoryBucket &b : hours ? FPending.Hours() : FPending.FiveMinutes()) {
        if (b.Day < fromDay || b.Day > toDay || (ip && b.IP != *ip))
            continue;
        // A slot that is partly saved appears in both places: 100 bytes in the file and 50 pending
        // give one bucket of 150. A slot found only in memory is taken as it is.
        auto [it, added] = merged.try_emplace({b.Day, b.Start, b.IP}, b);
        if (!added)
            MergeBucket(it->second, b);
    }
    std::vector<THistoryBucket> buckets;
    buckets.reserve(merged.size());
    for (const auto &[key, b] : merged)
        buckets.push_back(b);
    // The map runs by day first and by the raw address. The start leads here, so buckets of one
    // slot that went to different days stand next to each other.
    std::sort(buckets.begin(), buckets.end(), [](const THistoryBucket &a, const THistoryBucket &b) {
        return std::tuple(a.Start, a.Day, DottedKey(a.IP)) < std::tuple(b.Start, b.Day, DottedKey(b.IP));
    });
    return buckets;
}

THistoryReader::THistoryReader(std::string fileName)
    : FFileName(std::move(fileName))
{}

THistoryReader::~THistoryReader()
{
    // Empty if Open never got as far as naming a connection. After an Open that failed later the
    // connection is still registered, and it is removed here.
    if (FConnection.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(FConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(FConnection);
}

bool THistoryReader::Open(std::string &error)
{
    // Asked first so that a missing or forbidden file gives the system's own reason together with
    // the file name.
    if (::access(FFileName.c_str(), R_OK) != 0) {
        error = FFileName + ": " + std::strerror(errno);
        return false;
    }
    FConnection = NewConnectionName("reader");
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    if (!db.isValid()) {
        error = "the SQLite driver of Qt is not installed";
        return false;
    }
    // With no journal beside it no program has the file open: opened as it
    // is, SQLite would make its journal and shared-memory files even for a
    // reader. A program that saves meanwhile writes to a new journal; only
    // its checkpoint, at its end or after many saves, touches the file read.
    if (::access((FFileName + "-wal").c_str(), F_OK) != 0) {
        // The immutable flag can only be given in a URI. The path is fully encoded so that a "#"
        // or "?" in a file name becomes "%23" or "%3F" and is not taken for the end of the path.
        db.setDatabaseName(QUrl::fromLocalFile(QString::fromStdString(FFileName)).toString(QUrl::FullyEncoded)
                           + QStringLiteral("?immutable=1"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    } else {
        // With a journal present, committed rows may be in it alone, and an immutable open would
        // pass them over. This way SQLite reads both, and waits up to two seconds for a lock.
        db.setDatabaseName(QString::fromStdString(FFileName));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
    }
    if (!db.open()) {
        error = ErrorText(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    // Makes SQLite really read the file and shows that the table is there, so a file that is
    // damaged or foreign fails here with a reason and not at the first report.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM hours"))) {
        error = ErrorText(query.lastError());
        return false;
    }
    return true;
}

// Needs an Open that succeeded. An empty list means no rows in the range; nullopt means the query
// failed and error says why.
std::optional<std::vector<THistoryBucket>> THistoryReader::Buckets(const char *table, int32_t fromDay, int32_t toDay,
                                                                   std::optional<uint32_t> ip, std::string &error) const
{
    QSqlQuery query(QSqlDatabase::database(FConnection, false));
    // Rows are read once from first to last, so Qt need not keep the earlier ones.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT day, start, address, received, sent, online_ms, max_receive_speed, "
                                 "max_send_speed FROM %1 WHERE day BETWEEN ? AND ?%2")
                      .arg(QLatin1String(table), ip ? QStringLiteral(" AND address = ?") : QString()));
    query.bindValue(0, fromDay);
    query.bindValue(1, toDay);
    if (ip)
        query.bindValue(2, qint64(*ip));
    if (!query.exec()) {
        error = ErrorText(query.lastError());
        return std::nullopt;
    }
    std::vector<THistoryBucket> buckets;
    while (query.next())
        buckets.push_back({query.value(0).toInt(), query.value(1).toLongLong(),
                           static_cast<uint32_t>(query.value(2).toLongLong()), query.value(3).toLongLong(),
                           query.value(4).toLongLong(), query.value(5).toLongLong(), query.value(6).toInt(),
                           query.value(7).toInt()});
    // Sorted here and not in SQL, where the address column would order by its lowest byte, the
    // first octet, as the smallest part. The order matches the one THistoryStore::Read gives.
    std::sort(buckets.begin(), buckets.end(), [](const THistoryBucket &a, const THistoryBucket &b) {
        return std::tuple(a.Start, a.Day, DottedKey(a.IP)) < std::tuple(b.Start, b.Day, DottedKey(b.IP));
    });
    return buckets;
}

std::optional<std::vector<THistoryBucket>> THistoryReader::Hours(int32_t fromDay, int32_t toDay,
                                                                 std::optional<uint32_t> ip, std::string &error) const
{
    return Buckets("hours", fromDay, toDay, ip, error);
}

std::optional<std::vector<THistoryBucket>>
THistoryReader::FiveMinutes(int32_t fromDay, int32_t toDay, std::optional<uint32_t> ip, std::string &error) const
{
    return Buckets("five_minutes", fromDay, toDay, ip, error);
}

std::optional<std::vector<TApplicationBytes>> THistoryReader::Applications(const char *table, int32_t fromDay,
                                                                           int32_t toDay, std::string &error) const
{
    // The table's name decides the shape of the query. For days a constant 0 stands in the place
    // of start, so the columns keep their positions and one loop below fills Start with 0, as
    // TApplicationBytes has it for a day.
    const bool hours = std::strcmp(table, "application_hours") == 0;
    QSqlQuery query(QSqlDatabase::database(FConnection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT day, %1, application, received, sent FROM %2 WHERE day BETWEEN ? AND ? "
                                 "ORDER BY day, %3application")
                      .arg(hours ? QStringLiteral("start") : QStringLiteral("0"), QLatin1String(table),
                           hours ? QStringLiteral("start, ") : QString()));
    query.bindValue(0, fromDay);
    query.bindValue(1, toDay);
    if (!query.exec()) {
        error = ErrorText(query.lastError());
        return std::nullopt;
    }
    std::vector<TApplicationBytes> rows;
    while (query.next())
        rows.push_back({query.value(2).toString().toStdString(), query.value(0).toInt(), query.value(1).toLongLong(),
                        query.value(3).toLongLong(), query.value(4).toLongLong()});
    return rows;
}

std::optional<std::vector<TApplicationBytes>> THistoryReader::ApplicationDays(int32_t fromDay, int32_t toDay,
                                                                              std::string &error) const
{
    return Applications("application_days", fromDay, toDay, error);
}

std::optional<std::vector<TApplicationBytes>> THistoryReader::ApplicationHours(int32_t fromDay, int32_t toDay,
                                                                               std::string &error) const
{
    // The name must be spelled just as Applications compares it; any other counts as a table
    // without a start column.
    return Applications("application_hours", fromDay, toDay, error);
}

} // namespace kelvora
