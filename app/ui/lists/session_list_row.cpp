/*
 * Builds one list row from a look: a fixed-size marker slot holding a spinner and an idle mark, an
 * elided label that takes the spare width, and a slot where the relative time and the more-actions
 * button share one place. moreHolder is handed to a HoverReveal, and each change of its revealed
 * state runs m_timeFade so the time fades the opposite way. setContent picks the visible marker,
 * the label colour and the selected state. paintEvent draws the rounded box only while the row is
 * selected or hovered, which enterEvent and leaveEvent track. A left release inside the row emits
 * activated, and the button's click emits menuRequested.
 */
#include "ui/lists/session_list_row.h"

#include "ui/look/icons.h"
#include "ui/look/motion.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/hover_reveal.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>

namespace ui {

namespace {

// The marker slot keeps this size even when both markers are hidden (Marker::none), so the label
// starts at the same x in every row.
constexpr int kMarkerSize = 14;
constexpr int kSpinnerDiameter = 12;
constexpr int kDotSize = 8;

// The idle marker when the look gives no idle icon: a filled green circle over its whole fixed
// square.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(kDotSize, kDotSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::palette::green));
        p.drawEllipse(rect());
    }
};

} // namespace

// The relative time, drawn in its own colour at the opacity of its fade: an
// opacity effect on a label inside a scrolled list is not drawn when the
// list is rendered off screen, and a colour kept in the palette would give
// way to an ancestor's style sheet.
class SessionListRow::FadingLabel : public QLabel {
public:
    FadingLabel(theme::Color colour, QWidget *parent) : QLabel(parent), m_colour(colour) {}

    double opacity() const { return m_opacity; }
    // Called on every frame of m_timeFade; update() repaints with the new opacity.
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // At zero the time is left undrawn, so nothing shows through beside the revealed button.
        if (m_opacity <= 0.0)
            return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.setPen(QColor(m_colour));
        p.setFont(font());
        // Text is drawn with the label's own font and alignment but m_colour, so the palette and
        // style sheets do not change the time's colour.
        p.drawText(rect(), int(alignment()), text());
    }

private:
    theme::Color m_colour;
    double m_opacity = 1.0;
};

SessionListRow::SessionListRow(const SessionListRowLook &look, QWidget *parent) : QWidget(parent), m_look(look)
{
    setObjectName(look.objectPrefix + QStringLiteral("Row"));
    // With fixedHeight the row is exactly `height`; otherwise it may grow taller than `height` but
    // never shorter.
    if (look.fixedHeight)
        setFixedHeight(look.height);
    else
        setMinimumHeight(look.height);
    // Makes Qt deliver hover events to the row.
    setAttribute(Qt::WA_Hover);
    if (look.pointingCursor)
        setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(look.margins);
    row->setSpacing(8);

    auto *marker = new QWidget(this);
    marker->setFixedSize(kMarkerSize, kMarkerSize);
    auto *markerLayout = new QHBoxLayout(marker);
    markerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(kSpinnerDiameter, marker);
    m_spinner->setObjectName(look.objectPrefix + QStringLiteral("Spinner"));
    m_spinner->setColor(look.spinner);
    if (look.idleIcon) {
        auto *icon = new QLabel(marker);
        // The icon pixmap is rendered once, at the row's device pixel ratio at construction time.
        icon->setPixmap(iconPixmap(*look.idleIcon, look.idleIconColour, kMarkerSize, devicePixelRatioF()));
        m_idle = icon;
    } else {
        m_idle = new Dot(marker);
    }
    markerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    markerLayout->addWidget(m_idle, 0, Qt::AlignCenter);
    row->addWidget(marker);

    // Stretch 1 gives the label all the width left between the marker slot and the fixed time
    // slot.
    m_label = ElidedLabel::rowLabel(this);
    m_label->setObjectName(look.objectPrefix + QStringLiteral("Label"));
    m_label->setFont(theme::font::ui(look.labelPixelSize));
    row->addWidget(m_label, 1);

    // A fixed width keeps the label's width the same whether the time or the button is showing.
    auto *slot = new QWidget(this);
    slot->setFixedWidth(look.timeSlotWidth);
    auto *stack = new QStackedLayout(slot);
    // StackAll keeps both pages visible at once, so the time can fade while the button is shown;
    // the current widget only decides which page lies on top.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_time = new FadingLabel(look.time, slot);
    m_time->setObjectName(look.objectPrefix + QStringLiteral("Time"));
    m_time->setFont(theme::font::ui(theme::font::kCaption));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *moreHolder = new QWidget(slot);
    auto *moreLayout = new QHBoxLayout(moreHolder);
    moreLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the button to the right edge, over the right-aligned time.
    moreLayout->addStretch();
    m_more = new IconButton("more_horiz"_icon, QStringLiteral("更多"), look.actionSize, moreHolder);
    m_more->setObjectName(look.objectPrefix + QStringLiteral("More"));
    moreLayout->addWidget(m_more);
    stack->addWidget(m_time);
    stack->addWidget(moreHolder);
    // The button lies on top and the time lets clicks through: the label
    // covers the button's place and would otherwise take the click, which
    // then reaches the row and opens the session.
    stack->setCurrentWidget(moreHolder);
    m_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(slot);

    m_reveal = new HoverReveal(this);
    m_reveal->addRevealed(moreHolder);
    // The time fades the other way.
    m_timeFade.setDuration(theme::metrics::kHoverFadeMs);
    connect(&m_timeFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_time->setOpacity(value.toDouble()); });
    connect(m_reveal, &HoverReveal::revealedChanged, this, [this](bool revealed) {
        // Stopping first lets a reversal begin from the current opacity. For example, leaving the
        // row when the fade has reached 0.4 runs 0.4 → 1.0 over the full duration.
        m_timeFade.stop();
        // When animations are frozen, the time jumps straight to its end opacity and no animation
        // runs.
        if (animationsFrozen()) {
            m_time->setOpacity(revealed ? 0.0 : 1.0);
            return;
        }
        m_timeFade.setStartValue(m_time->opacity());
        m_timeFade.setEndValue(revealed ? 0.0 : 1.0);
        m_timeFade.start();
    });
    // The row does not open the menu itself; the owner answers menuRequested and should call
    // setMenuOpen while the menu is up.
    connect(m_more, &QAbstractButton::clicked, this, &SessionListRow::menuRequested);
}

// Marker::none hides both the spinner and the idle mark, which leaves an empty slot of
// kMarkerSize.
void SessionListRow::setContent(Marker marker, const QString &label, const QString &time, bool selected)
{
    m_selected = selected;
    m_spinner->setVisible(marker == Marker::busy);
    m_idle->setVisible(marker == Marker::idle);
    m_label->setText(label);
    m_label->setColor(selected ? m_look.selectedText : m_look.text);
    m_time->setText(time);
    // Repaints the box, because a change of `selected` changes its fill and border.
    update();
}

void SessionListRow::setActionsEnabled(bool enabled) { m_reveal->setEnabled(enabled); }
// Pinning keeps the button revealed while the pointer is over the open menu rather than over the
// row.
void SessionListRow::setMenuOpen(bool open) { m_reveal->setPinned(open); }
bool SessionListRow::isMoreShown() const { return m_reveal->isRevealed(); }
QString SessionListRow::labelText() const { return m_label->text(); }
QString SessionListRow::timeText() const { return m_time->text(); }
QWidget *SessionListRow::moreButton() const { return m_more; }

void SessionListRow::paintEvent(QPaintEvent *)
{
    // A row that is neither selected nor hovered paints no background at all.
    if (!m_selected && !m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // On the pixel centres, so a border is one sharp pixel.
    const QMargins &inset = m_look.boxInset;
    // Example: a 200×40 row with an inset of 4 on every side gives a box from 4.5 to 195.5 across;
    // the 1 px border then covers exactly pixel column 4.
    const QRectF box =
        QRectF(rect()).adjusted(inset.left() + 0.5, inset.top() + 0.5, -inset.right() - 0.5, -inset.bottom() - 0.5);
    if (m_selected && m_look.selectedBorder)
        p.setPen(QPen(QColor(*m_look.selectedBorder), 1));
    else
        p.setPen(Qt::NoPen);
    // Selection takes precedence over hover: a hovered selected row keeps selectedFill.
    p.setBrush(QColor(m_selected ? m_look.selectedFill : m_look.hoverFill));
    p.drawRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
}

void SessionListRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release still inside the row activates it, so pressing, dragging out and
    // releasing cancels the activation.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT activated();
    QWidget::mouseReleaseEvent(event);
}

void SessionListRow::enterEvent(QEnterEvent *event)
{
    // m_hovered only drives the hover box; revealing the button is left to m_reveal.
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SessionListRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace ui
