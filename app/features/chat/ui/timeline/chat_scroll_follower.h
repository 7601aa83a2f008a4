#pragma once
// Keeps a chat list at its end: scrolls to the bottom when the conversation
// asks (animated over 500 ms or at once, trying again every 50 ms while the
// list is still growing into place), and tells the conversation whether the
// list is within the auto-scroll zone of its end.
#include <QObject>
#include <QPointer>
#include <QScrollBar>
#include <functional>

class QPropertyAnimation;

class ChatScrollFollower : public QObject {
    Q_OBJECT
public:
    // `onZoneChanged` hears, after every scroll change, whether the list is
    // within `zone` of its end.
    ChatScrollFollower(QScrollBar *bar, int zone, std::function<void(bool)> onZoneChanged, QObject *parent = nullptr);

    // Scrolls to the end after the current turn of the event loop.
    void scrollToBottom(bool animated, int retryCount);

private:
    void scrollNow(bool animated, int retryCount);

    QPointer<QScrollBar> m_bar;
    int m_zone;
    std::function<void(bool)> m_onZoneChanged;
    QPointer<QPropertyAnimation> m_animation;
};
