#pragma once
// One data cap rule, added or edited: its name, addresses, direction, limit,
// cycle and warnings. The fields are checked as the rules file is (the
// core's ValidateQuotaRules, with the other rules for a unique name): a fault
// is shown in the dialog, naming the field by its caption (never the file's
// key), whose control takes the focus; it goes once the field is mended,
// and the dialog stays open.

#include "stats/quota/QuotaRule.h"

#include <QDate>
#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace kelvora {

class TQuotaRuleDialog : public QDialog {
    Q_OBJECT
public:
    // others: the rules besides this one. rule: the rule to edit; none for a
    // new one.
    TQuotaRuleDialog(TQuotaRules others, const TQuotaRule *rule, QWidget *parent = nullptr);

    // The rule as the fields give it; valid once the dialog is accepted.
    const TQuotaRule &Rule() const { return FRule; }
    // The fault shown; empty when none.
    QString ErrorText() const;

    void accept() override;

private:
    void CreateControls();
    void ShowRule(const TQuotaRule &rule);
    void PeriodChanged();
    void LinksChanged();
    void ShowLimitBytes();
    // The rule of the fields, or the fault of a field no rule can hold (a
    // limit that is no number, an address that is none).
    TQuotaResult<TQuotaRule> RuleFromFields() const;
    // The first fault of the fields, as accept() finds it.
    std::optional<TQuotaError> FieldsError() const;
    // The fault in the dialog's words: the field by its caption.
    QString DialogText(const TQuotaError &error) const;
    QWidget *ControlOf(const QString &field) const;
    void ShowError(const TQuotaError &error);
    void FieldEdited();

    TQuotaRules FOthers;
    TQuotaRule FRule;
    QString FErrorField; // the field of the fault shown
    struct {
        QString Text;
        int UnitIndex = -1;
        std::optional<TQuotaUnit> Unit;
    } FShownLimit; // the limit as the rule came
    QDate FResetDate;
    QLineEdit *edName = nullptr;
    QComboBox *cbLinks = nullptr;
    QLineEdit *edInterfaces = nullptr;
    QLabel *lbInterfaces = nullptr;
    QLineEdit *edAddresses = nullptr;
    QComboBox *cbDirection = nullptr;
    QLineEdit *edLimit = nullptr;
    QComboBox *cbLimitUnit = nullptr;
    QLabel *lbLimitBytes = nullptr; // the limit in bytes, as it will be kept
    QComboBox *cbPeriod = nullptr;
    QSpinBox *seStart = nullptr;
    QDateEdit *deStart = nullptr;
    QSpinBox *seLength = nullptr;
    QLineEdit *edWarn = nullptr;
    QCheckBox *chWarnProjection = nullptr;
    QCheckBox *chLimitMetered = nullptr;
    QLineEdit *edLimitCommand = nullptr;
    QLabel *lbStart = nullptr;
    QLabel *lbLength = nullptr;
    QLabel *lbError = nullptr;
    QDialogButtonBox *buttons = nullptr;
};

} // namespace kelvora
