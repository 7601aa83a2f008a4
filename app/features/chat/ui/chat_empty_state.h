#pragma once
// What a new chat shows before its first message: the logo on a light red
// square, "开始对话", "与 Miravel 助手进行实时对话", the current case when
// one is selected, and six suggestions. A suggestion only fills the composer.
#include <QScrollArea>
#include <optional>

class QLabel;

class ChatEmptyState : public QScrollArea {
    Q_OBJECT
public:
    static const QStringList &suggestions();

    explicit ChatEmptyState(QWidget *parent = nullptr);
    // "当前案件：<name>" under the subtitle; none hides it.
    void setCaseName(const std::optional<QString> &name);
    QString caseHintText() const;
    void setMaxContentWidth(int width);

Q_SIGNALS:
    void suggestionChosen(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeColumn();

    QWidget *m_page = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_caseHint = nullptr;
    QLabel *m_caseText = nullptr;
    int m_maxWidth = 620;
};
