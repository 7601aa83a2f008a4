#include "ui/look/model_icon.h"

#include "ui/dialogs/menu_row.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/network_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <cmath>

namespace ui {

namespace {
constexpr int kEntryHeight = 34;
constexpr int kMenuPadding = 10; // the menu's own padding and border on both sides
constexpr int kMenuMinWidth = 220;

// The sound-wave glyph: five bars, 2 of its 24 units wide. Below 14 px the
// drawn glyph's bars fall between pixels and blur into a blob, so small icons
// get the same bars laid on whole pixels.
void paintSoundWave(QPainter &p, const QRect &r)
{
    if (r.width() >= 14) {
        paintIcon(p, "graphic_eq"_icon, theme::palette::pink, QRectF(r));
        return;
    }
    struct Bar {
        int x, top, bottom; // in the glyph's 24 units
    };
    static constexpr Bar kBars[] = {{3, 10, 14}, {7, 6, 18}, {11, 2, 22}, {15, 6, 18}, {19, 10, 14}};
    const qreal unit = r.width() / 24.0;
    const int barWidth = qMax(1, int(std::lround(2 * unit)));
    for (const Bar &bar : kBars) {
        const int top = r.top() + int(std::lround(bar.top * unit));
        const int bottom = r.top() + int(std::lround(bar.bottom * unit));
        p.fillRect(QRect(r.left() + int(std::lround(bar.x * unit)), top, barWidth, qMax(1, bottom - top)),
                   QColor(theme::palette::pink));
    }
}
} // namespace

NetworkImage *makeModelIcon(const QString &url, int size, QWidget *parent)
{
    auto *image = new NetworkImage(parent);
    image->setObjectName(QStringLiteral("modelIcon"));
    image->setFixedSize(size, size);
    image->setCornerRadius(size / 4.0);
    image->setFit(NetworkImage::Fit::cover);
    image->setFallback(paintSoundWave);
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setAddress(url.trimmed());
    return image;
}

QAction *addModelMenuEntry(QMenu *menu, const QString &id, const QString &name, const QString &iconUrl, bool selected)
{
    auto *row = new MenuRow(kEntryHeight, menu);
    row->setObjectName(QStringLiteral("modelMenuEntry"));
    row->setMinimumWidth(kMenuMinWidth - kMenuPadding);
    row->row()->addWidget(makeModelIcon(iconUrl, theme::metrics::kIconSmall, row));
    row->addText(name);
    if (selected)
        row->addCheck();
    return row->addTo(menu, name, id, selected);
}

} // namespace ui
