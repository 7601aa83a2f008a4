/*
 * Adapts the kit's session list row to chat history sessions. It applies a fixed look and turns
 * the kit's activation and menu signals into tapped, carrying the bound session, and
 * moreRequested, carrying the row. bind rewrites the whole row for a new state, so a recycled row
 * fully shows its new session.
 */
#include "screens/sidebar/session_row.h"

#include "core/storage/directories.h"

namespace {

ui::SessionListRowLook look()
{
    return {.objectPrefix = QStringLiteral("session"),
            .height = theme::shell::kSessionRowMinHeight,
            .margins = {12, 0, 8, 0},
            .time = theme::palette::textHint,
            .timeSlotWidth = theme::shell::kSessionTimeSlotWidth,
            .actionSize = theme::shell::kRowActionSize,
            .boxInset = {4, 1, 4, 1},
            .selectedFill = theme::palette::white,
            .selectedBorder = theme::palette::border,
            .hoverFill = theme::palette::hover};
}

} // namespace

SessionRow::SessionRow(QWidget *parent) : ui::SessionListRow(look(), parent)
{
    connect(this, &ui::SessionListRow::activated, this, [this] { Q_EMIT tapped(m_state.session); });
    connect(this, &ui::SessionListRow::menuRequested, this, [this] { Q_EMIT moreRequested(this); });
}

void SessionRow::bind(const SessionRowState &state)
{
    m_state = state;
    // Streaming shows the busy marker. Otherwise a row whose session key is not blank shows the
    // idle dot. A row with a blank key shows no marker and gets no actions.
    const bool idle = !state.isStreaming && hasActions();
    setContent(state.isStreaming ? Marker::busy
               : idle            ? Marker::idle
                                 : Marker::none,
               state.session.label(), formatRelativePastTime(state.session.updatedAt), state.isSelected);
    setActionsEnabled(hasActions());
    // Binding always clears the menu-open state, so a reused row does not keep another session's
    // pinned actions.
    setMenuOpen(false);
}
