/*
 * Keeps the user's answers to a list of questions and turns them into the reply text. Option picks
 * are stored per question as a set of option indexes, and free text is stored per question as a
 * string; both maps are keyed by question index. A question counts as answered by its picks if it
 * has options, and by non-blank text if it has none. answeredCount, allAnswered and progressText
 * all build on isAnswered, and answerText reads both maps.
 */
#include "features/chat/ui/question/question_answers.h"

#include <algorithm>

namespace {

const QString kUnanswered = QStringLiteral("(未作答)");

} // namespace

QuestionAnswers::QuestionAnswers(AskUserQuestionData data) : m_data(std::move(data)) {}

void QuestionAnswers::tapOption(int question, int option)
{
    if (question < 0 || question >= m_data.items.size())
        return;
    const AskUserQuestionItem &item = m_data.items[question];
    if (option < 0 || option >= item.options.size())
        return;
    // operator[] creates an empty set for a question with no picks yet, which is why both indexes
    // are bounds-checked first. For a multiple-choice question, remove returns false when the
    // option was absent, so the insert turns a tap into a toggle.
    QSet<int> &picks = m_picks[question];
    if (!item.multiSelect)
        picks = {option};
    else if (!picks.remove(option))
        picks.insert(option);
}

bool QuestionAnswers::isPicked(int question, int option) const { return m_picks.value(question).contains(option); }

// There is no bounds check here: text stored for an out-of-range question, or for one with
// options, is ignored by isAnswered and answerText.
void QuestionAnswers::setText(int question, const QString &text) { m_texts[question] = text; }

QString QuestionAnswers::text(int question) const { return m_texts.value(question); }

bool QuestionAnswers::isAnswered(int question) const
{
    if (question < 0 || question >= m_data.items.size())
        return false;
    // For a question with options only the picks count, and any text stored for it is ignored.
    if (!m_data.items[question].options.isEmpty())
        return !m_picks.value(question).isEmpty();
    return !m_texts.value(question).trimmed().isEmpty();
}

int QuestionAnswers::answeredCount() const
{
    int count = 0;
    for (int i = 0; i < m_data.items.size(); ++i)
        count += isAnswered(i) ? 1 : 0;
    return count;
}

bool QuestionAnswers::allAnswered() const { return answeredCount() == m_data.items.size(); }

QString QuestionAnswers::progressText() const
{
    return QString::number(answeredCount()) + QStringLiteral(" / ") + QString::number(m_data.items.size());
}

QString QuestionAnswers::answerText() const
{
    QStringList lines;
    for (int i = 0; i < m_data.items.size(); ++i) {
        const AskUserQuestionItem &item = m_data.items[i];
        QString answer;
        if (!item.options.isEmpty()) {
            // QSet has no fixed order, so the picks are sorted to list the labels in option order:
            // picks {2, 0} give option 0's label, then option 2's.
            QList<int> picked = m_picks.value(i).values();
            std::sort(picked.begin(), picked.end());
            QStringList labels;
            for (int option : picked)
                labels << item.options[option].label;
            answer = labels.isEmpty() ? kUnanswered : labels.join(QStringLiteral(", "));
        } else {
            const QString typed = m_texts.value(i).trimmed();
            answer = typed.isEmpty() ? kUnanswered : QString(typed).replace(u'\n', QStringLiteral("\n  "));
        }
        lines << QStringLiteral("· q-") + QString::number(i) + QStringLiteral(" → ") + answer;
    }
    return lines.join(u'\n');
}

QString QuestionAnswers::optionLetter(int index)
{
    QString letters;
    // Bijective base 26. Index 25 gives "Z". Index 26 gives 'A' (26 % 26), then n = 26 / 26 - 1 =
    // 0 prepends another 'A', so "AA". Index 27 gives "AB". The loop stops when n reaches -1.
    for (int n = index; n >= 0; n = n / 26 - 1)
        letters.prepend(QChar(u'A' + n % 26));
    return letters;
}
