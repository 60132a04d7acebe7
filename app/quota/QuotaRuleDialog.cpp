/*
 * Lets a person fill in one traffic limit rule and hands it over only once it passes the check
 * together with the other rules. CreateControls builds the form, ShowRule puts a rule into it and
 * RuleFromFields reads it back, so a change to one of the last two usually needs its mirror in the
 * other. On ОК, accept asks FieldsError: a fault goes to ShowError, otherwise the rule lands in
 * FRule and the dialog closes. While a fault is on show, FieldEdited repeats the check as fields
 * change. FShownLimit and FResetDate carry from ShowRule to RuleFromFields what the controls alone
 * cannot tell.
 */
#include "app/quota/QuotaRuleDialog.h"

#include "lanmon/DisplayText.h"
#include "lanmon/TypedText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace kelvora {

namespace {

// Decimal units first, as carriers sell them, then the binary ones of the
// program's own size texts.
const TQuotaUnit kUnits[] = {TQuotaUnit::Byte, TQuotaUnit::KB,  TQuotaUnit::MB,  TQuotaUnit::GB, TQuotaUnit::TB,
                             TQuotaUnit::KiB,  TQuotaUnit::MiB, TQuotaUnit::GiB, TQuotaUnit::TiB};
// Largest first, because ShowRule stops at the first unit that fits. Bytes are left out: they are
// what it falls back to.
const TQuotaUnit kBinaryUnits[] = {TQuotaUnit::TiB, TQuotaUnit::GiB, TQuotaUnit::MiB, TQuotaUnit::KiB};

// "1 GB = 1 000 000 000 байт", the digits in groups of three.
QString UnitMeaning(TQuotaUnit unit)
{
    // Separators go in from the right, so an insertion never shifts the places still to come:
    // 1000000000 has ten digits and is cut at 7, 4 and 1. With three digits or fewer the loop does
    // not run, which relies on the index being signed.
    QString digits = QString::number(QuotaUnitBytes(unit));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(0x00A0));
    return QStringLiteral("1 %1 = %2 байт").arg(QuotaUnitName(unit), digits);
}

// A combo box's index is the index into these tables, so each value and its caption must keep the
// same place in both arrays.
const TQuotaPeriod kPeriods[] = {TQuotaPeriod::Day, TQuotaPeriod::Week, TQuotaPeriod::Month, TQuotaPeriod::Days};
const char *const kPeriodCaptions[] = {"День", "Неделя", "Месяц", "Период в днях"};
const TQuotaDirection kDirections[] = {TQuotaDirection::Total, TQuotaDirection::Received, TQuotaDirection::Sent};
const char *const kDirectionCaptions[] = {"Получено и отправлено", "Получено", "Отправлено"};

// Any run of commas, semicolons and white space is one separator and empty parts are dropped, so
// "80, ;90," gives 80 and 90, and a blank field gives an empty list.
QStringList Items(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
}

} // namespace

// A null rule means a new one with preset values. FieldsError appends the rule in the fields to
// others before checking, so others must leave out the rule being edited, or it would be checked
// beside its own old copy.
TQuotaRuleDialog::TQuotaRuleDialog(TQuotaRules others, const TQuotaRule *rule, QWidget *parent)
    : QDialog(parent)
    , FOthers(std::move(others))
{
    setObjectName(QStringLiteral("QuotaRuleDialog"));
    CreateControls();
    TQuotaRule shown;
    if (rule) {
        shown = *rule;
    } else {
        // A carrier's "50 GB" is decimal.
        shown.LimitBytes = 50LL * 1000 * 1000 * 1000;
        // Has to agree with the bytes above: ShowRule divides one by the other and shows "50"
        // beside GB.
        shown.LimitUnit = TQuotaUnit::GB;
        shown.WarnProjection = true;
        // The date and the length count only for a cycle given in days; RuleFromFields does not
        // read them for the other periods.
        shown.StartDate = QDate::currentDate();
        shown.LengthDays = 30;
    }
    // Needs the finished controls, and fills them before anyone can see or accept the dialog.
    ShowRule(shown);
    setWindowTitle(rule ? QStringLiteral("Изменить лимит трафика") : QStringLiteral("Новый лимит трафика"));
    setAccessibleName(windowTitle());
}

// Builds the rows from top to bottom and connects the signals last. Labels that must come and go
// with their controls are kept in members; the others belong to the form alone.
void TQuotaRuleDialog::CreateControls()
{
    setAccessibleDescription(
        QStringLiteral("Название, что считать, адреса, направление, лимит, цикл и предупреждения правила"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    // A label of the form: its control's buddy, read out with a description.
    const auto row = [&](const QString &text, QWidget *control, QLayout *layout, const QString &description) {
        auto *label = new QLabel(text, this);
        label->setBuddy(control);
        label->setAccessibleDescription(description);
        // With a layout the row holds several controls, while the label's shortcut still leads to
        // the one named as its buddy.
        if (layout)
            form->addRow(label, layout);
        else
            form->addRow(label, control);
        return label;
    };
    const auto named = [](QWidget *w, const char *objectName, const QString &accessible, const QString &description) {
        w->setObjectName(QLatin1String(objectName));
        // DialogText quotes this name in its messages, so it is seen on the screen too, not only
        // read out.
        w->setAccessibleName(accessible);
        w->setAccessibleDescription(description);
        return w;
    };

    edName = new QLineEdit(this);
    named(edName, "edName", QStringLiteral("Название"), QStringLiteral("Название правила, не повторяется"));
    row(QStringLiteral("&Название:"), edName, nullptr, edName->accessibleDescription());

    cbLinks = new QComboBox(this);
    named(cbLinks, "cbLinks", QStringLiteral("Что считать"),
          QStringLiteral("Выход в интернет, все подключения или названные интерфейсы"));
    // The order is fixed: LinksChanged, ShowRule and RuleFromFields know these choices by the
    // numbers 0, 1 and 2.
    cbLinks->addItem(QStringLiteral("Выход в интернет: без loopback, туннелей и контейнеров"));
    cbLinks->addItem(QStringLiteral("Все подключения, как в списке"));
    cbLinks->addItem(QStringLiteral("Названные интерфейсы"));
    row(QStringLiteral("&Считать:"), cbLinks, nullptr, cbLinks->accessibleDescription());

    edInterfaces = new QLineEdit(this);
    named(edInterfaces, "edInterfaces", QStringLiteral("Интерфейсы"),
          QStringLiteral("Имена интерфейсов через запятую, например wlan0; их адреса могут меняться"));
    edInterfaces->setPlaceholderText(QStringLiteral("wlan0, wwan0"));
    lbInterfaces = row(QStringLiteral("&Интерфейсы:"), edInterfaces, nullptr, edInterfaces->accessibleDescription());

    edAddresses = new QLineEdit(this);
    named(edAddresses, "edAddresses", QStringLiteral("Адреса"),
          QStringLiteral("Адреса IPv4 через запятую; пусто: как выбрано в поле «Считать»"));
    edAddresses->setPlaceholderText(QStringLiteral("как выбрано выше"));
    row(QStringLiteral("&Адреса:"), edAddresses, nullptr, edAddresses->accessibleDescription());

    cbDirection = new QComboBox(this);
    named(cbDirection, "cbDirection", QStringLiteral("Направление"), QStringLiteral("Какой трафик считается"));
    for (const char *caption : kDirectionCaptions)
        cbDirection->addItem(QString::fromUtf8(caption));
    row(QStringLiteral("Нап&равление:"), cbDirection, nullptr, cbDirection->accessibleDescription());

    auto *limitRow = new QHBoxLayout;
    edLimit = new QLineEdit(this);
    named(edLimit, "edLimit", QStringLiteral("Лимит"), QStringLiteral("Лимит за цикл, число"));
    cbLimitUnit = new QComboBox(this);
    named(cbLimitUnit, "cbLimitUnit", QStringLiteral("Единица лимита"),
          QStringLiteral("Байты; десятичные kB, MB, GB, TB, как их считают операторы; двоичные KiB, MiB, GiB, TiB"));
    // Filled in the order of kUnits, which is how an index is turned back into a unit.
    for (const TQuotaUnit unit : kUnits) {
        cbLimitUnit->addItem(QuotaUnitName(unit));
        cbLimitUnit->setItemData(cbLimitUnit->count() - 1, UnitMeaning(unit), Qt::ToolTipRole);
    }
    lbLimitBytes = new QLabel(this);
    named(lbLimitBytes, "lbLimitBytes", QStringLiteral("Лимит в байтах"), QStringLiteral("Сколько байт сохранится"));
    lbLimitBytes->setTextFormat(Qt::PlainText);
    limitRow->addWidget(edLimit, 1);
    limitRow->addWidget(cbLimitUnit);
    limitRow->addWidget(lbLimitBytes);
    row(QStringLiteral("&Лимит:"), edLimit, limitRow, edLimit->accessibleDescription());

    cbPeriod = new QComboBox(this);
    named(cbPeriod, "cbPeriod", QStringLiteral("Цикл"), QStringLiteral("День, неделя, месяц или период в днях"));
    for (const char *caption : kPeriodCaptions)
        cbPeriod->addItem(QString::fromUtf8(caption));
    row(QStringLiteral("&Цикл:"), cbPeriod, nullptr, cbPeriod->accessibleDescription());

    // Both ways to give the start share one row, and PeriodChanged leaves at most one of them
    // visible.
    auto *startRow = new QHBoxLayout;
    seStart = new QSpinBox(this);
    named(seStart, "seStart", QStringLiteral("Начало цикла"),
          QStringLiteral("День недели от 1 до 7 или день месяца от 1 до 31"));
    // Wider than any period allows: the rules' own check says what is wrong.
    seStart->setRange(0, 99);
    deStart = new QDateEdit(this);
    named(deStart, "deStart", QStringLiteral("Первый день цикла"),
          QStringLiteral("Дата, с которой отсчитываются циклы"));
    deStart->setDisplayFormat(QStringLiteral("yyyy.MM.dd"));
    deStart->setCalendarPopup(true);
    startRow->addWidget(seStart);
    startRow->addWidget(deStart);
    lbStart = row(QStringLiteral("&Начало:"), seStart, startRow, QStringLiteral("С какого дня начинается цикл"));

    seLength = new QSpinBox(this);
    named(seLength, "seLength", QStringLiteral("Длина цикла в днях"), QStringLiteral("Сколько дней в одном цикле"));
    // Reaches one step past each end of the lengths from 1 to the maximum, so that a wrong length
    // gets to the rules' check instead of being clamped silently by the spin box.
    seLength->setRange(0, TQuotaRule::MaxLengthDays + 1);
    lbLength = row(QStringLiteral("&Дней в цикле:"), seLength, nullptr, seLength->accessibleDescription());

    edWarn = new QLineEdit(this);
    named(edWarn, "edWarn", QStringLiteral("Предупреждения, проценты"),
          QStringLiteral("Проценты лимита через запятую, от 1 до 99"));
    row(QStringLiteral("&Предупреждать при, %:"), edWarn, nullptr, edWarn->accessibleDescription());

    chWarnProjection = new QCheckBox(QStringLiteral("Предупредить, когда прогноз к концу цикла выше лимита"), this);
    named(
        chWarnProjection, "chWarnProjection", QStringLiteral("Предупредить о прогнозе"),
        QStringLiteral("Одно уведомление за цикл, со второго дня цикла, если при нынешнем темпе лимит будет превышен"));
    form->addRow(chWarnProjection);

    chLimitMetered = new QCheckBox(QStringLiteral("При исчерпании лимита пометить подключение лимитным"), this);
    named(chLimitMetered, "chLimitMetered", QStringLiteral("Пометить подключение лимитным"),
          QStringLiteral("NetworkManager отметит подключения правила как лимитные: обновления и другие программы "
                         "будут беречь трафик"));
    form->addRow(chLimitMetered);
    edLimitCommand = new QLineEdit(this);
    named(edLimitCommand, "edLimitCommand", QStringLiteral("Команда при исчерпании лимита"),
          QStringLiteral("Программа и её аргументы, в кавычках, если в них пробелы; запускается без оболочки, цифры "
                         "правила в переменных KELVORA_QUOTA_…"));
    edLimitCommand->setPlaceholderText(QStringLiteral("ничего не запускать"));
    row(QStringLiteral("&Команда при лимите:"), edLimitCommand, nullptr, edLimitCommand->accessibleDescription());

    lbError = new QLabel(this);
    named(lbError, "lbError", QStringLiteral("Ошибка"), QStringLiteral("Что не так в полях правила"));
    // A message can quote what was typed; as plain text, markup in it is shown literally.
    lbError->setTextFormat(Qt::PlainText);
    lbError->setWordWrap(true);
    lbError->setStyleSheet(QStringLiteral("color: #b00000;"));
    // Hidden explicitly, since FieldEdited takes a hidden label to mean that no fault is on show.
    // That also keeps it idle while ShowRule fills the fields.
    lbError->hide();
    layout->addWidget(lbError);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    buttons->setAccessibleName(QStringLiteral("Кнопки"));
    buttons->setAccessibleDescription(QStringLiteral("Сохранить правило или закрыть без изменений"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("ОК"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleDescription(QStringLiteral("Проверить и сохранить правило"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Отмена"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleDescription(QStringLiteral("Закрыть без изменений"));
    // Goes to the override below, so ОК closes the dialog only when the fields pass; Отмена leaves
    // FRule untouched.
    connect(buttons, &QDialogButtonBox::accepted, this, &TQuotaRuleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TQuotaRuleDialog::reject);
    layout->addWidget(buttons);

    // Connected only now because adding the first item to a combo box already changes its index
    // from -1 to 0, and PeriodChanged would then touch controls that did not exist yet.
    connect(cbPeriod, &QComboBox::currentIndexChanged, this, &TQuotaRuleDialog::PeriodChanged);
    connect(cbLinks, &QComboBox::currentIndexChanged, this, &TQuotaRuleDialog::LinksChanged);
    for (QLineEdit *edit : {edName, edInterfaces, edAddresses, edLimit, edWarn, edLimitCommand})
        connect(edit, &QLineEdit::textChanged, this, &TQuotaRuleDialog::FieldEdited);
    // Qt calls slots in the order they were connected, so on a change of period PeriodChanged has
    // already moved the start label's buddy when FieldEdited looks up the control at fault.
    for (QComboBox *combo : {cbLinks, cbDirection, cbLimitUnit, cbPeriod})
        connect(combo, &QComboBox::currentIndexChanged, this, &TQuotaRuleDialog::FieldEdited);
    for (QSpinBox *spin : {seStart, seLength})
        connect(spin, &QSpinBox::valueChanged, this, &TQuotaRuleDialog::FieldEdited);
    connect(deStart, &QDateEdit::dateChanged, this, &TQuotaRuleDialog::FieldEdited);
    connect(edLimit, &QLineEdit::textChanged, this, &TQuotaRuleDialog::ShowLimitBytes);
    connect(cbLimitUnit, &QComboBox::currentIndexChanged, this, &TQuotaRuleDialog::ShowLimitBytes);
}

// The names typed stay in the hidden field, so they are back if the choice returns to it;
// RuleFromFields reads them only while it is chosen.
void TQuotaRuleDialog::LinksChanged()
{
    const bool named = cbLinks->currentIndex() == 2;
    edInterfaces->setVisible(named);
    lbInterfaces->setVisible(named);
}

// Fills every field from the rule and remembers what RuleFromFields will need later. The setters
// fire the connected slots along the way, on a form that is only partly filled.
void TQuotaRuleDialog::ShowRule(const TQuotaRule &rule)
{
    edName->setText(rule.Name);
    QStringList addresses;
    for (uint32_t address : rule.Addresses)
        addresses << IpToStr(address);
    edAddresses->setText(addresses.join(QStringLiteral(", ")));
    // Named interfaces win over Links; whatever is neither named nor All is shown as the first
    // choice.
    cbLinks->setCurrentIndex(!rule.Interfaces.empty() ? 2 : rule.Links == TQuotaLinks::All ? 1 : 0);
    edInterfaces->setText(QStringList(rule.Interfaces.begin(), rule.Interfaces.end()).join(QStringLiteral(", ")));
    // Called by hand because setCurrentIndex emits nothing when the index stays the same, as it
    // does for the first choice.
    LinksChanged();
    for (int i = 0; i < int(std::size(kDirections)); ++i)
        if (kDirections[i] == rule.Direction)
            cbDirection->setCurrentIndex(i);
    // The limit in the unit it was given in; a limit kept in bytes alone in
    // the largest binary unit whose short number (up to three decimals)
    // gives it back to the byte: 1.5 GiB stays 1.5 GiB, not 1536 MiB.
    TQuotaUnit unit = TQuotaUnit::Byte;
    // Plain bytes are the fallback and can show any limit exactly: 1500 bytes would need more than
    // three decimals in KiB, so it stays "1500".
    QString limitText = QString::number(rule.LimitBytes);
    if (rule.LimitUnit && !QuotaSizeNumber(rule.LimitBytes, *rule.LimitUnit).isEmpty()) {
        unit = *rule.LimitUnit;
        limitText = QuotaSizeNumber(rule.LimitBytes, unit);
    } else {
        for (const TQuotaUnit binary : kBinaryUnits) {
            const QString text = QuotaSizeNumber(rule.LimitBytes, binary);
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            // The lower bound keeps the number at 1 or more: 536870912 bytes would also pass as
            // "0.5" GiB, but is shown as 512 MiB. For "1.5" the point is at 1 and the size is 3,
            // which makes one decimal.
            if (rule.LimitBytes >= QuotaUnitBytes(binary) && !text.isEmpty()
                && (point < 0 || text.size() - point - 1 <= 3)) {
                unit = binary;
                limitText = text;
                break;
            }
        }
    }
    cbLimitUnit->setCurrentIndex(int(std::find(std::begin(kUnits), std::end(kUnits), unit) - std::begin(kUnits)));
    edLimit->setText(limitText);
    // The unit kept here is the rule's own, which may be none, and not the one displayed. A limit
    // of 1073741824 bytes without a unit is shown as 1 GiB; left alone it is saved without a unit,
    // but changed to 2 it is saved with GiB.
    FShownLimit = {limitText, cbLimitUnit->currentIndex(), rule.LimitUnit};
    // No control shows this date, so it is held here until RuleFromFields puts it back.
    FResetDate = rule.ResetDate;
    ShowLimitBytes();
    for (int i = 0; i < int(std::size(kPeriods)); ++i)
        if (kPeriods[i] == rule.Period)
            cbPeriod->setCurrentIndex(i);
    seStart->setValue(rule.Start);
    // A rule with another kind of cycle may have no date, as RuleFromFields sets one only for a
    // period in days; today is then offered.
    deStart->setDate(rule.StartDate.isValid() ? rule.StartDate : QDate::currentDate());
    seLength->setValue(rule.LengthDays);
    QStringList warn;
    for (int percent : rule.WarnPercent)
        warn << QString::number(percent);
    edWarn->setText(warn.join(QStringLiteral(", ")));
    chWarnProjection->setChecked(rule.WarnProjection);
    chLimitMetered->setChecked(rule.LimitMetered);
    QStringList command;
    for (const QString &argument : rule.LimitCommand) {
        // Quoted back as QProcess::splitCommand reads it.
        QString quoted = argument;
        // An argument say "hi" has its quotes tripled and is then wrapped, giving "say """hi"""".
        // Without the outer quotes the space would split it in two.
        if (quoted.isEmpty() || quoted.contains(QRegularExpression(QStringLiteral("[\\s\"]")))) {
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\"\""));
            quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
        }
        command << quoted;
    }
    edLimitCommand->setText(command.join(QLatin1Char(' ')));
    // The first period is already current in a new combo box, so choosing it again emits nothing
    // and the rows would stay unsorted by period.
    PeriodChanged();
}

void TQuotaRuleDialog::ShowLimitBytes()
{
    // What will be kept, so that GB and GiB are never taken for each other.
    const TQuotaUnit unit = kUnits[std::max(0, cbLimitUnit->currentIndex())];
    // Parses the same text as RuleFromFields, so the figure shown is the one that would be saved:
    // 50 with GB gives 50 000 000 000, with GiB 53 687 091 200. A text that does not parse leaves
    // the label empty, as does the byte unit, where the figure would only repeat the field.
    const auto size = ParseQuotaSize(edLimit->text().trimmed() + QLatin1Char(' ') + QuotaUnitName(unit));
    QString digits = size ? QString::number(size->Bytes) : QString();
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(0x00A0));
    lbLimitBytes->setText(size && unit != TQuotaUnit::Byte ? QStringLiteral("= %1 байт").arg(digits) : QString());
    lbLimitBytes->setToolTip(UnitMeaning(unit));
}

// A day needs no start row, a week or month takes a number, and a period in days takes a date and
// a length.
void TQuotaRuleDialog::PeriodChanged()
{
    // A combo box with nothing chosen has index -1; the lower bound keeps it from reaching outside
    // the table.
    const TQuotaPeriod period = kPeriods[std::max(0, cbPeriod->currentIndex())];
    seStart->setVisible(period == TQuotaPeriod::Week || period == TQuotaPeriod::Month);
    deStart->setVisible(period == TQuotaPeriod::Days);
    lbStart->setVisible(period != TQuotaPeriod::Day);
    // Besides the shortcut, the buddy tells ControlOf which control a fault of the start belongs
    // to.
    lbStart->setBuddy(period == TQuotaPeriod::Days ? static_cast<QWidget *>(deStart) : seStart);
    lbStart->setText(period == TQuotaPeriod::Week        ? QStringLiteral("&День недели (1–7):")
                         : period == TQuotaPeriod::Month ? QStringLiteral("&День месяца (1–31):")
                                                         : QStringLiteral("&Первый день:"));
    seLength->setVisible(period == TQuotaPeriod::Days);
    lbLength->setVisible(period == TQuotaPeriod::Days);
}

// Stops at the first field that cannot be read, so the order here decides which fault is reported
// first. Ranges and clashes with other rules are left to ValidateQuotaRules, which FieldsError
// calls next.
TQuotaResult<TQuotaRule> TQuotaRuleDialog::RuleFromFields() const
{
    TQuotaRule rule;
    rule.Name = edName->text().trimmed();
    // A rule without a name is called by the place it would take at the end: with two others it is
    // №3.
    const QString ruleName = rule.Name.isEmpty() ? QStringLiteral("№%1").arg(FOthers.size() + 1) : rule.Name;
    const auto fault = [&](const char *field, const QString &reason) {
        return TQuotaError{{}, ruleName, QLatin1String(field), reason};
    };
    for (const QString &text : Items(edAddresses->text())) {
        const auto address = DottedIpv4(text);
        if (!address)
            return fault("addresses", QStringLiteral("«%1» — не адрес IPv4").arg(text));
        rule.Addresses.push_back(*address);
    }
    // Addresses named count themselves, whatever their links.
    if (rule.Addresses.empty()) {
        if (cbLinks->currentIndex() == 1)
            rule.Links = TQuotaLinks::All;
        if (cbLinks->currentIndex() == 2) {
            for (const QString &text : Items(edInterfaces->text()))
                rule.Interfaces.push_back(text);
            if (rule.Interfaces.empty())
                return fault("interfaces", QStringLiteral("назовите хотя бы один интерфейс"));
        }
    }
    rule.Direction = kDirections[std::max(0, cbDirection->currentIndex())];

    const QString limitText = edLimit->text().trimmed();
    const TQuotaUnit unit = kUnits[std::max(0, cbLimitUnit->currentIndex())];
    const auto size = ParseQuotaSize(limitText + QLatin1Char(' ') + QuotaUnitName(unit));
    if (!size) {
        // The parser gives no reason for a failure, so the look of the text picks the message:
        // digits with an optional fraction are called too large, anything else, such as "12x" or
        // an empty field, not a number.
        static const QRegularExpression number(QStringLiteral("^\\d+([.,]\\d+)?$"));
        return fault("limit_bytes",
                     number.match(limitText).hasMatch() ? QStringLiteral("слишком большой лимит")
                                                        : QStringLiteral("«%1» — не число").arg(limitText));
    }
    rule.LimitBytes = size->Bytes;
    // A limit left as shown keeps what it had: a rule of bytes alone stays
    // one, and an unchanged rule is saved unchanged.
    rule.LimitUnit = limitText == FShownLimit.Text && cbLimitUnit->currentIndex() == FShownLimit.UnitIndex
        ? FShownLimit.Unit
        : std::optional(unit);

    rule.Period = kPeriods[std::max(0, cbPeriod->currentIndex())];
    // A number left in the hidden start field must not get into a rule whose cycle does not use
    // it.
    if (rule.Period == TQuotaPeriod::Week || rule.Period == TQuotaPeriod::Month)
        rule.Start = seStart->value();
    else
        rule.Start = 1;
    if (rule.Period == TQuotaPeriod::Days) {
        rule.StartDate = deStart->date();
        rule.LengthDays = seLength->value();
    }
    // An empty field has to mean no warnings, whatever a new TQuotaRule starts with.
    rule.WarnPercent.clear();
    for (const QString &text : Items(edWarn->text())) {
        bool ok = false;
        // Whole numbers only, and the comma is a separator here: "80,5" is read as 80 and 5, while
        // "80%" is refused.
        const int percent = text.toInt(&ok);
        if (!ok)
            return fault("warn_percent", QStringLiteral("«%1» — не целое число").arg(text));
        rule.WarnPercent.push_back(percent);
    }
    rule.WarnProjection = chWarnProjection->isChecked();
    // Started anew on the page: an edit keeps it.
    rule.ResetDate = FResetDate;
    rule.LimitMetered = chLimitMetered->isChecked();
    // Split as a command line is, without a shell: what is typed is the
    // program and its arguments, nothing in it is expanded.
    for (const QString &argument : QProcess::splitCommand(edLimitCommand->text()))
        rule.LimitCommand.push_back(argument);
    return rule;
}

// The dialog stays open, with the fields as they are, until the check finds nothing.
void TQuotaRuleDialog::accept()
{
    if (const auto error = FieldsError()) {
        ShowError(*error);
        return;
    }
    // Reading again cannot fail, as FieldsError has just read the same fields without a fault.
    // FRule is set before QDialog::accept, which tells the listeners that the rule is ready.
    FRule = std::move(*RuleFromFields());
    lbError->hide();
    lbError->clear();
    QDialog::accept();
}

// Empty when no fault is shown, because the label is cleared wherever it is hidden after a fault.
QString TQuotaRuleDialog::ErrorText() const
{
    return lbError->text();
}

// Maps a fault's field, named as in RuleFromFields, to its control. The table is built on each
// call since the control for the start changes with the period; an unknown field gives null, which
// callers must expect.
QWidget *TQuotaRuleDialog::ControlOf(const QString &field) const
{
    const QHash<QString, QWidget *> controls = {
        {QStringLiteral("name"), edName},
        {QStringLiteral("addresses"), edAddresses},
        {QStringLiteral("direction"), cbDirection},
        {QStringLiteral("limit_bytes"), edLimit},
        {QStringLiteral("period"), cbPeriod},
        {QStringLiteral("start"), lbStart->buddy()},
        {QStringLiteral("length_days"), seLength},
        {QStringLiteral("warn_percent"), edWarn},
        {QStringLiteral("interfaces"), edInterfaces},
        {QStringLiteral("links"), cbLinks},
        {QStringLiteral("on_limit_command"), edLimitCommand},
    };
    return controls.value(field);
}

// Gives nothing when all is well. The fields must first make a rule at all; only then is it
// checked, as the last one, together with the others.
std::optional<TQuotaError> TQuotaRuleDialog::FieldsError() const
{
    auto rule = RuleFromFields();
    if (!rule)
        return rule.Error();
    TQuotaRules all = FOthers;
    all.push_back(*rule);
    return ValidateQuotaRules(all);
}

QString TQuotaRuleDialog::DialogText(const TQuotaError &error) const
{
    // The person sees the fields by their captions and typed the limit in
    // the unit chosen beside it: the file's words would only puzzle them.
    QString reason = error.Reason;
    // Matches the exact words of the check's message; if those change, the reason simply passes
    // through as it is.
    if (error.Field == QLatin1String("limit_bytes"))
        reason.replace(QStringLiteral("целым числом байт больше 0"), QStringLiteral("больше 0"));
    const QWidget *control = ControlOf(error.Field);
    if (!control)
        return reason;
    return QStringLiteral("Поле «%1»: %2").arg(control->accessibleName(), reason);
}

// Remembers which field is at fault, for FieldEdited to compare with, and moves the focus there so
// it can be mended at once.
void TQuotaRuleDialog::ShowError(const TQuotaError &error)
{
    FErrorField = error.Field;
    lbError->setText(DialogText(error));
    lbError->show();
    if (QWidget *control = ControlOf(error.Field))
        control->setFocus();
}

void TQuotaRuleDialog::FieldEdited()
{
    // Asks isHidden rather than isVisible, which would also be false whenever the dialog itself is
    // not on the screen.
    if (lbError->isHidden())
        return;
    // The fault goes once its field is mended; a fault of another field
    // waits for the next ОК, so the text does not jump while one types.
    const auto error = FieldsError();
    // If a bad address was on show and is now mended, but a warning percent is also wrong, the
    // fields differ and the message goes away.
    if (!error || error->Field != FErrorField) {
        lbError->hide();
        lbError->clear();
        FErrorField.clear();
    } else {
        // The same field is still wrong, perhaps for a new reason or with other text to quote. The
        // focus is left alone, since the person is typing.
        lbError->setText(DialogText(*error));
    }
}

} // namespace kelvora
