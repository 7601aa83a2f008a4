#pragma once
// A skill's card in the skill centre's grids: the letter badge on the
// skill's colours, the name on one line and the description on at most two.
// A store card carries its state at the end: a check mark when installed, a
// spinner while it installs, else the install button.
#include "ui/widgets/elided_lines_cache.h"

#include <QWidget>

class QAbstractButton;

namespace ui {
class Spinner;
}

enum class StoreCardState {
    none,
    installable,
    installing,
    installed
};

class SkillCard : public QWidget {
    Q_OBJECT
public:
    // `badgeSeed` picks the badge's colours.
    SkillCard(const QString &title, const QString &description, const QString &badgeLetter, const QString &badgeSeed,
              StoreCardState storeState = StoreCardState::none, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    StoreCardState storeState() const { return m_storeState; }
    QAbstractButton *installButton() const { return m_install; }
    bool isHovered() const { return m_hovered; }

Q_SIGNALS:
    void tapped();
    void installRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect trailingRect() const;

    QString m_title;
    // Laid out once per width: a card paints again on every hover.
    ui::ElidedLinesCache m_titleLine{1};
    ui::ElidedLinesCache m_descriptionLines{2};
    QString m_badgeLetter;
    int m_badgeColor;
    StoreCardState m_storeState;
    QAbstractButton *m_install = nullptr;
    ui::Spinner *m_spinner = nullptr;
    bool m_hovered = false;
    bool m_pressed = false;
};
