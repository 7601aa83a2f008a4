/*
 * Counting walks QTextBoundaryFinder's grapheme boundaries. A TextLimit is owned by its editor and
 * listens to its textChanged. On each change it compares the new text with the last accepted text
 * to find the inserted span, shortens that span to fit the limit, and writes the result back while
 * m_applying is set. After that it stores the text, emits countChanged only when the count
 * differs, and refreshes the counter label.
 */
#include "ui/widgets/text_limit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace ui {

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after position 0 ends one cluster: "ab" yields boundaries 1 and 2, so the
    // count is 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString leftGraphemes(const QString &text, int count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int position = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        // If the text has fewer clusters than `count`, all of it is returned.
        if (next == -1)
            return text;
        position = int(next);
    }
    return text.left(position);
}

TextLimit::TextLimit(QLineEdit *editor, int maxGraphemes) : QObject(editor), m_line(editor), m_max(maxGraphemes)
{
    connect(editor, &QLineEdit::textChanged, this, &TextLimit::onChanged);
    onChanged();
}

TextLimit::TextLimit(QPlainTextEdit *editor, int maxGraphemes) : QObject(editor), m_plain(editor), m_max(maxGraphemes)
{
    connect(editor, &QPlainTextEdit::textChanged, this, &TextLimit::onChanged);
    onChanged();
}

TextLimit::TextLimit(QTextEdit *editor, int maxGraphemes) : QObject(editor), m_rich(editor), m_max(maxGraphemes)
{
    connect(editor, &QTextEdit::textChanged, this, &TextLimit::onChanged);
    onChanged();
}

void TextLimit::setCounterLabel(QLabel *label)
{
    m_counter = label;
    if (label)
        label->setText(QStringLiteral("%1/%2").arg(m_count).arg(m_max));
}

QString TextLimit::text() const
{
    if (m_line)
        return m_line->text();
    if (m_plain)
        return m_plain->toPlainText();
    if (m_rich)
        return m_rich->toPlainText();
    return QString();
}

// The constructors run this once with no previous text: text already over
// the limit is cut like a paste.
void TextLimit::onChanged()
{
    // Skips the textChanged that replaceInserted's own edit emits.
    if (m_applying)
        return;
    QString now = text();
    int count = graphemeCount(now);
    if (count > m_max) {
        // The edit replaced old[prefix, old.size() - suffix) by
        // now[prefix, now.size() - suffix); shorten what it inserted.
        const QString &old = m_previous;
        int prefix = 0;
        const int shortest = int(qMin(old.size(), now.size()));
        // The longest common prefix, in UTF-16 units.
        while (prefix < shortest && old.at(prefix) == now.at(prefix))
            ++prefix;
        int suffix = 0;
        // The suffix is capped at shortest - prefix, so prefix and suffix never overlap in either
        // string. For old "abc" and new "abXYc": prefix 2, suffix 1, inserted "XY".
        while (suffix < shortest - prefix && old.at(old.size() - 1 - suffix) == now.at(now.size() - 1 - suffix))
            ++suffix;
        // Never split a character: move the cut back to a grapheme boundary.
        QTextBoundaryFinder boundary(QTextBoundaryFinder::Grapheme, now);
        boundary.setPosition(prefix);
        if (!boundary.isAtBoundary())
            prefix = int(boundary.toPreviousBoundary());
        const QString before = now.left(prefix);
        const QString after = now.mid(now.size() - suffix);
        const QString inserted = now.mid(prefix, now.size() - suffix - prefix);
        // With a limit of 5, 2 clusters before and 1 after, room is 2. qMax keeps room at 0 when
        // the untouched text alone is already over the limit.
        const int room = qMax(0, m_max - graphemeCount(before) - graphemeCount(after));
        const QString kept = leftGraphemes(inserted, room);
        m_applying = true;
        replaceInserted(prefix, int(inserted.size()), kept, inserted);
        m_applying = false;
        // The count is taken again from the editor's text after the cut.
        now = text();
        count = graphemeCount(now);
    }
    // This becomes the baseline for diffing the next change.
    m_previous = now;
    if (count != m_count) {
        m_count = count;
        Q_EMIT countChanged(count);
    }
    if (m_counter)
        m_counter->setText(QStringLiteral("%1/%2").arg(m_count).arg(m_max));
}

void TextLimit::replaceInserted(int position, int insertedLength, const QString &kept, const QString &)
{
    if (m_line) {
        QString t = m_line->text();
        // QLineEdit has no partial removal here, so the whole text is rebuilt and the cursor is
        // set after the kept part.
        t.replace(position, insertedLength, kept);
        m_line->setText(t);
        m_line->setCursorPosition(position + int(kept.size()));
        return;
    }
    QTextDocument *document = m_plain ? m_plain->document() : m_rich ? m_rich->document() : nullptr;
    if (!document)
        return;
    // Edited in place so the undo history and the rest of the text stay.
    QTextCursor cursor(document);
    cursor.setPosition(position + int(kept.size()));
    // Selects from the end of the kept part to the end of the inserted part, so only the excess is
    // removed.
    cursor.setPosition(position + insertedLength, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (m_plain)
        m_plain->setTextCursor(cursor);
    else
        m_rich->setTextCursor(cursor);
}

} // namespace ui
