#include "app/widgets/DismissableHint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace kelvora {

TDismissableHint::TDismissableHint(const QString &objectName, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    setAccessibleName(QStringLiteral("Подсказка"));
    // The colours of a tooltip: apart from the pages on light and dark
    // themes alike, and not those of an error.
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 4, 4);
    FText = new QLabel(this);
    FText->setObjectName(objectName + QStringLiteral("Text"));
    FText->setAccessibleDescription(QStringLiteral("Подсказка"));
    FText->setWordWrap(true);
    FText->setTextFormat(Qt::PlainText);
    FText->setForegroundRole(QPalette::ToolTipText);
    row->addWidget(FText, 1);
    FClose = new QToolButton(this);
    FClose->setObjectName(objectName + QStringLiteral("Close"));
    FClose->setAutoRaise(true);
    FClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    FClose->setToolTip(QStringLiteral("Скрыть подсказку"));
    FClose->setAccessibleName(QStringLiteral("Скрыть подсказку"));
    FClose->setAccessibleDescription(QStringLiteral("Подсказка больше не появится до следующего запуска"));
    row->addWidget(FClose, 0, Qt::AlignTop);
    connect(FClose, &QToolButton::clicked, this, [this] {
        FDismissed = true;
        hide();
        emit DismissedByUser();
    });
    hide();
}

void TDismissableHint::Show(const QString &text)
{
    if (FDismissed)
        return;
    FText->setText(text);
    show();
}

void TDismissableHint::Withdraw()
{
    hide();
}

} // namespace kelvora
