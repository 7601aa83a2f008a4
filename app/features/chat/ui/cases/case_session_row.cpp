/*
 * Gives the shared session list row the case sidebar's look and binds a CaseSidebarSessionRow to
 * it. The row remembers the owning case id and the row data for its accessors. The base row's
 * activated signal is passed on as tapped.
 */
#include "features/chat/ui/cases/case_session_row.h"

#include "core/storage/directories.h"

namespace {

ui::SessionListRowLook look()
{
    // The content is indented by the session indent plus 8, and boxInset starts the hover and
    // selection box at the session indent, so session rows sit visibly under their case.
    return {.objectPrefix = QStringLiteral("caseSession"),
            .height = theme::cases::kSessionRowHeight,
            .fixedHeight = true,
            .margins = {theme::cases::kSessionIndent + 8, 0, 6, 0},
            .pointingCursor = true,
            .spinner = theme::cases::accent,
            .idleIcon = "chat_bubble_outline"_icon,
            .idleIconColour = theme::cases::rowIcon,
            .text = theme::cases::rowText,
            .selectedText = theme::cases::accent,
            .time = theme::cases::time,
            .timeSlotWidth = 56,
            .actionSize = theme::cases::kRowActionSize,
            .boxInset = {theme::cases::kSessionIndent, 1, 0, 1},
            .selectedFill = theme::cases::rowSelectedFill,
            .hoverFill = theme::cases::rowHoverFill};
}

} // namespace

CaseSessionRow::CaseSessionRow(QWidget *parent) : ui::SessionListRow(look(), parent)
{
    connect(this, &ui::SessionListRow::activated, this, &CaseSessionRow::tapped);
}

void CaseSessionRow::bind(const QString &caseId, const CaseSidebarSessionRow &row)
{
    m_caseId = caseId;
    m_row = row;
    // A streaming session shows the busy marker in place of the idle icon, and the update time is
    // shown relative to now.
    setContent(row.streaming ? Marker::busy : Marker::idle, row.session.label(),
               formatRelativePastTime(row.session.updatedAt), row.selected);
}
