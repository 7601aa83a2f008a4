#include "screens/sidebar/session_row.h"

#include "core/storage/directories.h"
#include "ui/elided_label.h"
#include "ui/hover_reveal.h"
#include "ui/icon_button.h"
#include "ui/motion.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>

namespace {

constexpr int kMarkerSize = 8;

class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(kMarkerSize, kMarkerSize); }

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

// The relative time, drawn at the opacity of its fade.
class FadingLabel : public QLabel {
public:
    using QLabel::QLabel;

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (m_opacity <= 0.0)
            return;
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(rect(), int(alignment()), text());
    }

private:
    double m_opacity = 1.0;
};

} // namespace

SessionRow::SessionRow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sessionRow"));
    setMinimumHeight(theme::shell::kSessionRowMinHeight);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(8);

    auto *marker = new QWidget(this);
    marker->setFixedSize(14, 14);
    auto *markerLayout = new QHBoxLayout(marker);
    markerLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new ui::Spinner(12, marker);
    m_dot = new Dot(marker);
    markerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    markerLayout->addWidget(m_dot, 0, Qt::AlignCenter);
    row->addWidget(marker);

    m_label = ui::ElidedLabel::rowLabel(this);
    m_label->setObjectName(QStringLiteral("sessionLabel"));
    m_label->setFont(theme::font::ui(13));
    row->addWidget(m_label, 1);

    auto *slot = new QWidget(this);
    slot->setFixedWidth(theme::shell::kSessionTimeSlotWidth);
    auto *stack = new QStackedLayout(slot);
    stack->setStackingMode(QStackedLayout::StackAll);
    m_time = new FadingLabel(slot);
    m_time->setObjectName(QStringLiteral("sessionTime"));
    m_time->setFont(theme::font::ui(11));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette timePalette = m_time->palette();
    timePalette.setColor(QPalette::WindowText, theme::palette::textHint);
    m_time->setPalette(timePalette);
    auto *moreHolder = new QWidget(slot);
    auto *moreLayout = new QHBoxLayout(moreHolder);
    moreLayout->setContentsMargins(0, 0, 0, 0);
    moreLayout->addStretch();
    m_more = new ui::IconButton("more_horiz"_icon, QStringLiteral("更多"), theme::shell::kRowActionSize, moreHolder);
    m_more->setObjectName(QStringLiteral("sessionMore"));
    moreLayout->addWidget(m_more);
    stack->addWidget(m_time);
    stack->addWidget(moreHolder);
    // The button lies on top and the time lets clicks through: the label
    // covers the button's place and would otherwise take the click, which
    // then reaches the row and opens the chat.
    stack->setCurrentWidget(moreHolder);
    m_time->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(slot);

    m_reveal = new ui::HoverReveal(this);
    m_reveal->addRevealed(moreHolder);
    // The time fades the other way. It paints its own opacity: an opacity
    // effect on a label inside a scrolled list is not drawn when the list is
    // rendered off screen.
    m_timeFade.setDuration(theme::metrics::kHoverFadeMs);
    connect(&m_timeFade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { static_cast<FadingLabel *>(m_time)->setOpacity(value.toDouble()); });
    connect(m_reveal, &ui::HoverReveal::revealedChanged, this, [this](bool revealed) {
        auto *time = static_cast<FadingLabel *>(m_time);
        m_timeFade.stop();
        if (ui::animationsFrozen()) {
            time->setOpacity(revealed ? 0.0 : 1.0);
            return;
        }
        m_timeFade.setStartValue(time->opacity());
        m_timeFade.setEndValue(revealed ? 0.0 : 1.0);
        m_timeFade.start();
    });
    connect(m_more, &QAbstractButton::clicked, this, [this] { Q_EMIT moreRequested(this); });
}

QWidget *SessionRow::moreButton() const { return m_more; }

void SessionRow::bind(const SessionRowState &state)
{
    m_state = state;
    const bool idle = !state.isStreaming && !state.session.sessionKey.trimmed().isEmpty();
    m_spinner->setVisible(state.isStreaming);
    m_dot->setVisible(idle);
    m_label->setText(state.session.label());
    m_label->setColor(state.isSelected ? theme::palette::primary : theme::palette::textDark);
    m_time->setText(formatRelativePastTime(state.session.updatedAt));
    m_reveal->setEnabled(hasActions());
    m_reveal->setPinned(false);
    update();
}

void SessionRow::setMenuOpen(bool open) { m_reveal->setPinned(open); }

void SessionRow::paintEvent(QPaintEvent *)
{
    if (!m_state.isSelected && !underMouse())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(4.5, 1.5, -4.5, -1.5);
    if (m_state.isSelected) {
        p.setPen(QPen(QColor(theme::palette::border), 1));
        p.setBrush(QColor(theme::palette::white));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::palette::hover));
    }
    p.drawRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
}

void SessionRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped(m_state.session);
    QWidget::mouseReleaseEvent(event);
}
