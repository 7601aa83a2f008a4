#pragma once
// A result card in the timeline: a white card with the type's icon on its
// tinted square, the title (the type's label when the card has none), the
// summary under it (at most two lines) and a chevron. The selected card's
// border takes the type colour. A click anywhere emits tapped().
#include "features/chat/ui/bubbles/chat_bubble_row.h"
#include "features/result_cards/models/result_card_data.h"

class ChatResultCardBubble : public ChatBubbleRow {
    Q_OBJECT
public:
    struct Options {
        bool showAssistantHeader = false;
        bool followsAssistantItem = false;
        bool selected = false;
    };

    explicit ChatResultCardBubble(QWidget *parent = nullptr);

    void setCard(const ResultCardData &card, const Options &options);
    const ResultCardData &card() const { return m_card; }
    bool isSelected() const { return m_selected; }
    QString title() const;
    QString summary() const;

Q_SIGNALS:
    void tapped();

private:
    class Card;

    ResultCardData m_card;
    bool m_selected = false;
    Card *m_body = nullptr;
};
