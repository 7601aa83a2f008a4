/*
 * Paints and lays out the task dialog's small controls. paintAutomationBox draws the rounded white
 * box that the selector and workspace field share, each passing a border colour; the selector uses
 * it to mark focus. The model picker sizes itself from its elided label and repaints on hover. The
 * selector paints its value or a placeholder. The workspace field is a row of a folder mark, a
 * read-only line edit and two icon buttons whose clicks it re-emits as its own signals.
 */
#include "features/tasks/ui/automation_dialog_widgets.h"

#include "ui/look/icons.h"
#include "ui/look/keyboard_focus.h"
#include "ui/look/model_icon.h"
#include "ui/look/text_field_style.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/network_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

// The model name is elided beyond this width; sizeHint and paintEvent both go through shownLabel,
// so the measured and painted widths agree.
constexpr int kModelLabelMaxWidth = 120;
constexpr int kSelectorWidth = 120;
constexpr int kFieldHeight = 36;

} // namespace

void paintAutomationBox(QWidget *widget, const QColor &border)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half-pixel inset puts the 1 px stroke on pixel centres inside the widget, so the border
    // is neither clipped at the edges nor smeared over two pixels.
    box.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadius,
                       theme::metrics::kRadius);
    p.fillPath(box, QColor(theme::palette::white));
    p.setPen(QPen(border, 1));
    p.drawPath(box);
}

QLabel *makeAutomationDialogLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("automationDialogLabel"));
    ui::setTextRole(label, {theme::font::ui(theme::font::kBody, QFont::DemiBold), theme::palette::textSecondary});
    return label;
}

AutomationModelPickerButton::AutomationModelPickerButton(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("automationModelPicker"));
    setToolTip(QStringLiteral("选择模型"));
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font::ui(theme::font::kSmall));
    // The icon is a child at x 8, matching the 8 px left padding in sizeHint; paintEvent sets its
    // vertical place from the current height.
    m_icon = ui::makeModelIcon(QString(), 12, this);
    m_icon->move(8, 0);
    setFixedHeight(26);
}

void AutomationModelPickerButton::setModel(const QString &label, const QString &iconUrl)
{
    m_label = label;
    m_icon->setAddress(iconUrl.trimmed());
    // setText also sets the button's own text, while painting reads m_label; updateGeometry then
    // adjustSize make layouts and the button itself take the new sizeHint width.
    setText(label);
    updateGeometry();
    adjustSize();
    update();
}

QString AutomationModelPickerButton::shownLabel() const
{
    return fontMetrics().elidedText(m_label, Qt::ElideRight, kModelLabelMaxWidth);
}

// For a label 60 px wide the hint is 8 + 12 + 6 + 60 + 2 + 14 + 6 = 108 by 26.
QSize AutomationModelPickerButton::sizeHint() const
{
    // 8 | icon 12 | 6 | label | 2 | arrow 14 | 6
    return QSize(8 + 12 + 6 + fontMetrics().horizontalAdvance(shownLabel()) + 2 + 14 + 6, 26);
}

void AutomationModelPickerButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    // A radius of half the height gives fully round ends.
    pill.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, height() / 2.0);
    // The fill is darker while hovered or pressed.
    p.fillPath(pill, QColor(m_hovered || isDown() ? theme::palette::fillGrey : theme::palette::fillSubtle));
    m_icon->move(8, (height() - m_icon->height()) / 2);
    const int labelLeft = 8 + 12 + 6;
    const QString shown = shownLabel();
    const int labelWidth = fontMetrics().horizontalAdvance(shown);
    p.setPen(QColor(theme::palette::textSecondary));
    // The text box is the label's measured width plus one pixel; the arrow then starts 2 px after
    // the label, the same spacing sizeHint counts.
    p.drawText(QRect(labelLeft, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    ui::paintIcon(p, "keyboard_arrow_down"_icon, theme::palette::textTertiary,
                  QRectF(labelLeft + labelWidth + 2, (height() - 14) / 2.0, 14, 14));
}

void AutomationModelPickerButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AutomationModelPickerButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

AutomationSelectorField::AutomationSelectorField(const QString &placeholder, QWidget *parent)
    : QAbstractButton(parent), m_placeholder(placeholder)
{
    setCursor(Qt::PointingHandCursor);
    setFont(theme::font::ui(theme::font::kBody));
    // The fixed size keeps the selector at 120 by 36 in any layout, matching sizeHint.
    setFixedSize(kSelectorWidth, kFieldHeight);
}

void AutomationSelectorField::setValue(const QString &value)
{
    setText(value);
    update();
}

QSize AutomationSelectorField::sizeHint() const { return QSize(kSelectorWidth, kFieldHeight); }

void AutomationSelectorField::paintEvent(QPaintEvent *)
{
    // The border turns primary only while ui::showsFocusRing reports true for this widget.
    paintAutomationBox(this, ui::showsFocusRing(this) ? theme::palette::primary : theme::palette::border);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool empty = text().isEmpty();
    p.setPen(QColor(empty ? theme::palette::textHint : theme::palette::textDark));
    // Text keeps 12 px on the left and leaves 30 px on the right for the 16 px arrow drawn from
    // width - 28, which is x 92 to 108 of 120.
    const QRect textBox = rect().adjusted(12, 0, -30, 0);
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(empty ? m_placeholder : text(), Qt::ElideRight, textBox.width()));
    ui::paintIcon(p, "keyboard_arrow_down"_icon, theme::palette::textTertiary,
                  QRectF(width() - 28, (height() - 16) / 2.0, 16, 16));
}

AutomationWorkspaceField::AutomationWorkspaceField(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("automationWorkspaceField"));
    // Two pixels taller than the selector's 36.
    setFixedHeight(kFieldHeight + 2);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(6);
    auto *mark = new QLabel(this);
    mark->setPixmap(ui::iconPixmap("folder_outlined"_icon, theme::palette::textTertiary, theme::metrics::kIcon,
                                   devicePixelRatioF()));
    row->addWidget(mark);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("automationWorkspaceEdit"));
    m_edit->setReadOnly(true);
    // Read-only and unfocusable: the shown name changes only through setDisplayName, in answer to
    // the pick and clear buttons.
    m_edit->setFocusPolicy(Qt::NoFocus);
    m_edit->setPlaceholderText(QStringLiteral("自动生成目录"));
    m_edit->setFont(theme::font::ui(theme::font::kText));
    m_edit->setStyleSheet(ui::textFieldStyle(ui::kBareTextField));
    row->addWidget(m_edit, 1);
    m_clear = new ui::IconButton("close"_icon, QStringLiteral("清除"), 22, this);
    m_clear->setObjectName(QStringLiteral("automationWorkspaceClear"));
    m_clear->setIconSize(14);
    // Stays hidden until setDisplayName shows a name that is not blank.
    m_clear->hide();
    row->addWidget(m_clear);
    m_pick = new ui::IconButton("folder_open_outlined"_icon, QStringLiteral("选择文件夹"), 28, this);
    m_pick->setObjectName(QStringLiteral("automationWorkspacePick"));
    row->addWidget(m_pick);
    // Clicks are re-emitted as the field's own signals; choosing or clearing the folder is left to
    // whoever listens.
    connect(m_clear, &QAbstractButton::clicked, this, &AutomationWorkspaceField::clearRequested);
    connect(m_pick, &QAbstractButton::clicked, this, &AutomationWorkspaceField::pickRequested);
}

void AutomationWorkspaceField::setDisplayName(const QString &name)
{
    m_edit->setText(name);
    // Cursor at 0 so a long name shows its start rather than its end.
    m_edit->setCursorPosition(0);
    // A name of only spaces counts as empty and hides the clear button.
    m_clear->setVisible(!name.trimmed().isEmpty());
}

void AutomationWorkspaceField::paintEvent(QPaintEvent *) { paintAutomationBox(this, theme::palette::border); }
