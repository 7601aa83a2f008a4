#include "ui/look/face_warm_up.h"

#include <QFontMetrics>
#include <QSet>
#include <QString>

namespace face_warm_up {

void open(const QList<QFont> &faces)
{
    static QSet<QString> opened;
    for (const QFont &font : faces) {
        if (opened.contains(font.key()))
            continue;
        opened.insert(font.key());
        // Latin and Chinese: the face's engine and its first glyphs' metrics.
        QFontMetrics(font).horizontalAdvance(QStringLiteral("对话 Miravel"));
    }
}

} // namespace face_warm_up
