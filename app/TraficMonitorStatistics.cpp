// Loading, accounting and saving the statistics.

#include "TraficMonitor.h"

#include "AtomicFile.h"
#include "BootIdentity.h"
#include "CountedInterfaces.h"
#include "DatabaseLocation.h"
#include "MessageBoxes.h"
#include "TraficAccounting.h"
#include "TraficStatisticManager.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace kelvora {

namespace {

// Saving this often bounds what a kill or a lost display connection costs.
constexpr int SaveIntervalMs = 5 * 60 * 1000;

QString FromLocal(const std::string &text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

struct TTraficMonitor::TStatisticsRun {
    TStatisticsRun(TTraficStatisticManager &manager, const IClock &clock) : Accounting(manager, clock) {}

    TTraficAccounting Accounting;
    std::string DatabaseFileName; // empty: the run keeps its statistics in memory only
    std::string CountedFileName;
    std::string Boot;
    // A database that exists but could not be read is not overwritten.
    bool SaveBlocked = false;
    bool SavingOnTimer = false;
    bool FailureShown = false; // until a save succeeds again
};

void TTraficMonitor::LoadStatistics()
{
    FStatisticsRun = std::make_shared<TStatisticsRun>(*FStatisticManager, *FServices.Clock);
    TStatisticsRun &run = *FStatisticsRun;
    if (!FServices.DatabaseFileName.isEmpty()) {
        run.DatabaseFileName = QFile::encodeName(FServices.DatabaseFileName).toStdString();
    } else if (!FServices.ExecutablePath.isEmpty()) {
        run.DatabaseFileName = DatabaseLocation(QFile::encodeName(FServices.ExecutablePath).toStdString(),
                                                qEnvironmentVariable("XDG_DATA_HOME").toStdString(),
                                                QFile::encodeName(QDir::homePath()).toStdString());
    }
    if (run.DatabaseFileName.empty())
        return;
    run.CountedFileName = CountedInterfacesFileNameOf(run.DatabaseFileName);
    run.Boot = FServices.BootIdentity.isEmpty() ? CurrentBootIdentity() : FServices.BootIdentity.toStdString();
    run.Accounting.SetCountedByEarlierRun(LoadCountedInterfaces(run.CountedFileName, run.Boot));

    // A save cut off by a kill leaves its unfinished file behind.
    RemoveAbandonedTemporaries(run.DatabaseFileName);
    const TLoadResult loaded = FStatisticManager->LoadFromFile(run.DatabaseFileName);
    QString message;
    if (loaded.Status == TLoadStatus::Damaged) {
        message = loaded.DamagedCopy.empty()
            ? QStringLiteral("Файл статистики повреждён, и сохранить его копию не удалось:\n%1\n"
                             "Прочитанные записи загружены.").arg(FromLocal(loaded.Error))
            : QStringLiteral("Файл статистики повреждён. Прочитанные записи загружены, "
                             "а копия повреждённого файла сохранена:\n%1").arg(FromLocal(loaded.DamagedCopy));
    } else if (loaded.Status == TLoadStatus::Unreadable) {
        run.SaveBlocked = true;
        message = QStringLiteral("Не могу прочитать файл статистики:\n%1\n"
                                 "Статистика этого сеанса в него записана не будет.").arg(FromLocal(loaded.Error));
    }
    if (!message.isEmpty()) {
        qWarning("Kelvora: %s", qUtf8Printable(message));
        // Told once, when the message loop runs and the window is there.
        QTimer::singleShot(0, this, [this, message] {
            if (FServices.MessageBoxes)
                FServices.MessageBoxes->Show(this, QMessageBox::Warning, QStringLiteral("Kelvora"), message,
                                             QMessageBox::Ok);
        });
    }

    FSaveTimer = new QTimer(this);
    FSaveTimer->setObjectName(QStringLiteral("SaveTimer"));
    FSaveTimer->setInterval(SaveIntervalMs);
    connect(FSaveTimer, &QTimer::timeout, this, [this] {
        FStatisticsRun->SavingOnTimer = true;
        SaveStatistics();
        FStatisticsRun->SavingOnTimer = false;
    });
    FSaveTimer->start();
}

void TTraficMonitor::SaveStatistics()
{
    if (!FStatisticsRun || FStatisticsRun->DatabaseFileName.empty() || FStatisticsRun->SaveBlocked)
        return;
    TStatisticsRun &run = *FStatisticsRun;
    std::string error;
    if (!FStatisticManager->SaveToFile(run.DatabaseFileName, error)) {
        const QString message = QStringLiteral("Не удалось сохранить статистику:\n%1").arg(FromLocal(error));
        qWarning("Kelvora: %s", qUtf8Printable(message));
        if (run.SavingOnTimer && !run.FailureShown && isVisible() && FServices.MessageBoxes) {
            run.FailureShown = true;
            FServices.MessageBoxes->Show(this, QMessageBox::Critical, QStringLiteral("Kelvora"), message,
                                         QMessageBox::Ok);
        }
        return;
    }
    run.FailureShown = false;
    // Written only after the database, so that it never claims counts the
    // database does not hold.
    if (!SaveCountedInterfaces(run.CountedFileName, {run.Boot, run.Accounting.CountedInterfaces()}, error))
        qWarning("Kelvora: %s", error.c_str());
}

void TTraficMonitor::UpdateStatistic(const TLanMonConnectionInfo &info)
{
    if (FStatisticsRun)
        FStatisticsRun->Accounting.UpdateStatistic(info);
}

} // namespace kelvora
