#pragma once
// Qt's own checks of a model (QAbstractItemModelTester) for as long as the
// object lives: every signal the model sends is checked against what it
// then reports, and any complaint, or any other warning while the checks
// run, fails the test.

#include <QAbstractItemModelTester>
#include <QString>
#include <gtest/gtest.h>

namespace kelvora::testing {

class TWarningsFail {
protected:
    TWarningsFail() { FPrevious = qInstallMessageHandler(&TWarningsFail::Handle); }
    ~TWarningsFail() { qInstallMessageHandler(FPrevious); }

private:
    static void Handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            ADD_FAILURE() << message.toStdString();
    }
    QtMessageHandler FPrevious = nullptr;
};

// The handler goes in before the tester, which checks the model at once.
class TCheckedModel : private TWarningsFail {
public:
    explicit TCheckedModel(QAbstractItemModel *model)
        : FTester(model, QAbstractItemModelTester::FailureReportingMode::Warning)
    {}

private:
    QAbstractItemModelTester FTester;
};

} // namespace kelvora::testing
