#pragma once
// Small pieces the list pages share: the page's margins and background, a plain text label
// in the theme's font, a section heading with a count badge, the page's
// scroll area (its bar floating in the page's right margin), an empty section's box,
// a loading page, and a render queued once
// per turn of the event loop.
#include "ui/look/theme.h"

#include <QFont>
#include <QString>
#include <functional>

class QLabel;
class QObject;
class QScrollArea;
class QWidget;

namespace ui {

class Chip;

// A main page's header (and what follows it) starts this far from the
// page's top and sides, on every page, so switching pages keeps the title still.
inline constexpr int kPageTop = 24;
inline constexpr int kPageSide = 32;

QLabel *textLabel(const QString &text, int pixelSize, QFont::Weight weight, theme::Color color, QWidget *parent);

// A heading and, after it, a small badge with a number; `count` receives the badge.
QWidget *sectionHeading(const QString &title, Chip **count, QWidget *parent);

// Fills a main page with the page colour, through its palette: a style sheet
// of its own would cascade into every widget the page holds.
void paintPageBackground(QWidget *page);

// A frameless scroll area on the page's own background, scrolling vertically
// only, its bar floating at its right edge for as long as the content
// overflows. Let it reach the page's right edge and give its content the
// page's right margin: the bar then lies in the margin, beside the cards.
QScrollArea *pageScrollArea(QWidget *parent);

// An empty section: `text` centred in a white box with a dashed border.
QWidget *emptyPanel(const QString &objectName, const QString &text, QWidget *parent);

// A page that shows only a spinner of `diameter` in its middle (a list still loading).
QWidget *spinnerPage(int diameter, QWidget *parent);

// Runs `fn` once on the next turn of `owner`'s event loop however often it is
// asked in this one; `queued` keeps the state.
void queueOnce(QObject *owner, bool &queued, std::function<void()> fn);

} // namespace ui
