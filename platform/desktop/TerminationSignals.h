#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so
// that `kill`, systemd and the end of a desktop session take the same orderly
// way out as closing the window. The handler itself only writes one byte to
// a pipe that the event loop watches.

#include <QObject>

class QSocketNotifier;

namespace kelvora {

class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

signals:
    void Terminate(int signal);

private:
    void ReadPipe();
    QSocketNotifier *FNotifier = nullptr;
};

} // namespace kelvora
