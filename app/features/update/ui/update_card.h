#pragma once
// The frame of the two update cards at the main frame's bottom-left corner:
// a white card with a title line (icon, title, optional second line, close
// button) over its body. It fades in over 300 ms while sliding up from 30 %
// of its height below its place, and plays that backwards to leave. The
// place itself is the parent's layout's; the motion is only drawn.
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace ui {
class IconButton;
}
class UpdateCardMotionEffect;

class UpdateCard : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCard(QWidget *parent = nullptr);

    // Shows the card and plays its entry (a leave under way is called off).
    void slideIn();
    // Plays the entry backwards, hides the card, then runs `done` (unless
    // the card went).
    void slideOut(std::function<void()> done);
    bool isSlidingOut() const { return bool(m_afterOut); }
    bool isSlidIn() const { return m_slidIn; }

protected:
    void setTitleLine(ui::IconName icon, theme::Color iconColor, const QString &title,
                      const QString &subtitle = QString());
    void setCloseVisible(bool visible);
    QVBoxLayout *bodyLayout() const { return m_body; }

    void paintEvent(QPaintEvent *event) override;

Q_SIGNALS:
    void slidInFinished();
    void closeClicked();

private:
    // The effect exists only while the card moves.
    void moveWith(qreal progress);
    void play(qreal to, QEasingCurve::Type easing);
    void finishOut();

    QVariantAnimation m_motion;
    QPointer<UpdateCardMotionEffect> m_effect;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    ui::IconButton *m_close = nullptr;
    QVBoxLayout *m_body = nullptr;
    qreal m_progress = 0; // 0: below and transparent, 1: in place
    bool m_slidIn = false;
    std::function<void()> m_afterOut;
};
