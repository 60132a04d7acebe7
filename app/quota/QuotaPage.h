#pragma once
// The page of "Лимиты трафика": a row per rule (the use against the limit as
// a bar with a mark for the use expected by now, the cycle, the projection,
// what is left per day), the chosen rule's details under them, the buttons that add, edit and remove rules, and,
// when the rules file has a fault, its one error in place of the rules.

#include "stats/quota/QuotaRule.h"
#include "app/quota/QuotaBarDelegate.h"
#include "stats/quota/QuotaNotices.h"
#include "app/quota/QuotaRuleDialog.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeView;

namespace kelvora {

class IMessageBoxes;
class TEmptyListHint;
class TQuotaListModel;
class TQuotaWatch;

class TQuotaPage : public QWidget {
    Q_OBJECT
public:
    TQuotaPage(TQuotaWatch &watch, IMessageBoxes &boxes, QWidget *parent = nullptr);

    // What the use column's bar takes from its cell's width around the
    // figures (QuotaBarDelegate.h).
    static constexpr int BarTextPadding = TQuotaBarDelegate::BarTextPadding;
    // The bar's fill at a level (0 below the warnings, 1 warned, 2 at the
    // limit), under black figures.
    static QColor BarColor(int level);

    TQuotaListModel *Model() const { return FModel; }
    // The rule dialog while it is open, for the tests.
    TQuotaRuleDialog *OpenDialog() const { return FDialog; }
    // The uplinks' names now: shown beside the rules that count them, and,
    // when there is none, said once above the rules.
    void SetUplinks(const QStringList &uplinks);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void CreateControls();
    // The figures into the list; while the page is not on the screen they
    // are only marked stale, and brought in when it is shown: the check
    // runs every second in the tray too, and a hidden list would measure
    // its rows' texts for nobody.
    void Refresh();
    void AddClick();
    void EditClick();
    void RemoveClick();
    // Starts the chosen rule's cycle anew today, kept in the rules file.
    void ResetClick();
    const TQuotaState *StateOf(const QString &name) const;
    // Opens the dialog; the rule it gives replaces the one at row, or is
    // added with row -1.
    void OpenRuleDialog(int row);
    void SaveRules(const TQuotaRules &rules);
    int SelectedRow() const;
    void UpdateButtons();
    void UpdateDetails();
    void UpdateUnits();

    TQuotaWatch &FWatch;
    IMessageBoxes &FBoxes;
    TQuotaListModel *FModel = nullptr;
    QPointer<TQuotaRuleDialog> FDialog;
    bool FStale = false;
    QLabel *lbCaption = nullptr;
    QLabel *lbError = nullptr;
    QLabel *lbNoUplink = nullptr;
    QLabel *lbNoticesError = nullptr; // the notices file cannot be read or written
    QLabel *lbUnits = nullptr;        // which units the sizes are in
    QLabel *lbFile = nullptr;
    QTreeView *lvQuotas = nullptr;
    QLabel *lbDetails = nullptr;          // the current rule in whole sentences
    TEmptyListHint *FEmptyHint = nullptr; // over the empty list
    QPushButton *btnAdd = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnReset = nullptr;
};

} // namespace kelvora
