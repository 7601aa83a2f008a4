/*
 * Builds a bordered text field whose editor is a QLineEdit for one line or a QPlainTextEdit for
 * several. A ui::TextLimit, given the counter label, governs the length and the count. The frame's
 * fixed height is the top padding, plus the editor's fixed height, plus a bottom band sized for
 * the counter alone or for the counter and a trailing control. resizeEvent places those two
 * overlays in that band. An event filter on the editor tracks its focus, so paintEvent can colour
 * the border.
 */
#include "features/tasks/ui/automation_input_counter_field.h"

#include "features/tasks/ui/automation_dialog_widgets.h"
#include "ui/look/text_field_style.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/text_limit.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kPaddingX = 12;
constexpr int kPaddingTop = 10;
// Room kept under the text for the counter, or for the counter and the control.
constexpr int kBottomPlain = 20;
constexpr int kBottomWithTrailing = 44;
constexpr int kTrailingLeft = 12;
// The trailing control sits 12 px from the left and 9 px above the bottom edge.
constexpr int kTrailingBottom = 9;

} // namespace

AutomationInputCounterField::AutomationInputCounterField(Options options, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("automationInputField"));
    m_trailing = options.trailing;
    const QFont font = theme::font::ui(theme::font::kText);
    // Editor heights are whole multiples of this line spacing plus 4 px.
    const int lineHeight = QFontMetrics(font).lineSpacing();
    const int bottom = m_trailing ? kBottomWithTrailing : kBottomPlain;

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPaddingX, kPaddingTop, kPaddingX, bottom);
    column->setSpacing(0);
    // A minLines of 1 or less, zero and negative included, picks the one-line editor.
    if (options.minLines <= 1) {
        m_line = new QLineEdit(this);
        m_line->setFont(font);
        m_line->setPlaceholderText(options.hintText);
        m_line->setStyleSheet(ui::textFieldStyle(ui::kBareTextField));
        m_line->setFixedHeight(lineHeight + 4);
        // Both branches set m_limit, so the setCounterLabel call below always has one.
        m_limit = new ui::TextLimit(m_line, options.maxLength);
        connect(m_line, &QLineEdit::textChanged, this, &AutomationInputCounterField::textChanged);
        column->addWidget(m_line);
    } else {
        m_plain = new QPlainTextEdit(this);
        m_plain->setFont(font);
        m_plain->setPlaceholderText(options.hintText);
        m_plain->setStyleSheet(ui::textFieldStyle(ui::kBareTextField, QStringLiteral("QPlainTextEdit")));
        m_plain->setFrameShape(QFrame::NoFrame);
        m_plain->document()->setDocumentMargin(0);
        // Tab moves focus instead of typing a tab character.
        m_plain->setTabChangesFocus(true);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // For minLines 3 and a 17 px line spacing the editor is 55 px high, and the frame becomes
        // 10 + 55 + the bottom band.
        m_plain->setFixedHeight(options.minLines * lineHeight + 4);
        m_limit = new ui::TextLimit(m_plain, options.maxLength);
        // QPlainTextEdit::textChanged carries no text, so the text is read here and sent on in the
        // field's own signal.
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this] { Q_EMIT textChanged(m_plain->toPlainText()); });
        column->addWidget(m_plain);
    }
    // The filter watches the editor's focus changes so the border can follow them.
    editor()->installEventFilter(this);

    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("inputCounter"));
    ui::setTextRole(m_counter, {theme::font::ui(theme::font::kCaption), theme::palette::textHint});
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The counter ignores the mouse, so presses in its band reach the frame behind it.
    m_counter->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_limit->setCounterLabel(m_counter);
    if (m_trailing) {
        // Reparented into the frame and raised above the layout's children; it is placed by hand
        // in placeOverlays, not added to the layout.
        m_trailing->setParent(this);
        m_trailing->raise();
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only the height is fixed, taken from the editor's fixed height; the width follows the
    // layout.
    setFixedHeight(kPaddingTop + editor()->height() + bottom);
}

QWidget *AutomationInputCounterField::editor() const
{
    // The constructor sets exactly one of m_line and m_plain.
    return m_line ? static_cast<QWidget *>(m_line) : static_cast<QWidget *>(m_plain);
}

QString AutomationInputCounterField::text() const { return m_line ? m_line->text() : m_plain->toPlainText(); }

void AutomationInputCounterField::setText(const QString &text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_plain->setPlainText(text);
}

bool AutomationInputCounterField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // FocusIn sets the flag and FocusOut clears it; every event still goes on to the base
        // filter.
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    return QFrame::eventFilter(watched, event);
}

void AutomationInputCounterField::paintEvent(QPaintEvent *)
{
    paintAutomationBox(this, m_focused ? theme::palette::primary : theme::palette::border);
}

void AutomationInputCounterField::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeOverlays();
}

void AutomationInputCounterField::placeOverlays()
{
    // Right-aligned across the width, so a longer count needs no new place.
    const int counterHeight = m_counter->sizeHint().height();
    // The counter spans the inner width, 3 px above the bottom edge.
    m_counter->setGeometry(kPaddingX, height() - counterHeight - 3, width() - 2 * kPaddingX, counterHeight);
    if (m_trailing) {
        // adjustSize comes first, so a control whose size hint changed is measured again before it
        // is placed.
        m_trailing->adjustSize();
        m_trailing->move(kTrailingLeft, height() - kTrailingBottom - m_trailing->height());
    }
}
