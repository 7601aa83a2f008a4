#pragma once
// Wrapped text whose lines are about equally long, so that a centred message
// never ends in a lone word on its last line ("…归档到工作目录" / "中。").
#include <QFont>
#include <QString>

namespace ui {

// How many lines `text` takes in `font` when wrapped at `width` pixels.
int wrappedLineCount(const QString &text, const QFont &font, int width);
// The narrowest width, at most `width`, at which `text` takes no more lines
// than at `width`.
int balancedWrapWidth(const QString &text, const QFont &font, int width);

} // namespace ui
