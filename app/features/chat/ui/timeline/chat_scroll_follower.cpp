#include "features/chat/ui/timeline/chat_scroll_follower.h"

#include "ui/look/motion.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QTimer>

ChatScrollFollower::ChatScrollFollower(QScrollBar *bar, int zone, std::function<void(bool)> onZoneChanged,
                                       QObject *parent)
    : QObject(parent), m_bar(bar), m_zone(zone), m_onZoneChanged(std::move(onZoneChanged))
{
    const auto report = [this] {
        if (m_bar && m_onZoneChanged)
            m_onZoneChanged(m_bar->maximum() - m_bar->value() <= m_zone);
    };
    connect(bar, &QScrollBar::valueChanged, this, report);
    connect(bar, &QScrollBar::rangeChanged, this, report);
    // The list grows while it is taken to its end (a long reply is built over
    // several turns after its turn has ended): the end it goes to moves along.
    connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_animation && m_animation->state() == QAbstractAnimation::Running)
            m_animation->setEndValue(maximum);
    });
    // The user scrolling takes over.
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
        if (m_animation)
            m_animation->stop();
    });
}

void ChatScrollFollower::scrollToBottom(bool animated, int retryCount)
{
    QTimer::singleShot(0, this, [this, animated, retryCount] { scrollNow(animated, retryCount); });
}

void ChatScrollFollower::scrollNow(bool animated, int retryCount)
{
    if (!m_bar)
        return;
    const int maximum = m_bar->maximum();
    if (maximum <= 0) {
        if (retryCount > 0)
            QTimer::singleShot(50, this, [this, animated, retryCount] { scrollNow(animated, retryCount - 1); });
        return;
    }
    const int before = m_bar->value();
    if (m_animation)
        m_animation->stop();
    if (animated && !ui::animationsFrozen()) {
        auto *animation = new QPropertyAnimation(m_bar, "value", this);
        animation->setDuration(500);
        animation->setEasingCurve(QEasingCurve::InOutCubic);
        animation->setEndValue(maximum);
        // Ends at the end as it is then, should the list grow on its last frame.
        connect(animation, &QPropertyAnimation::finished, this, [this] {
            if (m_bar)
                m_bar->setValue(m_bar->maximum());
        });
        m_animation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_bar->setValue(maximum);
    }
    // The list may still grow (rows laid out late): try again.
    if (retryCount > 0 && std::abs(maximum - before) > 1)
        QTimer::singleShot(50, this, [this, animated, retryCount] { scrollNow(animated, retryCount - 1); });
}
