// The address information page: name lookup and route trace.

#include "app/AddressInfoPage.h"

#include "app/widgets/FocusFrame.h"
#include "platform/interfaces/LogAreas.h"
#include "trace/path/PathSession.h"
#include "trace/path/PathTableModel.h"
#include "trace/TraceRunner.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeySequence>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

// Not empty once characters of code 32 or less are trimmed from both ends.
bool HasAddressText(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() > 32)
            return true;
    return false;
}

} // namespace

TAddressInfoPage::TAddressInfoPage(TTraceSystem system, QWidget *parent)
    : QGroupBox(QStringLiteral("Информация об адресе"), parent)
{
    setObjectName(QStringLiteral("catAddressInfo"));
    setAccessibleDescription(QStringLiteral("Имя, адрес и маршрут до узла сети"));
    auto *page = new QVBoxLayout(this);

    CreateLookup(*page);
    CreateMemo(*page);
    CreateMonitor(*page);

    connect(edAddress, &QLineEdit::textChanged, this, [this] { edAddressChange(); });
    connect(bCheck, &QPushButton::clicked, this, [this] { bCheckClick(); });
    // Enter in the address starts the lookup, as the button would.
    connect(edAddress, &QLineEdit::returnPressed, bCheck, [this] {
        if (bCheck->isEnabled())
            bCheck->click();
    });

    FResolver = system.Resolver;
    QPlainTextEdit *memo = edMemo;
    FTraceRunner = std::make_shared<TTraceRunner>(
        std::move(system),
        // Runs on a trace thread; the memo exists as long as the runner is
        // attached, and a call still queued when the memo goes is dropped.
        [memo](TTraceSink::TCall call) { QMetaObject::invokeMethod(memo, std::move(call), Qt::QueuedConnection); },
        // UpdateMemo: the whole output of the trace that wrote last.
        [memo](const QString &output) { memo->setPlainText(output); });
}

// The address, the lookup's button and the monitor's, with its timeout.
void TAddressInfoPage::CreateLookup(QVBoxLayout &page)
{
    gbAddress = new QGroupBox(QStringLiteral("Адрес"), this);
    gbAddress->setObjectName(QStringLiteral("gbAddress"));
    // Without a name of its own the box would take the page's title.
    gbAddress->setAccessibleName(QStringLiteral("Адрес"));
    gbAddress->setAccessibleDescription(QStringLiteral("Адрес, о котором нужна информация"));
    auto *box = new QGridLayout(gbAddress);
    // The hint may wrap to two lines: the 75 pixels leave no room for margins.
    box->setContentsMargins(6, 0, 6, 3);
    box->setVerticalSpacing(1);

    auto *hint = new QLabel(QStringLiteral("Введите текстовый адрес или IP и нажмите кнопку "
                                           "\"Получить информацию\".  "),
                            gbAddress);
    hint->setObjectName(QStringLiteral("Label16"));
    hint->setAccessibleDescription(QStringLiteral("Подсказка"));
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    QPalette grey = hint->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    hint->setPalette(grey);
    box->addWidget(hint, 0, 0, 1, -1);

    edAddress = new QLineEdit(gbAddress);
    edAddress->setObjectName(QStringLiteral("edAddress"));
    edAddress->setAccessibleName(QStringLiteral("Адрес"));
    edAddress->setAccessibleDescription(QStringLiteral("Введите текстовый адрес или IP и нажмите кнопку "
                                                       "\"Получить информацию\"."));
    box->addWidget(edAddress, 1, 0);
    bCheck = new QPushButton(QStringLiteral("Получить информацию"), gbAddress);
    bCheck->setObjectName(QStringLiteral("bCheck"));
    bCheck->setAccessibleDescription(QStringLiteral("Найти имя и адрес и проследить маршрут до него"));
    bCheck->setEnabled(false);
    box->addWidget(bCheck, 1, 1);
    bMonitor = new QPushButton(QStringLiteral("Мониторинг"), gbAddress);
    bMonitor->setObjectName(QStringLiteral("bMonitor"));
    bMonitor->setAccessibleName(QStringLiteral("Мониторинг"));
    bMonitor->setAccessibleDescription(QStringLiteral("Следить за потерями и задержкой на каждом узле пути до адреса"));
    bMonitor->setEnabled(false);
    box->addWidget(bMonitor, 1, 2);
    // How long the monitor waits for each answer: a slow path (a satellite
    // link, a router slow to say "unreachable") is not lost traffic.
    sePathTimeout = new QDoubleSpinBox(gbAddress);
    sePathTimeout->setObjectName(QStringLiteral("sePathTimeout"));
    sePathTimeout->setAccessibleName(QStringLiteral("Ожидание ответа"));
    sePathTimeout->setAccessibleDescription(
        QStringLiteral("Сколько секунд мониторинг ждёт ответа узла, прежде чем счесть запрос потерянным"));
    sePathTimeout->setToolTip(QStringLiteral("Ожидание ответа узла при мониторинге, в секундах"));
    sePathTimeout->setDecimals(1);
    sePathTimeout->setRange(TPathOptions::MinIntervalMs / 1000.0, TPathOptions::MaxTimeoutMs / 1000.0);
    sePathTimeout->setSingleStep(0.5);
    sePathTimeout->setValue(1.0);
    sePathTimeout->setSuffix(QStringLiteral(" с"));
    box->addWidget(sePathTimeout, 1, 3);
    // The monitor's -4 and -6: which address of a name that has both. Under
    // the time-out box, so that the address keeps its width at large fonts.
    cbPathFamily = new QComboBox(gbAddress);
    cbPathFamily->setObjectName(QStringLiteral("cbPathFamily"));
    cbPathFamily->setAccessibleName(QStringLiteral("Версия IP"));
    cbPathFamily->setAccessibleDescription(
        QStringLiteral("Адрес какой версии IP проверять при мониторинге, если у имени есть адреса обеих"));
    cbPathFamily->setToolTip(QStringLiteral("Версия IP при мониторинге пути"));
    cbPathFamily->addItem(QStringLiteral("IPv4/IPv6"), int(TAddressFamily::Any));
    cbPathFamily->addItem(QStringLiteral("IPv4"), int(TAddressFamily::V4));
    cbPathFamily->addItem(QStringLiteral("IPv6"), int(TAddressFamily::V6));
    box->addWidget(cbPathFamily, 2, 3);
    // 75 pixels hold the hint in the program's own font; a larger desktop
    // font, or a narrower page, wraps it onto more lines, and then the box
    // grows rather than cut it, also when the font changes while it is shown.
    gbAddress->setMinimumHeight(75);
    gbAddress->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    page.addWidget(gbAddress);
}

// The lookup's and the trace's output.
void TAddressInfoPage::CreateMemo(QVBoxLayout &page)
{
    // Plain text only: names from DNS must never be read as markup.
    edMemo = new QPlainTextEdit(this);
    edMemo->setObjectName(QStringLiteral("edMemo"));
    edMemo->setAccessibleName(QStringLiteral("Информация об адресе"));
    edMemo->setAccessibleDescription(QStringLiteral("Имя, адрес и узлы маршрута с временем ответа"));
    edMemo->setReadOnly(true);
    edMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The desktop's fixed-width face keeps the hop numbers, names and times
    // in columns, and a long line scrolls sideways rather than break in the
    // middle of a hop.
    edMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    edMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Every line left to right, whatever script a name in it is written in
    // and whatever the desktop's direction: the hop number, the address and
    // the time stay where they are.
    edMemo->setLayoutDirection(Qt::LeftToRight);
    QTextOption lines = edMemo->document()->defaultTextOption();
    lines.setTextDirection(Qt::LeftToRight);
    edMemo->document()->setDefaultTextOption(lines);
    // The memo takes the focus on the way to the address; the style draws
    // no frame around a read-only text, so the user would not see it.
    ShowFocusFrame(edMemo);
    page.addWidget(edMemo, 1);
}

// The path monitor's status, table, problem and copy button.
void TAddressInfoPage::CreateMonitor(QVBoxLayout &page)
{
    // The monitor's part stays hidden until it is first started: the page
    // of a user who only traces looks as it always did.
    lPathStatus = new QLabel(this);
    lPathStatus->setObjectName(QStringLiteral("lPathStatus"));
    lPathStatus->setAccessibleName(QStringLiteral("Состояние мониторинга"));
    lPathStatus->setTextFormat(Qt::PlainText);
    lPathStatus->setWordWrap(true);
    lPathStatus->hide();
    page.addWidget(lPathStatus);
    FPathModel = new TPathTableModel(this);
    tvPath = new QTableView(this);
    tvPath->setObjectName(QStringLiteral("tvPath"));
    tvPath->setAccessibleName(QStringLiteral("Узлы пути"));
    tvPath->setAccessibleDescription(QStringLiteral("Потери и время ответа каждого узла пути, раз в секунду"));
    tvPath->setModel(FPathModel);
    tvPath->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvPath->verticalHeader()->hide();
    tvPath->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvPath->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // A host's name, its address and the note after them wrap at their
    // blanks onto lines of their own, the row as tall as they need, rather
    // than be cut in a column the figures leave narrow.
    tvPath->setWordWrap(true);
    tvPath->setTextElideMode(Qt::ElideNone);
    tvPath->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Tab leaves the table for the next control, as in every other list;
    // the arrows go from cell to cell.
    tvPath->setTabKeyNavigation(false);
    connect(FPathModel, &QAbstractItemModel::modelReset, this, [this] { FitPathTable(); });
    connect(FPathModel, &QAbstractItemModel::dataChanged, this, [this] { FitPathTable(); });
    tvPath->hide();
    page.addWidget(tvPath, 1);
    // Why the probes do not go ("Network is unreachable"): without it a
    // route gone looks like a silent path.
    lPathProblem = new QLabel(this);
    lPathProblem->setObjectName(QStringLiteral("lPathProblem"));
    lPathProblem->setAccessibleName(QStringLiteral("Причина потерь"));
    lPathProblem->setAccessibleDescription(QStringLiteral("Почему запросы мониторинга не уходят"));
    lPathProblem->setTextFormat(Qt::PlainText);
    lPathProblem->setWordWrap(true);
    lPathProblem->hide();
    page.addWidget(lPathProblem);
    bCopyPath = new QPushButton(QStringLiteral("Копировать"), this);
    bCopyPath->setObjectName(QStringLiteral("bCopyPath"));
    bCopyPath->setAccessibleName(QStringLiteral("Копировать"));
    bCopyPath->setAccessibleDescription(QStringLiteral("Скопировать таблицу узлов как текст"));
    bCopyPath->hide();
    page.addWidget(bCopyPath, 0, Qt::AlignRight);
    const auto copy = [this] { QApplication::clipboard()->setText(FPathModel->Text()); };
    connect(bCopyPath, &QPushButton::clicked, this, copy);
    auto *copyKey = new QShortcut(QKeySequence::Copy, tvPath, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, copy);
    FPathTimer = new QTimer(this);
    FPathTimer->setInterval(1000); // the table changes at most once a second
    connect(FPathTimer, &QTimer::timeout, this, [this] { ShowPath(); });
    connect(bMonitor, &QPushButton::clicked, this, [this] { bMonitorClick(); });
}

TAddressInfoPage::~TAddressInfoPage() = default;

void TAddressInfoPage::SetPathProbes(std::shared_ptr<IIcmpProbesFactory> probes)
{
    FPathProbes = std::move(probes);
    edAddressChange();
}

void TAddressInfoPage::SetSettings(TSettingsLocations settings)
{
    const bool first = !FSettings;
    FSettings = std::move(settings);
    const auto stored = TSettingsStore(*FSettings).PathTimeoutMs();
    if (!stored)
        qCWarning(lcTrace, "%s", qUtf8Printable(stored.Error().Message()));
    else if (*stored > 0)
        sePathTimeout->setValue(*stored / 1000.0);
    if (!first)
        return;
    // Kept as it is chosen, so that it is there after a crash too; the box
    // is a click away from the file, no stream of writes.
    connect(sePathTimeout, &QDoubleSpinBox::valueChanged, this, [this](double seconds) {
        if (FSettings->UserConfigFolder.isEmpty())
            return; // no store: nothing is kept
        const auto written = TSettingsStore(*FSettings).SetPathTimeoutMs(int(std::lround(seconds * 1000)));
        if (!written)
            qCWarning(lcTrace, "%s: %s", qUtf8Printable(written.Error().Message()),
                      qUtf8Printable(written.Error().SystemText()));
    });
}

void TAddressInfoPage::edAddressChange()
{
    bCheck->setEnabled(HasAddressText(edAddress->text()));
    bMonitor->setEnabled(FPathSession || (FPathProbes && FResolver && HasAddressText(edAddress->text())));
    sePathTimeout->setEnabled(!FPathSession);
    cbPathFamily->setEnabled(!FPathSession);
}

void TAddressInfoPage::bMonitorClick()
{
    if (FPathSession) {
        StopMonitor();
        return;
    }
    FPathModel->Clear();
    TPathOptions options;
    options.TimeoutMs = int(std::lround(sePathTimeout->value() * 1000));
    options.Family = TAddressFamily(cbPathFamily->currentData().toInt());
    FPathSession = std::make_unique<TPathSession>(FResolver, FPathProbes, edAddress->text(), options);
    // The rounds under way keep the time-out they started with.
    sePathTimeout->setEnabled(false);
    cbPathFamily->setEnabled(false);
    FPathProblemLogged.clear();
    lPathProblem->hide();
    lPathStatus->setText(QStringLiteral("Мониторинг пути до %1").arg(edAddress->text().trimmed()));
    lPathStatus->show();
    tvPath->show();
    bCopyPath->show();
    bMonitor->setText(QStringLiteral("Стоп"));
    bMonitor->setAccessibleName(QStringLiteral("Стоп"));
    FPathTimer->start();
}

void TAddressInfoPage::StopMonitor()
{
    FPathTimer->stop();
    ShowPath();
    FPathSession.reset();
    bMonitor->setText(QStringLiteral("Мониторинг"));
    bMonitor->setAccessibleName(QStringLiteral("Мониторинг"));
    edAddressChange();
}

void TAddressInfoPage::ShowPath()
{
    if (!FPathSession)
        return;
    const TPathSession::TView view = FPathSession->View();
    if (!view.Error.isEmpty()) {
        lPathStatus->setText(view.Error);
        FPathTimer->stop();
        FPathSession.reset();
        bMonitor->setText(QStringLiteral("Мониторинг"));
        bMonitor->setAccessibleName(QStringLiteral("Мониторинг"));
        edAddressChange();
        return;
    }
    if (!view.Snapshot)
        return;
    FPathModel->Update(*view.Snapshot, view.Names);
    const QString problem = QString::fromStdString(view.Snapshot->SendError);
    lPathProblem->setText(problem);
    lPathProblem->setVisible(!problem.isEmpty());
    // Once a run for each reason, not once a second.
    if (!problem.isEmpty() && problem != FPathProblemLogged) {
        qCWarning(lcTrace, "the path monitor's probes to %s do not go: %s", qUtf8Printable(edAddress->text().trimmed()),
                  qUtf8Printable(problem));
        FPathProblemLogged = problem;
    }
}

// The table as wide as its figures' columns and its longest word of a host
// need, so that the page (and with it the window) makes that room rather
// than scroll sideways or cut a name.
void TAddressInfoPage::FitPathTable()
{
    const QHeaderView *header = tvPath->horizontalHeader();
    const int margin = tvPath->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tvPath) + 1;
    const QFontMetrics metrics(tvPath->font());
    QStyleOptionViewItem option;
    option.initFrom(tvPath);
    option.font = tvPath->font();
    const int grid = tvPath->showGrid() ? 1 : 0;
    std::vector<int> need(size_t(FPathModel->columnCount()));
    for (int c = 0; c < FPathModel->columnCount(); ++c)
        need[size_t(c)] = header->sectionSizeHint(c);
    for (int r = 0; r < FPathModel->rowCount(); ++r) {
        for (int c = 0; c < FPathModel->columnCount(); ++c) {
            const QModelIndex index = FPathModel->index(r, c);
            int cell = 0;
            if (c == 1) {
                // The hosts' column by its widest piece, as it wraps.
                for (const QString &word :
                     index.data().toString().split(QRegularExpression(QStringLiteral("[ \\x{200b}]"))))
                    cell = std::max(cell, metrics.horizontalAdvance(word) + 2 * margin);
            } else {
                cell = tvPath->itemDelegate()->sizeHint(option, index).width();
            }
            need[size_t(c)] = std::max(need[size_t(c)], cell + grid);
        }
    }
    int width = 0;
    for (const int column : need)
        width += column;
    const int chrome = 2 * tvPath->frameWidth() + tvPath->verticalScrollBar()->sizeHint().width();
    tvPath->setMinimumWidth(width + chrome);
}

void TAddressInfoPage::bCheckClick()
{
    // The text as typed, blanks included; the memo is left as it is until
    // the new trace writes its first line.
    const auto started = FTraceRunner->Start(edAddress->text());
    // Like any failure of a trace, the reason is its output.
    if (!started)
        edMemo->setPlainText(QString::fromStdString(started.Error().Text()) + QStringLiteral("\r\n"));
}

} // namespace kelvora
