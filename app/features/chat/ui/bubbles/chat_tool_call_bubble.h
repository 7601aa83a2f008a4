#pragma once
// The tool calls of one reply step: a header with the count and the names of
// the tools (a click opens or closes the list) and, when open, one block per
// call with its icon and label, a preview of its arguments (the shell command
// with a copy icon), and a box with its result or the questions answered.
// A pending approval card stands under it, open or closed.
#include "features/chat/models/tool_call_bubble_data.h"
#include "features/chat/ui/bubbles/chat_bubble_row.h"

#include <QList>
#include <QPointer>
#include <QSet>

class QLabel;
class QVBoxLayout;

class ChatToolCallBubble : public ChatBubbleRow {
    Q_OBJECT
public:
    struct Options {
        bool showAssistantHeader = false;
        bool followsAssistantItem = false;
    };

    explicit ChatToolCallBubble(QWidget *parent = nullptr);

    // Shows `data`; the open state and opened entries stay while the bubble
    // shows the same id. `approvalCard` (owned by the bubble from now on)
    // opens the bubble; pass none once the approval is answered.
    void setData(const ToolCallBubbleData &data, const Options &options, QWidget *approvalCard = nullptr);
    const ToolCallBubbleData &data() const { return m_data; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool isEntryOpen(const QString &toolCallId) const { return m_openEntries.contains(toolCallId); }
    void toggleEntry(const QString &toolCallId);

    QString countText() const;
    QString summaryText() const;
    // The header row and each entry's arguments row (for tests).
    QWidget *headerRow() const;
    QWidget *argumentsRow(int entry) const;
    QWidget *resultBox(int entry) const;

private:
    class Header;
    class ArgumentsRow;
    class Entry;

    void rebuildEntries();

    ToolCallBubbleData m_data;
    bool m_expanded = false;
    QSet<QString> m_openEntries;

    QWidget *m_card = nullptr;
    QVBoxLayout *m_column = nullptr;
    Header *m_header = nullptr;
    QWidget *m_entriesBox = nullptr;
    QVBoxLayout *m_entriesLayout = nullptr;
    QList<Entry *> m_entries;
    QWidget *m_approvalSlot = nullptr;
    QPointer<QWidget> m_approval;
};
