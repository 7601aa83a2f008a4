#pragma once
// "历史 N" and a strip of chips, one per result card of the session, that
// scrolls sideways: wheel and trackpad move it at once, the arrows at its ends
// (shown only where there is more to see) move it by 70 % of its width. The
// selected chip is brought to the middle when the selection changes; a new
// card with nothing selected brings the strip to its end.
#include "features/result_cards/models/result_card_data.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QScrollBar;
namespace ui {
class Chip;
}

class SkillResultHistoryArrow : public QWidget {
    Q_OBJECT
public:
    SkillResultHistoryArrow(bool forward, QWidget *parent = nullptr);
    static constexpr int kBandWidth = 28;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_forward;
};

class SkillResultHistoryBar : public QWidget {
    Q_OBJECT
public:
    explicit SkillResultHistoryBar(QWidget *parent = nullptr);

    void setInputs(const QList<ResultCardData> &cards, const std::optional<QString> &selectedId);

    bool canScrollLeft() const { return m_canScrollLeft; }
    bool canScrollRight() const { return m_canScrollRight; }
    QString countText() const;
    QList<ui::Chip *> chips() const;
    QScrollBar *stripScrollBar() const;
    // The arrows' action: 70 % of the visible width back or forth, animated.
    void scrollByPage(bool forward);

Q_SIGNALS:
    void cardSelected(const ResultCardData &card);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void afterLayout();
    void centreSelected();
    void updateArrows();
    void placeArrows();
    void animateTo(int offset);
    void jumpTo(int offset);
    ui::Chip *chipFor(const ResultCardData &card);

    QLabel *m_count = nullptr;
    QWidget *m_stripBox = nullptr;
    QScrollArea *m_strip = nullptr;
    QWidget *m_row = nullptr;
    SkillResultHistoryArrow *m_left = nullptr;
    SkillResultHistoryArrow *m_right = nullptr;
    QPropertyAnimation *m_animation = nullptr;
    QHash<QString, QPointer<ui::Chip>> m_chips;
    QList<ResultCardData> m_cards;
    std::optional<QString> m_selectedId;
    bool m_laidOut = false;
    bool m_pendingScheduled = false;
    bool m_pendingFirst = false;
    bool m_pendingSelection = false;
    bool m_pendingGrew = false;
    bool m_canScrollLeft = false;
    bool m_canScrollRight = false;
};
