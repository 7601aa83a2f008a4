#pragma once
// One row of a session list (the sidebar's chats, a case's sessions): a
// marker (a spinner while busy; when idle a dot or an icon; else an empty
// space of the same size), the label (in the selected colour when selected),
// and the relative time, which fades out for the more-actions button while
// the pointer is over the row or its menu is open. The lists differ only in
// their look.
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QMargins>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace ui {

class ElidedLabel;
class HoverReveal;
class IconButton;
class Spinner;

struct SessionListRowLook {
    // The row is "<prefix>Row"; its parts "<prefix>Label", "<prefix>Time",
    // "<prefix>More" and "<prefix>Spinner".
    QString objectPrefix;
    int height = 0;
    bool fixedHeight = false; // else at least `height`
    QMargins margins;
    bool pointingCursor = false;
    theme::Color spinner = theme::palette::primary;
    // The idle marker: this icon, or a green dot without one.
    std::optional<IconName> idleIcon = std::nullopt;
    theme::Color idleIconColour = theme::palette::iconGrey;
    int labelPixelSize = theme::font::kBody;
    theme::Color text = theme::palette::textDark;
    theme::Color selectedText = theme::palette::primary;
    theme::Color time = theme::palette::textHint;
    int timeSlotWidth = 0;
    int actionSize = 0;
    // The rounded box behind a selected or hovered row, inset from the row.
    QMargins boxInset;
    theme::Color selectedFill = theme::palette::white;
    std::optional<theme::Color> selectedBorder = std::nullopt;
    theme::Color hoverFill = theme::palette::hover;
};

class SessionListRow : public QWidget {
    Q_OBJECT
public:
    enum class Marker {
        none,
        busy,
        idle
    };

    explicit SessionListRow(const SessionListRowLook &look, QWidget *parent = nullptr);

    void setContent(Marker marker, const QString &label, const QString &time, bool selected);
    // A row without actions never shows its more-actions button.
    void setActionsEnabled(bool enabled);
    void setMenuOpen(bool open);
    bool isMoreShown() const;
    QString labelText() const;
    QString timeText() const;
    QWidget *moreButton() const;

Q_SIGNALS:
    void activated();
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    class FadingLabel;

    SessionListRowLook m_look;
    Spinner *m_spinner = nullptr;
    QWidget *m_idle = nullptr;
    ElidedLabel *m_label = nullptr;
    FadingLabel *m_time = nullptr;
    IconButton *m_more = nullptr;
    HoverReveal *m_reveal = nullptr;
    QVariantAnimation m_timeFade;
    bool m_selected = false;
    bool m_hovered = false;
};

} // namespace ui
