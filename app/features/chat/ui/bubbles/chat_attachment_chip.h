#pragma once
// One attachment of a message bubble: a file icon and the file's base name on
// one line (cut with an ellipsis, the chip at most 280 px wide), the full path
// as its tooltip. In the bubble's colours; takes no clicks.
#include "features/chat/ui/bubbles/bubble_theme.h"

#include <QWidget>

class ChatAttachmentChip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 280;

    ChatAttachmentChip(const QString &path, const BubbleTheme &colors, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    QString shownName() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_path;
    QString m_name;
    BubbleTheme m_colors;
};
