#pragma once
// Keeps a rounded card's corners round whatever its children paint: a scroll
// area or a filled body reaching the card's edge would square them off.
//
// The clip is a child laid over the whole card, above every other child, that
// clears the pixels outside the rounded outline. That works where the card is
// drawn into a picture with transparency first, which is the case for a card
// with a graphics effect (the dialogs' shadow); without one it draws nothing,
// as clearing would punch holes into the window itself.
#include <QWidget>

namespace ui {

class CornerClip : public QWidget {
public:
    CornerClip(QWidget *card, qreal radius);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

} // namespace ui
