#pragma once
// "Проверить наличие обновлений": asks the update server for the latest
// build and tells the user what it answered; a new build is offered for
// download as the Debian package.

#include <QObject>
#include <QString>

class QAction;
class QWidget;

namespace kelvora {

class IMessageBoxes;
class IShell;
class TUpdateCheck;
struct TMonitorServices;
struct TUpdateReply;

class TUpdateCommand : public QObject {
    Q_OBJECT
public:
    // The answers are told in services' boxes over window, and the download
    // opens through its shell; both must outlive the command.
    TUpdateCommand(const TMonitorServices &services, QWidget &window);

    QAction *Action() const { return FCheckUpdateAction; }

private:
    void CheckUpdateClick();
    void ShowRunning(bool running);
    void UpdateCheckFinished(const TUpdateReply &reply);

    QWidget &FWindow;
    IShell &FShell;
    IMessageBoxes &FMessageBoxes;
    QString FServer; // "http://" and a host
    int FTimeoutMs = 0;
    QAction *FCheckUpdateAction = nullptr;
    TUpdateCheck *FUpdateCheck = nullptr; // created on the first check
};

} // namespace kelvora
