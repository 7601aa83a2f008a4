/*
 * Shows a floating card that slides in and out by fading and lowering its drawing through a
 * graphics effect, while the layout keeps the card in place. One QVariantAnimation drives a
 * progress from 0 (gone) to 1 (in place); moveWith applies each value to the effect. When the
 * animation finishes, a pending m_afterOut means a slide-out ended and finishOut hides the card;
 * otherwise the effect is removed and slidInFinished is emitted. With frozen animations, or when
 * the card already sits at the target, the end is delivered on a zero-delay timer.
 */
#include "features/update/ui/update_card.h"

#include "ui/look/icons.h"
#include "ui/look/motion.h"
#include "ui/look/text_role.h"
#include "ui/shell/shell_providers.h"
#include "ui/widgets/icon_button.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// Draws the card faded and lowered while it moves; the layout keeps its place.
class UpdateCardMotionEffect : public QGraphicsEffect {
public:
    explicit UpdateCardMotionEffect(QObject *parent) : QGraphicsEffect(parent) {}

    // Opacity is clamped to [0, 1] and drop to at least 0; the bounding rect depends on the drop,
    // so it is updated before repainting.
    void setMotion(qreal opacity, int drop)
    {
        m_opacity = std::clamp(opacity, 0.0, 1.0);
        m_drop = std::max(0, drop);
        updateBoundingRect();
        update();
    }

    // The rect is extended by the drop, so the lowered drawing is not clipped: a drop of 12 adds
    // 12 px at the bottom.
    QRectF boundingRectFor(const QRectF &rect) const override { return rect.united(rect.translated(0, m_drop)); }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        // NoPad gives the source at its own size, and offset says where to draw it before the drop
        // is added.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        painter->save();
        painter->setOpacity(m_opacity);
        painter->drawPixmap(offset + QPoint(0, m_drop), pixmap);
        painter->restore();
    }

private:
    qreal m_opacity = 0;
    int m_drop = 0;
};

UpdateCard::UpdateCard(QWidget *parent) : QWidget(parent)
{
    setFixedWidth(theme::update::kCardWidth);
    // Registered as a floating window overlay with the card's corner radius.
    windowOverlaysProvider().get().add(this, ui::OverlayKind::floating, theme::metrics::kRadiusCard);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 12, 16);
    column->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(theme::metrics::kIconLarge, theme::metrics::kIconLarge);
    titleRow->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("updateCardTitle"));
    ui::setTextRole(m_title, {theme::font::ui(theme::font::kText, QFont::DemiBold), theme::update::title});
    texts->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("updateCardVersion"));
    ui::setTextRole(m_subtitle, {theme::font::ui(theme::font::kSmall, QFont::Medium), theme::update::version});
    m_subtitle->hide();
    texts->addWidget(m_subtitle);
    titleRow->addLayout(texts, 1);
    m_close = new ui::IconButton("close"_icon, QStringLiteral("关闭"), 24, this);
    m_close->setObjectName(QStringLiteral("updateCardClose"));
    connect(m_close, &QAbstractButton::clicked, this, &UpdateCard::closeClicked);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(titleRow);
    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    m_body->setContentsMargins(30, 0, 4, 0);
    column->addLayout(m_body);

    // Each animation step moves the card to the animated progress.
    connect(&m_motion, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { moveWith(value.toReal()); });
    // Both directions end here; a set m_afterOut is what marks a slide-out.
    connect(&m_motion, &QVariantAnimation::finished, this, [this] {
        if (m_afterOut) {
            finishOut();
            return;
        }
        // In place: the card draws without the effect from now on.
        setGraphicsEffect(nullptr);
        m_slidIn = true;
        Q_EMIT slidInFinished();
    });
}

void UpdateCard::play(qreal to, QEasingCurve::Type easing)
{
    // From wherever the card is: a leave that interrupts the entry takes the
    // share of the time the entry had taken.
    m_motion.stop();
    // The current position is applied first, so the effect exists and matches the animation's
    // start value.
    moveWith(m_progress);
    m_motion.setStartValue(m_progress);
    m_motion.setEndValue(to);
    m_motion.setEasingCurve(easing);
    // The duration scales with the distance left: leaving from progress 0.4 takes 0.4 of kSlideMs,
    // and it never drops below 1 ms.
    m_motion.setDuration(std::max(1, int(std::abs(to - m_progress) * theme::update::kSlideMs)));
    m_motion.start();
}

void UpdateCard::moveWith(qreal progress)
{
    m_progress = progress;
    if (!m_effect) {
        m_effect = new UpdateCardMotionEffect(this);
        setGraphicsEffect(m_effect);
    }
    // Opacity equals progress, and the drop shrinks to 0 as progress reaches 1; at progress 0.25
    // the card is lowered by 0.75 of height × kSlideShare.
    m_effect->setMotion(progress, int(height() * theme::update::kSlideShare * (1.0 - progress)));
}

void UpdateCard::slideIn()
{
    // A leave under way is called off: the card stays.
    m_afterOut = nullptr;
    m_motion.stop();
    m_slidIn = false;
    show();
    raise();
    // The card is placed at once when animations are frozen or it already sits fully in place.
    if (ui::animationsFrozen() || m_progress >= 1) {
        // Screenshots and tests (or already in place): at once; the end still
        // arrives as an event.
        setGraphicsEffect(nullptr);
        m_progress = 1;
        QPointer<UpdateCard> self(this);
        // The zero-delay timer emits after slideIn returns; it does nothing if the card was
        // destroyed, hidden again, or has already reported being in place.
        QTimer::singleShot(0, this, [self] {
            if (!self || self->isHidden() || self->m_slidIn)
                return;
            self->m_slidIn = true;
            Q_EMIT self->slidInFinished();
        });
        return;
    }
    play(1, QEasingCurve::OutCubic);
}

void UpdateCard::slideOut(std::function<void()> done)
{
    // An empty callback becomes a no-op, so a non-null m_afterOut always marks a slide-out in
    // progress for the finished handler and the timer.
    m_afterOut = done ? std::move(done) : [] {};
    m_slidIn = false;
    m_motion.stop();
    // When animations are frozen, the card is already at 0, or it is hidden, the leave finishes on
    // the next event loop turn.
    if (ui::animationsFrozen() || m_progress <= 0 || isHidden()) {
        QPointer<UpdateCard> self(this);
        QTimer::singleShot(0, this, [self] {
            // If slideIn runs in the meantime it clears m_afterOut, so this timer does nothing.
            if (self && self->m_afterOut)
                self->finishOut();
        });
        return;
    }
    play(0, QEasingCurve::InCubic);
}

void UpdateCard::finishOut()
{
    setGraphicsEffect(nullptr);
    m_progress = 0;
    hide();
    if (m_afterOut) {
        // The callback is moved out and cleared before it is called, so a slide-out it starts sets
        // its own m_afterOut without that being cleared afterwards.
        const auto done = std::move(m_afterOut);
        m_afterOut = nullptr;
        done();
    }
}

void UpdateCard::setTitleLine(ui::IconName icon, theme::Color iconColor, const QString &title, const QString &subtitle)
{
    // The icon is rendered at the widget's device pixel ratio to stay sharp on scaled screens.
    m_icon->setPixmap(ui::iconPixmap(icon, iconColor, theme::metrics::kIconLarge, devicePixelRatioF()));
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // An empty subtitle hides its label, so no blank line takes space under the title.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void UpdateCard::setCloseVisible(bool visible) { m_close->setVisible(visible); }

void UpdateCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The half-pixel inset puts the 1 px border on pixel centres inside the widget's rect.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadiusCard,
                        theme::metrics::kRadiusCard);
    p.fillPath(card, QColor(theme::update::card));
    p.setPen(QPen(QColor(theme::update::cardBorder), 1));
    p.drawPath(card);
}
