#pragma once
// The agent's questions, answered above the chat input: a header with the
// progress "a / n" and a toggle ("收起问答区"/"展开问答区"), the questions
// (choice tiles lettered A, B, … or check boxes, or a free-text field), and
// "跳过" and "完成" ("提交中" while the answer is sent).
#include "features/chat/ui/question/question_answers.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QScrollArea;
namespace ui {
class Button;
class IconButton;
} // namespace ui

class ChatAskUserQuestionOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 820;

    using SkipAction = std::function<QCoro::Task<>()>;
    using SubmitAction = std::function<QCoro::Task<>(QString)>;

    ChatAskUserQuestionOverlay(const AskUserQuestionData &data, SkipAction onSkip, SubmitAction onSubmit,
                               QWidget *parent = nullptr);

    const QuestionAnswers &answers() const { return m_answers; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool isSubmitting() const { return m_submitting; }
    // The height the chat leaves for the overlay; the question list keeps 70 px
    // less (at least 80). Unbounded (negative): the list is at most 250 px.
    void setAvailableHeight(int height);

    // Sends the answer text / the skip; rethrows what the action threw.
    QCoro::Task<> submit();
    QCoro::Task<> skip();

    // For tests: the option tiles of a question and its text field.
    QList<QWidget *> optionTiles(int question) const;
    QPlainTextEdit *textField(int question) const;
    ui::Button *submitButton() const { return m_submit; }
    ui::Button *skipButton() const { return m_skip; }
    QString progressText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class OptionTile;

    QCoro::Task<> run(bool submitting);
    QCoro::Task<> runFromButton(bool submitting);
    void refresh();
    void updateListHeight();
    QWidget *buildQuestion(int index, QWidget *parent);

    QuestionAnswers m_answers;
    SkipAction m_onSkip;
    SubmitAction m_onSubmit;
    bool m_expanded = true;
    bool m_submitting = false;
    int m_availableHeight = -1;

    QLabel *m_progress = nullptr;
    ui::IconButton *m_toggle = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_bodyClip = nullptr; // opens and closes the body, animated
    QScrollArea *m_list = nullptr;
    QWidget *m_listContent = nullptr;
    ui::Button *m_skip = nullptr;
    ui::Button *m_submit = nullptr;
    QList<QList<QWidget *>> m_tiles;
    QList<QPlainTextEdit *> m_fields;
};
