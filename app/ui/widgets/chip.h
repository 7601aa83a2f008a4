#pragma once
// A small rounded label that may be selected, carry an icon, a grey suffix
// (a count) and a remove mark: filter chips, tags, history chips,
// attachment chips, suggestion chips.
//   neutral   grey text on light grey inside a grey border (tags, meta chips)
//   outline   grey text on white inside a grey border (unselected filters)
// A selected chip takes its accent: the accent at 10 % behind, a border at
// 55 % and text in the accent.
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"
#include "ui/widgets/own_label.h"

#include <QAbstractButton>
#include <optional>

namespace ui {

enum class ChipTone {
    neutral,
    outline
};

class Chip : public QAbstractButton, public OwnLabel {
    Q_OBJECT
public:
    explicit Chip(const QString &text, QWidget *parent = nullptr);

    void setTone(ChipTone tone);
    void setAccent(theme::Color accent);
    void setSelected(bool selected);
    // The text colour while selected (the icon keeps the accent); by default the accent.
    void setSelectedTextColor(std::optional<theme::Color> color);
    bool isSelected() const { return m_selected; }
    void setLeadingIcon(std::optional<IconName> icon);
    // Shown after the text in light grey, e.g. " (12)".
    void setSuffix(const QString &suffix);
    // The text is cut with an ellipsis beyond this width.
    void setMaxTextWidth(int width);
    void setChipHeight(int height);
    void setFontSize(int pixelSize);
    // A small close mark at the end; pressing it emits removeRequested().
    void setRemovable(bool removable);
    // A chip that only shows (tags, attachments in a bubble) takes no clicks.
    void setInteractive(bool interactive);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString ownLabel() const override { return text(); }
    // A chip given a text width (a file name) cuts on purpose.
    bool cutsOwnLabel() const override { return m_maxTextWidth == 0 && shownText() != text(); }

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect removeRect() const;
    int textWidth() const;
    int textLeft() const;
    int textRoom() const;
    QString shownText() const;

    ChipTone m_tone = ChipTone::neutral;
    theme::Color m_accent = theme::palette::primary;
    bool m_selected = false;
    std::optional<theme::Color> m_selectedText;
    std::optional<IconName> m_icon;
    QString m_suffix;
    int m_maxTextWidth = 0;
    int m_height = 28;
    int m_fontSize = theme::font::kSmall;
    bool m_removable = false;
    bool m_interactive = true;
    bool m_hovered = false;
};

} // namespace ui
