#pragma once
// The chat's message input: at least two lines, grows with its text up to
// 180 px and then scrolls with its bar on the right. Enter sends (unless a
// reply streams), Shift+Enter inserts a line break, the keypad's Enter and key
// repeats are left to the editor. At most 4000 user-perceived characters;
// typing or pasting past that is cut at the limit. It takes no drops: files
// dropped on it reach the bar, which attaches them.
#include <QPlainTextEdit>

class ChatInputField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatInputField(int maxLength, QWidget *parent = nullptr);

    void setStreaming(bool streaming);
    bool isStreaming() const { return m_streaming; }
    int maxLength() const { return m_maxLength; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Enter was pressed while no reply streams; the screen takes the text.
    void sendRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int preferredHeight() const;
    void updateHeight();

    int m_maxLength;
    bool m_streaming = false;
};
