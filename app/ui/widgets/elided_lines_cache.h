#pragma once
#include "ui/widgets/elided_lines.h"

namespace ui {

// Lines of one text laid out once per width and font: for widgets that ask for
// them on every heightForWidth() and paint. It shares the text it is given
// (no copy) and keeps the lines of the last few widths.
class ElidedLinesCache {
public:
    explicit ElidedLinesCache(int maxLines = 1, LineBreaks breaks = LineBreaks::asSpaces);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    void setMaxLines(int maxLines);
    int maxLines() const { return m_maxLines; }

    // The lines at `width` in `font` (valid until the next call).
    const ElidedText &at(const QFont &font, int width) const;
    const QStringList &lines(const QFont &font, int width) const { return at(font, width).lines; }

private:
    static constexpr int kWidths = 4;
    struct Entry {
        int width = -1;
        ElidedText text;
    };

    void clear() const;

    QString m_text;
    int m_maxLines;
    LineBreaks m_breaks;
    mutable QFont m_font;
    mutable Entry m_entries[kWidths];
    mutable int m_next = 0;
};

} // namespace ui
