#pragma once
// The store's grid of expert cards: as many columns of at least 332 px as
// the width holds, cards sharing the width with 12 px between them.
#include <QList>
#include <QWidget>

class ExpertCard;

class ExpertGrid : public QWidget {
    Q_OBJECT
public:
    explicit ExpertGrid(QWidget *parent = nullptr);

    // Shows these cards in this order (the grid takes them over); cards no
    // longer in the list are deleted.
    void setCards(QList<ExpertCard *> cards);
    const QList<ExpertCard *> &cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<ExpertCard *> m_cards;
};
