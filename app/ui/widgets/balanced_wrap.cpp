/*
 * Counts wrapped lines with QTextLayout and narrows the width as far as that count allows.
 */
#include "ui/widgets/balanced_wrap.h"

#include <QTextLayout>

namespace ui {

int wrappedLineCount(const QString &text, const QFont &font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

int balancedWrapWidth(const QString &text, const QFont &font, int width)
{
    if (width <= 0 || text.isEmpty())
        return width;
    const int lines = wrappedLineCount(text, font, width);
    if (lines <= 1)
        return width;
    // Binary search over 1..width. high always holds a width known to keep `lines` lines, and each
    // failing mid lifts low past it, so the loop ends at the narrowest passing width it finds.
    int low = 1;
    int high = width;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (wrappedLineCount(text, font, mid) <= lines)
            high = mid;
        else
            low = mid + 1;
    }
    return high;
}

} // namespace ui
