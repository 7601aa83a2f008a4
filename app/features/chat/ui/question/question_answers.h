#pragma once
// The answers the user gives in the question overlay, and the answer text
// sent back to the engine: one line per question, "· q-<i> → <answer>",
// numbered from 0. A multi-line free-text answer keeps its lines: the lines
// after the first are indented by two spaces and read back as part of it by
// the tool-call bubble.
#include "features/chat/models/ask_user_question_data.h"

#include <QMap>
#include <QSet>
#include <QString>

class QuestionAnswers {
public:
    explicit QuestionAnswers(AskUserQuestionData data = {});

    const AskUserQuestionData &data() const { return m_data; }

    // Tapping option `option` of question `question`: a single-choice
    // question keeps only that pick, a multiple-choice one toggles it.
    void tapOption(int question, int option);
    bool isPicked(int question, int option) const;
    void setText(int question, const QString &text);
    QString text(int question) const;

    bool isAnswered(int question) const;
    int answeredCount() const;
    bool allAnswered() const;
    // "<answered> / <questions>"
    QString progressText() const;
    QString answerText() const;

    // "A", "B", … "Z", then "AA", "AB", …
    static QString optionLetter(int index);

private:
    AskUserQuestionData m_data;
    QMap<int, QSet<int>> m_picks;
    QMap<int, QString> m_texts;
};
