#pragma once
// Text limits counted in user-perceived characters (grapheme clusters): an
// emoji with its modifiers or a letter with combining marks counts once.
// QLineEdit::setMaxLength counts UTF-16 units and would cut such characters
// in half, so fields with a limit use TextLimit instead.
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

namespace ui {

int graphemeCount(const QString &text);
// The first `count` user-perceived characters of `text`.
QString leftGraphemes(const QString &text, int count);

// Keeps an editor's text within `maxGraphemes`: typing or pasting beyond the
// limit is cut at the limit (the inserted part is shortened, the rest of the
// text stays). Optionally shows "<count>/<limit>" in a label.
class TextLimit : public QObject {
    Q_OBJECT
public:
    TextLimit(QLineEdit *editor, int maxGraphemes);
    TextLimit(QPlainTextEdit *editor, int maxGraphemes);
    TextLimit(QTextEdit *editor, int maxGraphemes);

    int maxGraphemes() const { return m_max; }
    int count() const { return m_count; }
    // Keeps `label`'s text at "<count>/<limit>".
    void setCounterLabel(QLabel *label);

Q_SIGNALS:
    void countChanged(int count);

private:
    void onChanged();
    QString text() const;
    void replaceInserted(int position, int removedLength, const QString &kept, const QString &inserted);

    QPointer<QLineEdit> m_line;
    QPointer<QPlainTextEdit> m_plain;
    QPointer<QTextEdit> m_rich;
    QPointer<QLabel> m_counter;
    int m_max;
    int m_count = 0;
    QString m_previous;
    bool m_applying = false;
};

} // namespace ui
