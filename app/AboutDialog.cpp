/*
 * Builds a fixed-size dialog with an icon, a title, three contact rows and a close button, and
 * opens a link when one of the first two rows' values is clicked. The constructor calls
 * CreateControls once, which places the controls by pixel and makes the dialog the event filter of
 * the two link labels. Mouse releases over those labels then reach eventFilter, which passes the
 * home page or a mailto address to OpenLink, along with the shell and message boxes kept by
 * reference.
 */
#include "AboutDialog.h"

#include "BuildConfig.h"
#include "OpenLink.h"
#include "ProgramIcon.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>

namespace kelvora {

namespace {

// The size is in pixels, not points, so that the text stays in proportion to the fixed pixel
// geometry whatever the desktop's font resolution.
QFont PixelFont(const QString &family, int pixels, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Texts from the build go on screen as they are, never as markup.
QLabel *PlainLabel(const QString &name, const QString &text, QWidget *parent, const QRect &geometry)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setGeometry(geometry);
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
    const QString tahoma = QStringLiteral("Tahoma");
    setWindowTitle(QStringLiteral("О программе"));
    setAccessibleName(QStringLiteral("О программе"));
    setAccessibleDescription(QStringLiteral("Название программы и контактная информация"));
    // Only the system menu and the close box; the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(311, 266);
    setFont(PixelFont(tahoma, 11));
    // Children without a background role of their own inherit this one, and Qt then pairs it with
    // the button-text role for their text.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setAccessibleName(QStringLiteral("Значок Kelvora"));
    image->setAccessibleDescription(QStringLiteral("Значок программы"));
    // The 32 by 32 picture is centred, which leaves two pixels free at its left and right.
    image->setGeometry(8, 8, 36, 33);
    image->setPixmap(icon.pixmap(32, 32));
    image->setAlignment(Qt::AlignCenter);

    QLabel *title = PlainLabel(QStringLiteral("Label1"), QStringLiteral("Программа - Kelvora"), this,
                                QRect(52, 14, 250, 22));
    title->setFont(PixelFont(tahoma, 17, true));
    title->setAccessibleDescription(QStringLiteral("Название программы"));

    auto *contacts = new QGroupBox(QStringLiteral("Контактная информация"), this);
    contacts->setObjectName(QStringLiteral("GroupBox1"));
    contacts->setAccessibleDescription(QStringLiteral("Сайт, почта и ICQ поддержки"));
    contacts->setGeometry(5, 52, 300, 101);
    contacts->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette blue = contacts->palette();
    // Labels on the button-face background draw in the button-text role.
    blue.setColor(QPalette::WindowText, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    contacts->setPalette(blue);

    struct TRow {
        const char *labelName;
        QString label;
        const char *valueName;
        QString value;
        QString description; // of the value, for a screen reader
    };
    const TRow rows[] = {
        {"Label5", QStringLiteral("Home Page  - "), "Label6", QString::fromUtf8(HomePageUrl),
         QStringLiteral("Ссылка: открыть сайт программы в браузере")},
        {"Label8", QStringLiteral("EmailSupport -"), "Label9", QString::fromUtf8(SupportMailAddress),
         QStringLiteral("Ссылка: написать письмо в поддержку")},
        {"Label10", QStringLiteral("ICQ Support - "), "Label11", QString::fromUtf8(SupportMessengerNumber),
         QStringLiteral("Номер ICQ поддержки")},
    };
    // The values line up after the widest row label. Where a wider face
    // stands in for Tahoma, the rows step down in size until they fit.
    const int left = 8;
    const int right = 4;
    QFont rowFont;
    int labelWidth = 0;
    // Tries 13 pixels first and 9 last. The box is 300 wide and 14 go to the margins and the gap,
    // so a label of 90 with a value of 200 fails at 290, while 83 with 185 fits at 268. If no size
    // fits, the rows keep the measures of 9 pixels and a long value is cut at its label's edge.
    for (int pixels = 13; pixels >= 9; --pixels) {
        rowFont = PixelFont(tahoma, pixels);
        const QFontMetrics metrics(rowFont);
        // Starts again for each size; otherwise the maximum would keep the width measured with the
        // larger font.
        labelWidth = 0;
        int valueWidth = 0;
        for (const TRow &row : rows) {
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row.label));
            valueWidth = std::max(valueWidth, metrics.horizontalAdvance(row.value));
        }
        if (left + labelWidth + 2 + valueWidth + right <= contacts->width())
            break;
    }
    // The same sum as in the test above: a label width of 90 puts the values at 100 and leaves
    // them 300 - 100 - 4 = 196 pixels.
    const int valueLeft = left + labelWidth + 2;
    QLabel *values[3] = {};
    int top = 22;
    // The rows start at 22, 46 and 70; the last ends at 88, inside the box's height of 101.
    for (int i = 0; i < 3; ++i, top += 24) {
        QLabel *label = PlainLabel(QString::fromLatin1(rows[i].labelName), rows[i].label, contacts,
                                   QRect(left, top, labelWidth, 18));
        values[i] = PlainLabel(QString::fromLatin1(rows[i].valueName), rows[i].value, contacts,
                               QRect(valueLeft, top, contacts->width() - valueLeft - right, 18));
        label->setAccessibleDescription(QStringLiteral("Подпись"));
        values[i]->setAccessibleDescription(rows[i].description);
        for (QLabel *text : {label, values[i]}) {
            // Set on each label, since it would otherwise take the group box's font and not match
            // the widths measured above.
            text->setFont(rowFont);
            text->setPalette(blue);
        }
    }
    // These indexes follow the order of rows: the first is the home page, the second the mailbox.
    // The third value stays plain text without a click. Reordering rows means changing them too.
    FHomePageLink = values[0];
    FSupportMailLink = values[1];
    for (QLabel *link : {FHomePageLink, FSupportMailLink}) {
        link->setCursor(Qt::PointingHandCursor);
        // A QLabel has no signal for a plain click, so the dialog watches the labels' events
        // itself.
        link->installEventFilter(this);
    }

    bClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setAccessibleDescription(QStringLiteral("Закрыть окно «О программе»"));
    // Comes to x 216 and y 233, eight pixels from the right and bottom edges of the 311 by 266
    // dialog.
    bClose->setGeometry(311 - 8 - 87, 266 - 8 - 25, 87, 25);
    bClose->setDefault(true);
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TAboutDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The type is tested first because the cast to QMouseEvent is valid only for a mouse event.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // The label that got the press also gets the release after the pointer has left it, so the
        // position has to be checked: dragging off a link cancels the click.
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
    return QDialog::eventFilter(watched, event);
}

} // namespace kelvora
