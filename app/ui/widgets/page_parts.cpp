/*
 * Builds the small widgets the list pages share, taking colours and fonts from the theme: text
 * colour and borders through style sheets, the page fill through the palette. Each builder parents
 * what it creates to the given widget, so Qt's ownership frees it along with that widget.
 * queueOnce merges repeated requests into a single call on the next turn of the event loop.
 */
#include "ui/widgets/page_parts.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, theme::Color color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(theme::font::ui(pixelSize, weight));
    // A transparent background lets the label sit on cards and pages of any colour.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.css()));
    return label;
}

QWidget *sectionHeading(const QString &title, Chip **count, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(textLabel(title, theme::font::kHeading, QFont::DemiBold, theme::palette::textDark, row));
    // The badge starts at 0; callers update it through the pointer returned in count.
    auto *badge = new Chip(QStringLiteral("0"), row);
    badge->setInteractive(false);
    badge->setChipHeight(20);
    badge->setFontSize(theme::font::kCaption);
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    *count = badge;
    return row;
}

QWidget *emptyPanel(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(objectName);
    // A plain QWidget paints a style-sheet background only with this attribute set.
    panel->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the dashed border on the panel rather than cascading to its label; the
    // three strings fill %1 to %3 in one call, and the radius then fills %4.
    panel->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px dashed %3; border-radius: %4px; }")
                             .arg(objectName, theme::palette::white.css(), theme::palette::borderStrong.css())
                             .arg(theme::metrics::kRadiusCard));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 28, 24, 28);
    QLabel *l = textLabel(text, theme::font::kBody, QFont::Normal, theme::palette::textTertiary, panel);
    l->setObjectName(objectName + QStringLiteral("Text"));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    column->addWidget(l);
    return panel;
}

QScrollArea *pageScrollArea(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Lets the page's own fill show through the viewport.
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area owns the floating bar, so the return value is not needed.
    OverlayScrollBar::install(scroll);
    return scroll;
}

void paintPageBackground(QWidget *page)
{
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, theme::palette::page);
    page->setPalette(palette);
}

QWidget *spinnerPage(int diameter, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new Spinner(diameter, page), 0, Qt::AlignCenter);
    return page;
}

void queueOnce(QObject *owner, bool &queued, std::function<void()> fn)
{
    if (queued)
        return;
    queued = true;
    // The lambda writes through this pointer, so queued must live as long as owner; a single shot
    // tied to owner never fires after owner is destroyed.
    bool *flag = &queued;
    QTimer::singleShot(0, owner, [flag, fn = std::move(fn)] {
        *flag = false;
        fn();
    });
}

} // namespace ui
