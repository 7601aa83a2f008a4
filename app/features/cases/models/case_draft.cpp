/*
 * Splits the tag field's text into a list of tags, and joins a list back into the text the field
 * shows.
 */
#include "features/cases/models/case_draft.h"

#include <QRegularExpression>

QStringList parseCaseTags(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,，]"));
    QStringList tags;
    for (const QString &part : text.split(separators)) {
        const QString tag = part.trimmed();
        // Doubled or trailing commas leave empty parts, and this drops them: "a,,b，" gives [a, b].
        if (!tag.isEmpty())
            tags << tag;
    }
    return tags;
}

QString joinCaseTags(const QStringList &tags) { return tags.join(QStringLiteral(", ")); }
