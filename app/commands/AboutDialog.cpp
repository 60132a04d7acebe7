/*
 * Builds a small dialog of contact details once, in the constructor, and keeps its size matched to
 * the font in use. CreateControls makes the widgets and ends in FitFont, which measures the
 * finished layout; a later font change reaches FitFont again through changeEvent. The two links
 * are ordinary labels with this dialog as their event filter, and a left click on one becomes an
 * OpenLink call. The dialog is passed along as the owner, so a failure is told over it.
 */
#include "app/commands/AboutDialog.h"

#include "app/BuildConfig.h"
#include "app/commands/OpenLink.h"
#include "app/widgets/ProgramIcon.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// The classic size, kept wherever the desktop's font lets the texts fit.
constexpr QSize ClassicSize(311, 266);

// Texts from the build go on screen as they are, never as markup.
QLabel *PlainLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Set before the text: a new label guesses the format from its content, and a text that looks
    // like HTML would be drawn as such.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

TAboutDialog::TAboutDialog(IShell &shell, IMessageBoxes &boxes, QWidget *parent)
    : QDialog(parent)
    , FShell(shell)
    , FMessageBoxes(boxes)
{
    setObjectName(QStringLiteral("Form1"));
    CreateControls();
}

void TAboutDialog::CreateControls()
{
    setWindowTitle(QStringLiteral("О программе"));
    setAccessibleName(QStringLiteral("О программе"));
    setAccessibleDescription(QStringLiteral("Название программы и контактная информация"));
    // Only the system menu and the close box; the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);
    // Constructed on the dialog, this becomes the layout that FitFont later gets from layout().
    auto *layout = new QVBoxLayout(this);
    // The box of contacts nearly as wide as the dialog, as it always was.
    layout->setContentsMargins(5, 8, 6, 8);
    layout->setSpacing(8);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(3, 0, 0, 0);
    head->setSpacing(8);
    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setAccessibleName(QStringLiteral("Значок Kelvora"));
    image->setAccessibleDescription(QStringLiteral("Значок программы"));
    image->setFixedSize(36, 33);
    image->setPixmap(icon.pixmap(32, 32));
    image->setAlignment(Qt::AlignCenter);
    head->addWidget(image);
    FTitle = PlainLabel(QStringLiteral("Label1"), QStringLiteral("Программа - Kelvora"), this);
    FTitle->setAccessibleDescription(QStringLiteral("Название программы"));
    head->addWidget(FTitle, 1);
    layout->addLayout(head);

    auto *contacts = new QGroupBox(QStringLiteral("Контактная информация"), this);
    contacts->setObjectName(QStringLiteral("GroupBox1"));
    contacts->setAccessibleDescription(QStringLiteral("Сайт, почта и ICQ поддержки"));
    QPalette blue = contacts->palette();
    // Labels on the button-face background draw in the button-text role.
    blue.setColor(QPalette::WindowText, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    contacts->setPalette(blue);
    layout->addWidget(contacts);

    struct TRow {
        const char *labelName;
        QString label;
        const char *valueName;
        QString value;
        QString description; // of the value, for a screen reader
    };
    // The order matters: after the loop the first two values are taken by index as the home page
    // and mail links. The third stays plain text, with no hand cursor and no click handling. A
    // further row needs the array of values and the loop bound raised too.
    const TRow rows[] = {
        {"Label5", QStringLiteral("Home Page  - "), "Label6", QString::fromUtf8(HomePageUrl),
         QStringLiteral("Ссылка: открыть сайт программы в браузере")},
        {"Label8", QStringLiteral("EmailSupport -"), "Label9", QString::fromUtf8(SupportMailAddress),
         QStringLiteral("Ссылка: написать письмо в поддержку")},
        {"Label10", QStringLiteral("ICQ Support - "), "Label11", QString::fromUtf8(SupportMessengerNumber),
         QStringLiteral("Номер ICQ поддержки")},
    };
    // The values line up after the widest row label.
    auto *grid = new QGridLayout(contacts);
    // The style's own top and bottom margins are kept; just the sides are replaced.
    const QMargins inside = grid->contentsMargins();
    grid->setContentsMargins(8, inside.top(), 4, inside.bottom());
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(6);
    QLabel *values[3] = {};
    for (int i = 0; i < 3; ++i) {
        QLabel *label = PlainLabel(QString::fromLatin1(rows[i].labelName), rows[i].label, contacts);
        values[i] = PlainLabel(QString::fromLatin1(rows[i].valueName), rows[i].value, contacts);
        label->setAccessibleDescription(QStringLiteral("Подпись"));
        values[i]->setAccessibleDescription(rows[i].description);
        for (QLabel *text : {label, values[i]})
            text->setPalette(blue);
        grid->addWidget(label, i, 0);
        grid->addWidget(values[i], i, 1);
    }
    // Spare width goes to the values, so the captions stay as narrow as the widest of them.
    grid->setColumnStretch(1, 1);
    FHomePageLink = values[0];
    FSupportMailLink = values[1];
    for (QLabel *link : {FHomePageLink, FSupportMailLink}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    // When the classic height is more than the texts need, the surplus gathers here and the button
    // stays at the bottom.
    layout->addStretch(1);

    bClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setAccessibleDescription(QStringLiteral("Закрыть окно «О программе»"));
    bClose->setMinimumSize(87, 25);
    bClose->setDefault(true);
    // The button ends the dialog by the same route as Escape.
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(0, 0, 2, 0);
    foot->addStretch(1);
    foot->addWidget(bClose);
    layout->addLayout(foot);
    // Comes last because the size is taken from the layout, which must already hold all its
    // widgets.
    FitFont();
}

// The title stands out in the dialog's font, bold and half as large again;
// the size is what the texts need in it, the classic size at least.
void TAboutDialog::FitFont()
{
    QFont title = font();
    // A font set in pixels reports a point size of -1 and is scaled by its pixel size instead.
    // Eleven becomes 17 in either unit; 10 points give about 15.5, while 13 pixels give 221 / 11,
    // cut to 20 by the integer division.
    if (title.pointSizeF() > 0)
        title.setPointSizeF(title.pointSizeF() * 17.0 / 11.0);
    else
        title.setPixelSize(title.pixelSize() * 17 / 11);
    title.setBold(true);
    FTitle->setFont(title);
    // The new title font changes what the layout needs, so it is recalculated before its size hint
    // is read.
    layout()->activate();
    // Width and height are compared separately: a hint of 340 by 250 gives 340 by 266.
    setFixedSize(layout()->totalSizeHint().expandedTo(ClassicSize));
}

void TAboutDialog::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // A font change can arrive before CreateControls has made the title, and FitFont would then
    // use a null pointer. FitFont sets the font of the title, not of the dialog, so it does not
    // bring itself back here.
    if (event->type() == QEvent::FontChange && FTitle)
        FitFont();
}

bool TAboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Qt sends the release to the widget that took the press, even when the pointer has since
        // left it. The rectangle test below therefore lets the user drop a click by dragging off
        // the link.
        auto *label = qobject_cast<QLabel *>(watched);
        // A click counts where the button comes up over the link.
        if (label && label->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            if (label == FHomePageLink) {
                OpenLink(FShell, FMessageBoxes, this, QString::fromUtf8(HomePageUrl));
                return true;
            }
            if (label == FSupportMailLink) {
                OpenLink(FShell, FMessageBoxes, this,
                         QStringLiteral("mailto:") + QString::fromUtf8(SupportMailAddress));
                return true;
            }
        }
    }
    // Whatever was not a click on a link goes on to the label as usual; returning true above ends
    // the handling of the release there.
    return QDialog::eventFilter(watched, event);
}

} // namespace kelvora
