/*
 * Gives the widget application its look: scrollBarStyleSheet builds the thin scroll bar sheet from
 * the theme colours and kScrollBarWidth. installAppearance then sets the Fusion style, the UI
 * font, a palette built from the theme, the tooltip palette and font, and that sheet. Last, it
 * starts keyboard focus tracking and creates the window overlays provider.
 */
#include "ui/look/appearance.h"

#include "ui/look/keyboard_focus.h"
#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

namespace ui {

// The arguments fill %1 (handle), %2 (hover/pressed handle), %3 (bar thickness) and %4 (radius).
// With kScrollBarWidth 6 the bar is 6 px thick and the handle has a 3 px radius, which makes a
// pill shape.
QString scrollBarStyleSheet()
{
    // Every scroll bar, also those under a widget whose own style sheet sets a
    // background (which would otherwise draw Qt's grey bar with arrows).
    return QStringLiteral(
               "QScrollBar:vertical { width: %3px; background: transparent; margin: 0; border: none; }"
               "QScrollBar:horizontal { height: %3px; background: transparent; margin: 0; border: none; }"
               "QScrollBar::handle { background: %1; border-radius: %4px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
               "QScrollBar::handle:vertical { min-height: 24px; }"
               "QScrollBar::handle:horizontal { min-width: 24px; }"
               "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: transparent; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
        .arg(theme::palette::borderStrong.css(), theme::palette::textHint.css())
        .arg(kScrollBarWidth)
        .arg(kScrollBarWidth / 2);
}

void installAppearance()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // The function does nothing without a QApplication, for example in a core-only process.
    if (!app)
        return;
    // If Fusion cannot be created, the platform's default style stays in place.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setFont(theme::font::ui(theme::font::kBody));

    // Starting from the style's standard palette keeps every role not set below at the style's
    // default.
    QPalette palette = QApplication::style()->standardPalette();
    const QColor white = theme::palette::white;
    palette.setColor(QPalette::Window, white);
    palette.setColor(QPalette::Base, white);
    palette.setColor(QPalette::AlternateBase, theme::palette::fillSubtle);
    palette.setColor(QPalette::Button, white);
    palette.setColor(QPalette::WindowText, theme::palette::textBody);
    palette.setColor(QPalette::Text, theme::palette::textBody);
    palette.setColor(QPalette::ButtonText, theme::palette::textBody);
    palette.setColor(QPalette::PlaceholderText, theme::palette::textHint);
    palette.setColor(QPalette::Highlight, theme::chat::assistantAccent.withOpacity(0.22));
    palette.setColor(QPalette::HighlightedText, theme::palette::textBody);
    palette.setColor(QPalette::Link, theme::palette::blue);
    palette.setColor(QPalette::ToolTipBase, theme::palette::textDark);
    palette.setColor(QPalette::ToolTipText, white);
    // Only the text roles get a disabled colour; the other roles keep the standard palette's
    // disabled values.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, theme::palette::textHint);
    QApplication::setPalette(palette);
    // Tooltips are given the palette separately so they take the dark base and white text set
    // above.
    QToolTip::setPalette(palette);
    QToolTip::setFont(theme::font::ui(theme::font::kSmall));
    app->setStyleSheet(scrollBarStyleSheet());
    trackKeyboardFocus();
    // Where the keys go back to after an overlay is followed from the start.
    windowOverlaysProvider().get();
}

} // namespace ui
