#pragma once
// The address information page: an address typed in, and the route traced
// to it with its output in the memo.

#include "platform/desktop/SettingsStore.h"

#include <QGroupBox>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace kelvora {

class IIcmpProbesFactory;
class IResolver;
class TPathSession;
class TPathTableModel;
class TTraceRunner;
struct TTraceSystem;

class TAddressInfoPage : public QGroupBox {
    Q_OBJECT
public:
    // The traces look up, send and time with what system holds.
    TAddressInfoPage(TTraceSystem system, QWidget *parent = nullptr);
    ~TAddressInfoPage() override;

    // The path monitor probes through these; without them "Мониторинг" stays off.
    void SetPathProbes(std::shared_ptr<IIcmpProbesFactory> probes);
    // The time-out box shows what these settings keep and keeps what is
    // chosen in it.
    void SetSettings(TSettingsLocations settings);
    // The monitor's table, for tests.
    TPathTableModel *PathModel() const { return FPathModel; }

private:
    void CreateLookup(QVBoxLayout &page);
    void CreateMemo(QVBoxLayout &page);
    void CreateMonitor(QVBoxLayout &page);
    void edAddressChange();
    void bCheckClick();
    void bMonitorClick();
    void StopMonitor();
    void ShowPath();
    void FitPathTable();

    QGroupBox *gbAddress = nullptr;
    QLineEdit *edAddress = nullptr;
    QPushButton *bCheck = nullptr;
    QPushButton *bMonitor = nullptr;
    QDoubleSpinBox *sePathTimeout = nullptr;
    QComboBox *cbPathFamily = nullptr;
    QPlainTextEdit *edMemo = nullptr;
    QLabel *lPathStatus = nullptr;
    QTableView *tvPath = nullptr;
    QLabel *lPathProblem = nullptr;
    QString FPathProblemLogged; // the reason the log has for this monitor's run
    QPushButton *bCopyPath = nullptr;
    QTimer *FPathTimer = nullptr;
    TPathTableModel *FPathModel = nullptr;
    std::optional<TSettingsLocations> FSettings;
    std::shared_ptr<IResolver> FResolver;
    std::shared_ptr<IIcmpProbesFactory> FPathProbes;
    std::unique_ptr<TPathSession> FPathSession;
    // Destroyed with the members, before the base class deletes the memo:
    // the running traces are cut off from it and stopped first.
    std::shared_ptr<TTraceRunner> FTraceRunner;
};

} // namespace kelvora
