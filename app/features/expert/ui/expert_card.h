#pragma once
// The card of one expert in the store's grid: avatar, title (and the update
// pill), name, description and tags; the summon button fades in while the
// pointer is over the card. Every action goes back through a signal.
#include "features/expert/models/expert.h"
#include "ui/widgets/elided_lines_cache.h"

#include <QWidget>

class ExpertAvatar;
class QAbstractButton;

namespace ui {
class Button;
class Chip;
class HoverReveal;
} // namespace ui

class ExpertCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTags = 4;

    ExpertCard(const Expert &expert, bool hasUpdate, QWidget *parent = nullptr);

    const Expert &expert() const { return m_expert; }
    bool hasUpdate() const { return m_hasUpdate; }
    bool isHovered() const { return m_hovered; }
    QAbstractButton *summonButton() const;
    QAbstractButton *updatePill() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();
    void summonRequested();
    void updateRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    int textLeft() const;
    int titleWidth() const;

    Expert m_expert;
    bool m_hasUpdate;
    bool m_hovered = false;
    bool m_pressed = false;
    ExpertAvatar *m_avatar;
    ui::Chip *m_pill = nullptr;
    QWidget *m_tagRow = nullptr;
    ui::Button *m_summon;
    ui::HoverReveal *m_reveal;
    bool m_hasTitle;
    // Laid out once per width: the card paints again on every hover.
    ui::ElidedLinesCache m_titleLine{1};
    ui::ElidedLinesCache m_nameLine{1};
    ui::ElidedLinesCache m_descriptionLines;
};
