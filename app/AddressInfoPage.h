#pragma once
// The address information page: an address typed in, and the route traced
// to it with its output in the memo.

#include <QGroupBox>

#include <memory>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kelvora {

class TTraceRunner;
struct TTraceSystem;

class TAddressInfoPage : public QGroupBox {
    Q_OBJECT
public:
    // The traces look up, send and time with what system holds.
    TAddressInfoPage(TTraceSystem system, QWidget *parent = nullptr);
    ~TAddressInfoPage() override;

private:
    void edAddressChange();
    void bCheckClick();

    QGroupBox *gbAddress = nullptr;
    QLineEdit *edAddress = nullptr;
    QPushButton *bCheck = nullptr;
    QPlainTextEdit *edMemo = nullptr;
    // Destroyed with the members, before the base class deletes the memo:
    // the running traces are cut off from it and stopped first.
    std::shared_ptr<TTraceRunner> FTraceRunner;
};

} // namespace kelvora
