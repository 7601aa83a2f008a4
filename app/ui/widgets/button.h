#pragma once
// The buttons of the screens, in their four styles:
//   filled    white text on the accent ("登录", "召唤专家", "删除" in red)
//   outlined  text on white inside a grey border ("重试", "打开所在文件夹")
//   text      text only, a light fill on hover ("取消", "跳过")
//   tinted    accent text on the accent at 10 % ("运行", "拒绝")
// A busy button shows a spinner (and the busy text when given) and takes no clicks.
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"
#include "ui/widgets/own_label.h"

#include <QAbstractButton>
#include <optional>

namespace ui {

class Spinner;

enum class ButtonStyle {
    filled,
    outlined,
    text,
    tinted
};
enum class ButtonSize {
    small,
    medium,
    large
}; // 28, 36 and 44 pixels high

class Button : public QAbstractButton, public OwnLabel {
    Q_OBJECT
public:
    Button(ButtonStyle style, const QString &text, QWidget *parent = nullptr);

    ButtonStyle buttonStyle() const { return m_style; }
    void setButtonSize(ButtonSize size);
    // The colour of the style (fill, or text for outlined and text buttons).
    void setAccent(theme::Color accent);
    void setLeadingIcon(std::optional<IconName> icon);
    // Busy: a spinner in place of the icon, `busyText` (or the text) and disabled.
    void setBusy(bool busy, const QString &busyText = QString());
    bool isBusy() const { return m_busy; }
    // Makes the button as wide as its parent's layout gives (full-width buttons).
    void setExpanding(bool expanding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QString ownLabel() const override { return shownText(); }
    bool cutsOwnLabel() const override { return fittedText() != shownText(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Colors {
        QColor fill;
        QColor border;
        QColor content;
    };
    Colors colors() const;
    QString shownText() const;
    int preferredHeight() const;
    int fontSize() const;
    int contentLeft() const;
    int labelLeft() const;
    // The shown text as it fits the button's width.
    QString fittedText() const;
    void placeSpinner();

    ButtonStyle m_style;
    ButtonSize m_size = ButtonSize::medium;
    std::optional<theme::Color> m_accent;
    std::optional<IconName> m_icon;
    bool m_busy = false;
    bool m_enabledBeforeBusy = true;
    QString m_busyText;
    bool m_hovered = false;
    Spinner *m_spinner = nullptr;
};

} // namespace ui
