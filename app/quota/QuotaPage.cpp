/*
 * Shows the traffic caps with their figures and lets the user add, edit, remove and restart rules.
 * Figures flow one way: the watch signals Changed, Refresh copies its states and errors into the
 * model and the labels, and the model's signals update details and buttons. Edits go the other
 * way: a handler changes a copy of the watch's rules and passes the whole list to SaveRules. While
 * the page is hidden, Refresh only marks it stale, and showEvent catches up. The list and the
 * watch's rules are matched by name, not by row.
 */
#include "app/quota/QuotaPage.h"

#include "app/widgets/EmptyListHint.h"
#include "app/widgets/ErrorReport.h"
#include "app/widgets/FocusFrame.h"
#include "app/widgets/MessageBoxes.h"
#include "app/quota/QuotaBarDelegate.h"
#include "app/lists/QuotaListModel.h"
#include "app/quota/QuotaRuleDialog.h"
#include "app/quota/QuotaWatch.h"
#include "platform/interfaces/DayNumber.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelvora {

QColor TQuotaPage::BarColor(int level)
{
    return TQuotaBarDelegate::BarColor(level);
}

TQuotaPage::TQuotaPage(TQuotaWatch &watch, IMessageBoxes &boxes, QWidget *parent)
    : QWidget(parent)
    , FWatch(watch)
    , FBoxes(boxes)
{
    setObjectName(QStringLiteral("catQuotas"));
    CreateControls();
    connect(&FWatch, &TQuotaWatch::Changed, this, &TQuotaPage::Refresh);
    // A page just made is not visible yet, so this call only marks it stale; the figures are read
    // when it is first shown.
    Refresh();
}

void TQuotaPage::CreateControls()
{
    setAccessibleName(QStringLiteral("Лимиты трафика"));
    setAccessibleDescription(QStringLiteral("Правила лимитов трафика: использование, цикл, прогноз и остаток в день"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The page says what it is, as the tree's entry does: the list alone is
    // a table of figures with no name.
    lbCaption = new QLabel(QStringLiteral("Лимиты трафика"), this);
    lbCaption->setObjectName(QStringLiteral("lbQuotaCaption"));
    lbCaption->setAccessibleName(QStringLiteral("Лимиты трафика"));
    lbCaption->setAccessibleDescription(QStringLiteral("Сколько трафика израсходовано за цикл каждого правила"));
    QFont captionFont = lbCaption->font();
    captionFont.setBold(true);
    captionFont.setPointSizeF(captionFont.pointSizeF() * 1.25);
    lbCaption->setFont(captionFont);
    layout->addWidget(lbCaption);

    lbError = new QLabel(this);
    lbError->setObjectName(QStringLiteral("lbQuotaError"));
    lbError->setAccessibleName(QStringLiteral("Ошибка в файле правил"));
    lbError->setAccessibleDescription(QStringLiteral("Правила не используются, пока файл не исправлен"));
    // Plain text, so that anything in the message that looks like markup is shown as it stands;
    // left to itself, a label guesses the format.
    lbError->setTextFormat(Qt::PlainText);
    lbError->setWordWrap(true);
    lbError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbError->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(lbError);

    lbNoUplink = new QLabel(QStringLiteral("Ни одно подключение не ведёт в интернет: маршрута по умолчанию нет. "
                                           "Правила, считающие выход в интернет, сейчас ничего не считают."),
                            this);
    lbNoUplink->setObjectName(QStringLiteral("lbNoUplink"));
    lbNoUplink->setAccessibleName(QStringLiteral("Нет выхода в интернет"));
    lbNoUplink->setAccessibleDescription(QStringLiteral("Все подключения сейчас местные"));
    lbNoUplink->setTextFormat(Qt::PlainText);
    lbNoUplink->setWordWrap(true);
    lbNoUplink->hide();
    layout->addWidget(lbNoUplink);
    lbNoticesError = new QLabel(this);
    lbNoticesError->setObjectName(QStringLiteral("lbQuotaNoticesError"));
    lbNoticesError->setAccessibleName(QStringLiteral("Ошибка файла уведомлений"));
    lbNoticesError->setAccessibleDescription(
        QStringLiteral("Показанные уведомления не запоминаются и могут прийти снова"));
    lbNoticesError->setTextFormat(Qt::PlainText);
    lbNoticesError->setWordWrap(true);
    lbNoticesError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbNoticesError->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(lbNoticesError);

    FModel = new TQuotaListModel(this);
    lvQuotas = new QTreeView(this);
    lvQuotas->setObjectName(QStringLiteral("lvQuotas"));
    lvQuotas->setAccessibleName(QStringLiteral("Лимиты трафика"));
    lvQuotas->setAccessibleDescription(QStringLiteral("Одна строка на правило"));
    // Set before the header and the selection model are touched below: the model gives the header
    // its sections, and setting it gives the view a new selection model, so connections made
    // earlier would be to the old one.
    lvQuotas->setModel(FModel);
    lvQuotas->setRootIsDecorated(false);
    // Each row is two lines in the same font, so the view may measure one row and use its height
    // for the rest.
    lvQuotas->setUniformRowHeights(true);
    lvQuotas->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not own its delegate; making the view its parent is what frees it.
    lvQuotas->setItemDelegateForColumn(TQuotaListModel::ColumnUsed, new TQuotaBarDelegate(lvQuotas));
    // The figures take what they need; the name and cycle the rest, a long
    // name cut at its end (the details under the list say it whole).
    lvQuotas->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Comes after the call for all sections, which would otherwise overwrite this column's mode.
    lvQuotas->header()->setSectionResizeMode(TQuotaListModel::ColumnName, QHeaderView::Stretch);
    // Stretching the last section would widen the projection column beyond its contents and take
    // that room from the name.
    lvQuotas->header()->setStretchLastSection(false);
    ShowFocusFrame(lvQuotas);
    // The text is empty for now: Refresh chooses it by the state of the rules file and the folder.
    FEmptyHint = new TEmptyListHint(lvQuotas, QString());
    FEmptyHint->setAccessibleName(QStringLiteral("Правил нет"));
    connect(lvQuotas, &QTreeView::doubleClicked, this, [this] { EditClick(); });
    layout->addWidget(lvQuotas, 1);

    lbDetails = new QLabel(this);
    lbDetails->setObjectName(QStringLiteral("lbQuotaDetails"));
    lbDetails->setAccessibleName(QStringLiteral("Подробно о правиле"));
    lbDetails->setAccessibleDescription(QStringLiteral("Что считает выбранное правило и все его цифры"));
    lbDetails->setTextFormat(Qt::PlainText);
    lbDetails->setWordWrap(true);
    lbDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbDetails);

    lbUnits = new QLabel(this);
    lbUnits->setObjectName(QStringLiteral("lbQuotaUnits"));
    lbUnits->setAccessibleName(QStringLiteral("Единицы размеров"));
    lbUnits->setAccessibleDescription(QStringLiteral("Десятичные или двоичные единицы, в которых показаны размеры"));
    lbUnits->setTextFormat(Qt::PlainText);
    lbUnits->setWordWrap(true);
    layout->addWidget(lbUnits);

    lbFile = new QLabel(this);
    lbFile->setObjectName(QStringLiteral("lbQuotaFile"));
    lbFile->setAccessibleName(QStringLiteral("Файл правил"));
    lbFile->setAccessibleDescription(QStringLiteral("Где хранятся правила лимитов"));
    lbFile->setTextFormat(Qt::PlainText);
    lbFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbFile);

    auto *buttons = new QHBoxLayout;
    // Makes a button and adds it to the row at once, so the order of the calls below is the order
    // on the screen. The object name, unlike the texts, is not shown to the user.
    const auto button = [&](const char *name, const QString &text, const QString &accessible,
                            const QString &description) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(accessible);
        b->setAccessibleDescription(description);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button("btnQuotaAdd", QStringLiteral("&Добавить…"), QStringLiteral("Добавить правило"),
                    QStringLiteral("Новое правило лимита трафика"));
    btnEdit = button("btnQuotaEdit", QStringLiteral("&Изменить…"), QStringLiteral("Изменить правило"),
                     QStringLiteral("Изменить выбранное правило"));
    btnRemove = button("btnQuotaRemove", QStringLiteral("&Удалить"), QStringLiteral("Удалить правило"),
                       QStringLiteral("Удалить выбранное правило"));
    btnReset = button(
        "btnQuotaReset", QStringLiteral("Начать цикл &заново сегодня"), QStringLiteral("Начать цикл заново сегодня"),
        QStringLiteral("Цикл выбранного правила начнётся сегодня, использованное начнёт считаться с нуля"));
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(btnReset, &QPushButton::clicked, this, &TQuotaPage::ResetClick);
    connect(btnAdd, &QPushButton::clicked, this, &TQuotaPage::AddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TQuotaPage::EditClick);
    connect(btnRemove, &QPushButton::clicked, this, &TQuotaPage::RemoveClick);
    // Edit and remove act on the chosen rule: without one they are greyed
    // out rather than doing nothing when pressed.
    connect(lvQuotas->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TQuotaPage::UpdateButtons);
    // A reset clears the selection without sending selectionChanged, so without this the buttons
    // would stay enabled for a rule that is no longer chosen.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TQuotaPage::UpdateButtons);
    // The details follow the current row: the chosen rule, or the first
    // until one is chosen (current, not selected: the buttons stay greyed).
    connect(lvQuotas->selectionModel(), &QItemSelectionModel::currentChanged, this, &TQuotaPage::UpdateDetails);
    // A reset loses the current row too, again without a signal. The selection model connected its
    // own clearing earlier, in setModel, so it runs first and the row set here stays. The direct
    // call to UpdateDetails is for an empty list, where no row becomes current and the old details
    // still have to go.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (FModel->rowCount() > 0)
            lvQuotas->selectionModel()->setCurrentIndex(FModel->index(0, 0), QItemSelectionModel::NoUpdate);
        UpdateDetails();
    });
    // Figures changed in place leave the current row where it is, so currentChanged does not come
    // and the details would keep the old numbers.
    connect(FModel, &QAbstractItemModel::dataChanged, this, &TQuotaPage::UpdateDetails);
    // No signal has come yet, so the first state is set by hand: no rule is chosen, and the
    // details are empty and hidden.
    UpdateButtons();
    UpdateDetails();
}

// Depends on the watch's error and folder and on the chosen rule's cycle as well as on the
// selection, so Refresh calls it too, besides the selection and reset signals.
void TQuotaPage::UpdateButtons()
{
    // A file with a fault is never rewritten: nothing can be edited until it
    // is mended by hand.
    const bool editable = FWatch.Error().isEmpty() && FWatch.HasFolder();
    const bool chosen = SelectedRow() >= 0;
    btnAdd->setEnabled(editable);
    btnEdit->setEnabled(editable && chosen);
    btnRemove->setEnabled(editable && chosen);
    // A daily cycle starts today anyway, and one started today already has
    // nothing to start again.
    const TQuotaState *state = chosen ? StateOf(FModel->RuleName(SelectedRow())) : nullptr;
    // For example, a cycle longer than a day whose first day is number 20000 can be started again
    // when today is 20010, but not when its first day is 20010 as well. A rule without figures has
    // no state, and its button stays greyed.
    btnReset->setEnabled(editable && state && state->Rule.Period != TQuotaPeriod::Day
                         && state->Usage.Cycle.FirstDay != state->Usage.Today);
}

// Reads the view's current row, which may be there with nothing selected. Without one the label is
// hidden as well as emptied, so that it takes no room in the layout.
void TQuotaPage::UpdateDetails()
{
    const QModelIndex current = lvQuotas->currentIndex();
    lbDetails->setText(current.isValid() ? FModel->Details(current.row()) : QString());
    lbDetails->setVisible(current.isValid());
}

void TQuotaPage::showEvent(QShowEvent *event)
{
    // Qt marks a widget visible before it sends the show event, so Refresh does not turn back at
    // its own visibility check when called from here.
    if (FStale)
        Refresh();
    QWidget::showEvent(event);
}

// Brings the whole page up to the watch's present state. isVisible is false also while a parent is
// hidden, so a page on a tab or in a window that is not shown does no work at each Changed;
// however many it misses, one Refresh makes up for them.
void TQuotaPage::Refresh()
{
    if (!isVisible()) {
        FStale = true;
        return;
    }
    FStale = false;
    const QString &error = FWatch.Error();
    lbError->setText(error);
    lbError->setVisible(!error.isEmpty());
    const QString &noticesError = FWatch.NoticesError();
    lbNoticesError->setText(
        noticesError.isEmpty()
            ? QString()
            : QStringLiteral("Уведомления о лимитах могут прийти снова после перезапуска: %1").arg(noticesError));
    lbNoticesError->setVisible(!noticesError.isEmpty());
    lbFile->setText(FWatch.HasFolder() ? QStringLiteral("Файл правил: %1").arg(FWatch.RulesFile())
                                       : QStringLiteral("Папка настроек не задана: правила не сохраняются"));
    // The fault is tested before the folder, so the call to press the add button appears only when
    // neither stands in the way, which is just when UpdateButtons enables that button.
    FEmptyHint->setText(!error.isEmpty() ? QStringLiteral("Правила не используются, пока файл правил не исправлен")
                            : FWatch.HasFolder()
                            ? QStringLiteral("Лимитов пока нет. Нажмите «Добавить…», чтобы задать лимит трафика "
                                             "на день, неделю, месяц или свой период")
                            : QStringLiteral("Лимитов нет: папка настроек не задана"));
    FModel->SetStates(FWatch.States());
    UpdateUnits();
    // Needed after SetStates even when rows changed in place: that sends neither a reset nor a
    // selection change, yet a cycle's first day or today may have moved and the restart button
    // depends on both. It also has to come after, because the chosen rule's name is read from the
    // model.
    UpdateButtons();
}

void TQuotaPage::UpdateUnits()
{
    // Each rule's sizes are in the system of its limit's unit: the page
    // says which, so that 46.57 Gb is not read as a carrier's 46.57 GB.
    bool decimal = false, binary = false;
    for (const TQuotaRule &rule : FWatch.Rules()) {
        // A rule whose limit has no unit counts as binary.
        const bool d = rule.LimitUnit && IsDecimalUnit(*rule.LimitUnit);
        decimal = decimal || d;
        binary = binary || !d;
    }
    // One rule in GB and another in Gb set both flags and bring the text that explains both
    // systems.
    lbUnits->setText(decimal && binary
                         ? QStringLiteral("Размеры каждого правила — в единицах его лимита: десятичных "
                                          "(1 GB = 1000 MB = 10⁹ байт) или двоичных (1 Gb = 1024 Mb = 2³⁰ байт)")
                         : decimal ? QStringLiteral("Размеры в десятичных единицах: 1 GB = 1000 MB = 10⁹ байт")
                                   : QStringLiteral("Размеры в двоичных единицах: 1 Gb = 1024 Mb = 2³⁰ байт"));
    // With no rules neither flag is set, and there are no sizes to explain.
    lbUnits->setVisible(decimal || binary);
}

// Does not go through Refresh, so it takes effect on a hidden page too. The warning needs both no
// uplinks and a rule that counts them. Addresses and named links go before a rule's Links, as in
// TQuotaLimitActions::RuleLinks, so a rule with either of them does not call for it.
void TQuotaPage::SetUplinks(const QStringList &uplinks)
{
    FModel->SetUplinks(uplinks);
    bool countsUplinks = false;
    for (const TQuotaRule &rule : FWatch.Rules())
        countsUplinks =
            countsUplinks || (rule.Addresses.empty() && rule.Interfaces.empty() && rule.Links == TQuotaLinks::Uplinks);
    lbNoUplink->setVisible(uplinks.isEmpty() && countsUplinks);
}

// The chosen rule's row, or -1 when none is chosen. The row made current after a reset is not
// selected and so does not count: it fills the details but enables no button.
int TQuotaPage::SelectedRow() const
{
    const QModelIndexList chosen = lvQuotas->selectionModel()->selectedRows();
    return chosen.isEmpty() ? -1 : chosen.first().row();
}

void TQuotaPage::AddClick()
{
    // -1 stands for no row, which opens the dialog for a new rule.
    OpenRuleDialog(-1);
}

void TQuotaPage::EditClick()
{
    // A double click on the list comes here without passing through the button, so its state is
    // checked by hand; otherwise a rule could be edited while the file has a fault or no folder is
    // set.
    if (!btnEdit->isEnabled())
        return;
    const int row = SelectedRow();
    if (row >= 0)
        OpenRuleDialog(row);
}

void TQuotaPage::OpenRuleDialog(int row)
{
    // The dialog is opened without waiting for its end, so this may be called again while one is
    // still open; the second call is dropped.
    if (FDialog)
        return;
    // The row's rule, found by name: the list and the rules may differ for
    // the moment between an edit and the next figures.
    TQuotaRules others = FWatch.Rules();
    std::optional<TQuotaRule> edited;
    int at = -1;
    if (row >= 0) {
        const QString name = FModel->RuleName(row);
        // With rules A, B and C and the row of C, at becomes 2 and others is left with A and B. If
        // the watch no longer has a rule of that name, at stays -1 and no dialog opens.
        for (size_t i = 0; i < others.size(); ++i)
            if (others[i].Name == name)
                at = static_cast<int>(i);
        if (at < 0)
            return;
        edited = others[size_t(at)];
        others.erase(others.begin() + at);
    }
    // The edited rule is passed by pointer, null for a new rule. It points to a local variable, so
    // it holds only until this method returns, while the dialog stays open longer.
    FDialog = new TQuotaRuleDialog(others, edited ? &*edited : nullptr, this);
    // The dialog frees itself once closed. Qt leaves the deletion to the event loop, so the
    // handler of accepted can still read the rule from it.
    FDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(FDialog, &QDialog::accepted, this, [this, at] {
        TQuotaRules rules = FWatch.Rules();
        if (at >= 0 && size_t(at) < rules.size())
            rules[size_t(at)] = FDialog->Rule();
        else
            rules.push_back(FDialog->Rule());
        SaveRules(rules);
    });
    // Not modal to the run: the accounting goes on while the dialog is open.
    FDialog->open();
}

void TQuotaPage::RemoveClick()
{
    if (!btnRemove->isEnabled())
        return;
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString name = FModel->RuleName(row);
    if (FBoxes.Show(this, QMessageBox::Question, QStringLiteral("Kelvora"),
                    QStringLiteral("Удалить правило «%1»?").arg(name), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The rules are taken after the answer, so what is saved starts from the list the watch holds
    // at that moment. Erasing by name does not rely on the row, which may have moved while the
    // question stood, and changes nothing if the rule has gone.
    TQuotaRules rules = FWatch.Rules();
    std::erase_if(rules, [&](const TQuotaRule &rule) { return rule.Name == name; });
    SaveRules(rules);
}

// Looks the figures up by name, and gives null when there are none for it. The pointer leads into
// the watch's states, so it is for use at once and not for keeping.
const TQuotaState *TQuotaPage::StateOf(const QString &name) const
{
    for (const TQuotaState &state : FWatch.States())
        if (state.Rule.Name == name)
            return &state;
    return nullptr;
}

void TQuotaPage::ResetClick()
{
    if (!btnReset->isEnabled())
        return;
    const QString name = FModel->RuleName(SelectedRow());
    // Read only before the question is asked. What is needed after the answer, the name and the
    // date, is copied out first, so the states may be replaced meanwhile.
    const TQuotaState *state = StateOf(name);
    if (!state)
        return;
    // Today as the last check counted it: the day the new cycle's sum starts.
    const QDate today = DateOfDayNumber(state->Usage.Today);
    if (FBoxes.Show(this, QMessageBox::Question, QStringLiteral("Kelvora"),
                    QStringLiteral("Начать цикл правила «") + name
                        + QStringLiteral("» заново сегодня? Использованное до сегодняшнего дня в новый цикл не войдёт; "
                                         "следующие циклы пойдут как прежде."),
                    QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    TQuotaRules rules = FWatch.Rules();
    // Only the reset date changes: the limit, the period and the rule's other settings stay, and
    // no recorded traffic is touched here.
    for (TQuotaRule &rule : rules)
        if (rule.Name == name)
            rule.ResetDate = today;
    SaveRules(rules);
}

// The one way out for changes from the dialog, the removal and the restart. It takes the full list
// of rules, not just the changed one. The list on the page is not altered here: it follows at the
// watch's next Changed. When saving fails the user is told why, and the page keeps no copy of the
// rules that were refused.
void TQuotaPage::SaveRules(const TQuotaRules &rules)
{
    const auto saved = FWatch.Save(rules);
    if (!saved)
        TellError(FBoxes, this, QMessageBox::Critical, QStringLiteral("Kelvora"),
                  QStringLiteral("Не удалось сохранить правила:\n%1").arg(saved.Error().Text()));
}

} // namespace kelvora
