#pragma once
// Text wrapped into at most a few lines of a width, the last one cut with an
// ellipsis: for painted labels that show a preview of a longer text.
#include <QFont>
#include <QString>
#include <QStringList>

namespace ui {

// The lines of `text` in `font` at `width` pixels, at most `maxLines`; none
// for empty text or no width.
QStringList elidedLines(const QString &text, const QFont &font, int width, int maxLines);

} // namespace ui
