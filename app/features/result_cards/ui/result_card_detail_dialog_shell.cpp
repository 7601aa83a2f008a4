/*
 * Wraps ui::DialogShell with fixed options for result-card details and lets callers swap the body
 * in place.
 */
#include "features/result_cards/ui/result_card_detail_dialog_shell.h"

#include <QScrollArea>

namespace {

ui::DialogOptions shellOptions(const QString &title, ui::IconName icon, theme::Color accent, int maxWidth)
{
    ui::DialogOptions o;
    o.title = title;
    o.icon = icon;
    o.accent = accent;
    o.width = maxWidth;
    // The height cap comes from the theme factor and the title may take two lines; the width is
    // the caller's maximum.
    o.maxHeightFactor = theme::resultCard::kDialogMaxHeightFactor;
    o.titleLines = 2;
    return o;
}

} // namespace

ResultCardDetailDialogShell::ResultCardDetailDialogShell(const QString &title, ui::IconName icon, theme::Color accent,
                                                         int maxWidth, QWidget *parent)
    : ui::DialogShell(shellOptions(title, icon, accent, maxWidth), parent)
{
    setObjectName(QStringLiteral("resultCardDetailDialog"));
}

void ResultCardDetailDialogShell::replaceBody(QWidget *body)
{
    // The old body is found through the shell's scroll area by its object name. If no such area
    // exists, setBody runs alone.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("dialogScroll")))
        if (QWidget *old = scroll->takeWidget()) {
            // Hidden immediately, so only the new body is visible until the deferred delete runs.
            old->hide();
            old->deleteLater();
        }
    setBody(body);
}
