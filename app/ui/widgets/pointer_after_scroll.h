#pragma once
// Hover that follows a scroll. Qt tells widgets where the pointer is only
// when the pointer moves, so after a wheel scroll under a still pointer the
// row that left it kept its hover look (and its revealed actions) and the
// row now under it had none. After each scroll of `area` (once the event
// loop runs, when everything has moved), a pointer still over its viewport
// is reported to the window again, which sends the enter and leave events
// the move would have.
class QAbstractScrollArea;

namespace ui {
void followPointerAfterScroll(QAbstractScrollArea *area);
} // namespace ui
