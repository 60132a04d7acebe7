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

TForm1::TForm1(IShell &shell, IMessageBoxes &boxes, QWidget *parent)
    : QDialog(parent)
    , FShell(shell)
    , FMessageBoxes(boxes)
{
    setObjectName(QStringLiteral("Form1"));
    CreateControls();
}

void TForm1::CreateControls()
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
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const QIcon icon = ProgramIcon();
    setWindowIcon(icon);

    auto *image1 = new QLabel(this);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setAccessibleName(QStringLiteral("Значок Kelvora"));
    image1->setAccessibleDescription(QStringLiteral("Значок программы"));
    image1->setGeometry(8, 8, 36, 33);
    image1->setPixmap(icon.pixmap(32, 32));
    image1->setAlignment(Qt::AlignCenter);

    QLabel *label1 = PlainLabel(QStringLiteral("Label1"), QStringLiteral("Программа - Kelvora"), this,
                                QRect(52, 14, 250, 22));
    label1->setFont(PixelFont(tahoma, 17, true));
    label1->setAccessibleDescription(QStringLiteral("Название программы"));

    auto *groupBox1 = new QGroupBox(QStringLiteral("Контактная информация"), this);
    groupBox1->setObjectName(QStringLiteral("GroupBox1"));
    groupBox1->setAccessibleDescription(QStringLiteral("Сайт, почта и ICQ поддержки"));
    groupBox1->setGeometry(5, 52, 300, 101);
    groupBox1->setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
    QPalette blue = groupBox1->palette();
    // Labels on the button-face background draw in the button-text role.
    blue.setColor(QPalette::WindowText, Qt::blue);
    blue.setColor(QPalette::ButtonText, Qt::blue);
    groupBox1->setPalette(blue);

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
    for (int pixels = 13; pixels >= 9; --pixels) {
        rowFont = PixelFont(tahoma, pixels);
        const QFontMetrics metrics(rowFont);
        labelWidth = 0;
        int valueWidth = 0;
        for (const TRow &row : rows) {
            labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row.label));
            valueWidth = std::max(valueWidth, metrics.horizontalAdvance(row.value));
        }
        if (left + labelWidth + 2 + valueWidth + right <= groupBox1->width())
            break;
    }
    const int valueLeft = left + labelWidth + 2;
    QLabel *values[3] = {};
    int top = 22;
    for (int i = 0; i < 3; ++i, top += 24) {
        QLabel *label = PlainLabel(QString::fromLatin1(rows[i].labelName), rows[i].label, groupBox1,
                                   QRect(left, top, labelWidth, 18));
        values[i] = PlainLabel(QString::fromLatin1(rows[i].valueName), rows[i].value, groupBox1,
                               QRect(valueLeft, top, groupBox1->width() - valueLeft - right, 18));
        label->setAccessibleDescription(QStringLiteral("Подпись"));
        values[i]->setAccessibleDescription(rows[i].description);
        for (QLabel *text : {label, values[i]}) {
            text->setFont(rowFont);
            text->setPalette(blue);
        }
    }
    Label6 = values[0];
    Label9 = values[1];
    for (QLabel *link : {Label6, Label9}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    bClose = new QPushButton(QStringLiteral("Закрыть"), this);
    bClose->setObjectName(QStringLiteral("bClose"));
    bClose->setAccessibleDescription(QStringLiteral("Закрыть окно «О программе»"));
    bClose->setGeometry(311 - 8 - 87, 266 - 8 - 25, 87, 25);
    bClose->setDefault(true);
    connect(bClose, &QPushButton::clicked, this, &QDialog::reject);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        auto *label = qobject_cast<QLabel *>(watched);
        // A click counts where the button comes up over the link.
        if (label && label->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            if (label == Label6) {
                Label6Click();
                return true;
            }
            if (label == Label9) {
                Label9Click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TForm1::Label6Click()
{
    OpenLink(FShell, FMessageBoxes, this, QString::fromUtf8(HomePageUrl));
}

void TForm1::Label9Click()
{
    OpenLink(FShell, FMessageBoxes, this, QStringLiteral("mailto:") + QString::fromUtf8(SupportMailAddress));
}

} // namespace kelvora
