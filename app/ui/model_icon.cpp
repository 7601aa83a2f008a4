/*
 * Builds a model's square, rounded icon loaded from an address, and a menu entry that sets that
 * icon beside the model's name and adds a check when the model is selected.
 */
#include "ui/model_icon.h"

#include "ui/icons.h"
#include "ui/menu_row.h"
#include "ui/network_image.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace ui {

namespace {
constexpr int kEntryHeight = 34;
constexpr int kMenuPadding = 10;  // the menu's own padding and border on both sides
constexpr int kMenuMinWidth = 220;
} // namespace

NetworkImage *makeModelIcon(const QString &url, int size, QWidget *parent)
{
    auto *image = new NetworkImage(parent);
    image->setObjectName(QStringLiteral("modelIcon"));
    image->setFixedSize(size, size);
    // A quarter of the side: a 20-pixel icon gets 5-pixel corners.
    image->setCornerRadius(size / 4.0);
    image->setFit(NetworkImage::Fit::cover);
    image->setFallback([](QPainter &p, const QRect &r) {
        paintIcon(p, "graphic_eq"_icon, theme::palette::pink, QRectF(r));
    });
    // The icon takes no clicks, so a press on it reaches the row it sits in.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    image->setAddress(url.trimmed());
    return image;
}

QAction *addModelMenuEntry(QMenu *menu, const QString &id, const QString &name, const QString &iconUrl, bool selected)
{
    auto *row = new MenuRow(kEntryHeight, menu);
    row->setObjectName(QStringLiteral("modelMenuEntry"));
    // 220 less 10 gives a 210-pixel row, so with the menu's padding and border the menu is at
    // least 220 wide.
    row->setMinimumWidth(kMenuMinWidth - kMenuPadding);
    row->row()->addWidget(makeModelIcon(iconUrl, theme::metrics::kIconSmall, row));
    auto *label = new QLabel(name, row);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::palette::textBody.css()));
    row->row()->addWidget(label, 1);
    if (selected)
        row->addCheck();
    return row->addTo(menu, name, id, selected);
}

} // namespace ui
