#pragma once
// One bubble of the timeline in its row: the assistant's name line above it
// when asked, a 12 px gap above unless it follows another assistant item of
// the same reply, aligned left (assistant side) or right (user), at most
// `ChatResponsiveLayout::bubbleMaxWidth` wide, and an optional footer (the
// user bubble's copy button) right-aligned under it.
#include <QWidget>

class ChatAssistantHeader;

class ChatBubbleRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGapAbove = 12;

    explicit ChatBubbleRow(QWidget *parent = nullptr);

    void setPlacement(bool alignRight, bool showAssistantHeader, bool followsAssistantItem);
    bool showsAssistantHeader() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    // The bubble and its footer, made by the subclass (children of this row).
    void setBody(QWidget *body);
    void setFooter(QWidget *footer);
    // Room above a body that follows another item of the same reply (none by
    // default: a reply's texts read on); framed bodies keep their borders apart.
    void setGapAfterAssistantItem(int gap);
    // The bubble's width for the widest allowed; the whole width by default.
    virtual int bodyWidth(int maxWidth) const { return maxWidth; }
    // The width the row's bubble may take in a row `rowWidth` wide.
    int maxBodyWidth(int rowWidth) const;
    void relayout();

    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Geometry {
        QRect header;
        QRect body;
        QRect footer;
        int height = 0;
    };
    Geometry geometryFor(int width) const;

    ChatAssistantHeader *m_header = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_footer = nullptr;
    bool m_alignRight = false;
    bool m_followsAssistantItem = false;
    int m_gapAfterAssistantItem = 0;
};
