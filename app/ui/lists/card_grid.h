#pragma once
// A grid of equal cards laid out by a rule of the width: the rule gives the
// columns, the card size and the gap; cards flow left to right, row by row.
// A margin lets each card's widget reach past its cell (for a shadow).
#include <QList>
#include <QWidget>
#include <functional>

namespace ui {

struct CardGridGeometry {
    int columns = 1;
    double cardWidth = 0;
    double cardHeight = 0;
    double gap = 0;
};

class CardGrid : public QWidget {
    Q_OBJECT
public:
    using Rule = std::function<CardGridGeometry(double width)>;

    CardGrid(Rule rule, int margin, QWidget *parent = nullptr);

    // Shows these cards in this order (the grid takes them over); the cards
    // shown before and not among them are deleted.
    void setCardWidgets(QList<QWidget *> cards);
    const QList<QWidget *> &cardWidgets() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    Rule m_rule;
    int m_margin;
    QList<QWidget *> m_cards;
};

// A grid whose cards are all of type T.
template <typename T>
class TypedCardGrid : public CardGrid {
public:
    using CardGrid::CardGrid;

    void setCards(const QList<T *> &cards) { setCardWidgets(QList<QWidget *>(cards.begin(), cards.end())); }
    QList<T *> cards() const
    {
        QList<T *> typed;
        for (QWidget *card : cardWidgets())
            typed << static_cast<T *>(card);
        return typed;
    }
};

} // namespace ui
