/*
 * Builds the chat composer box: an attachment area with file chips, the text field, and a control
 * row holding the expert, model and folder pickers plus the attach, voice and send buttons. User
 * actions go to the ChatController (text edits, attachments, menu choices, send or stop).
 * refresh() redraws every control from the controller's conversation and composer state. The
 * picker buttons fold to icon-only through fitPickers whenever the picker row resizes or their
 * labels change. Each menu and file dialog runs as a detached coroutine that checks a QPointer
 * after every await before touching the bar.
 */
#include "features/chat/ui/input_bar/chat_input_bar.h"

#include "core/navigation/navigation_item.h"
#include "core/util/async.h"
#include "features/chat/controllers/chat_controller.h"
#include "features/chat/models/chat_input_bar_rules.h"
#include "features/chat/ui/chat_responsive_layout.h"
#include "features/chat/ui/input_bar/chat_input_field.h"
#include "features/expert/providers/expert_providers.h"
#include "features/expert/public/expert_avatar.h"
#include "ui/dialogs/file_picker.h"
#include "ui/dialogs/menu_row.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/lists/flow_layout.h"
#include "ui/look/icons.h"
#include "ui/look/model_icon.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/own_label.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kBoxRadius = 16;
constexpr int kControlRowHeight = 40;
constexpr int kControlGap = 4;
constexpr int kPickerLabelMax = 120;
constexpr int kChipTextMax = 220;
constexpr int kMenuMinWidth = 220;
constexpr int kMenuMaxWidth = 280;
// The summon submenu lists at most this many recent experts. openExpertMenu stops collecting once
// it reaches the count.
constexpr int kRecentExpertLimit = 8;
constexpr int kExpertEntryHeight = 44;
constexpr int kPlainEntryHeight = 34;
constexpr int kMenuIconSize = 16;
constexpr int kExpertAvatarSize = 28;
constexpr int kExpertNameMax = 180;
constexpr theme::Color kDragFill = theme::chat::dragFill;
constexpr theme::Color kExpertSelectedFill = theme::chat::expertSelectedFill;

// Sentinel answers of the folder menu. openFolderMenu compares the chosen value against these two,
// and any other value is treated as a folder path.
const QString kNewFolderValue = QStringLiteral("__new_working_directory__");
const QString kPickFolderValue = QStringLiteral("__pick_working_directory__");

// Keeps only local file URLs. Null mime data, data without URLs or only remote URLs all give an
// empty list, which the drag handlers treat as "not a file drop".
QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// "不使用专家": the block icon, red and with the green check while no expert is
// chosen, grey otherwise.
QAction *addNoExpertEntry(QMenu *menu, bool current)
{
    const QString text = QStringLiteral("不使用专家");
    auto *row = new ui::MenuRow(kPlainEntryHeight, menu);
    row->setObjectName(QStringLiteral("chatNoExpertEntry"));
    row->setMinimumWidth(kMenuMinWidth - 10);
    auto *icon = new QLabel(row);
    icon->setPixmap(ui::iconPixmap("block"_icon, current ? theme::palette::redDanger : theme::palette::iconGrey,
                                   kMenuIconSize, row->devicePixelRatioF()));
    row->row()->addWidget(icon);
    row->addText(text);
    if (current)
        row->addCheck();
    // The "none" value is what openExpertMenu matches to clear the expert.
    return row->addTo(menu, text, QStringLiteral("none"), current);
}

// A recent expert in the summon submenu: the avatar, the title in bold and,
// when the expert has a title, the name below in grey (at most 180 px).
QAction *addExpertEntry(QMenu *menu, const Expert &expert, bool selected)
{
    auto *row = new ui::MenuRow(kExpertEntryHeight, menu);
    row->setObjectName(QStringLiteral("chatExpertEntry"));
    row->setMinimumWidth(kMenuMinWidth - 10);
    row->row()->addWidget(new ExpertAvatar(expert, kExpertAvatarSize, row));
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    auto *title = new QLabel(expert.displayTitle(), row);
    ui::setTextRole(title, {theme::font::ui(theme::font::kBody, QFont::DemiBold), theme::palette::textBody});
    lines->addWidget(title);
    if (expert.hasTitle()) {
        auto *name = new QLabel(row);
        ui::setTextRole(name, {theme::font::ui(theme::font::kSmall), theme::palette::textTertiary});
        name->setText(name->fontMetrics().elidedText(expert.expertName, Qt::ElideRight, kExpertNameMax));
        name->setToolTip(expert.expertName);
        lines->addWidget(name);
    }
    row->row()->addLayout(lines, 1);
    if (selected)
        row->addCheck();
    // openExpertMenu strips this 7-character prefix with mid(7) to get the id back.
    return row->addTo(menu, expert.displayTitle(), QStringLiteral("expert:") + expert.expertId, selected);
}

} // namespace

// A control-row button: a leading icon (or the model's picture), a label cut
// at 120 px and a down arrow; where the row has no room for its name, the
// icon alone, the name in its tooltip.
class ChatInputBar::PickerButton : public QAbstractButton, public ui::OwnLabel {
public:
    // Left padding, the 16 px icon and right padding: the width of a folded picker.
    static constexpr int kIconOnlyWidth = 10 + 16 + 10;

    explicit PickerButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFont(theme::font::ui(theme::font::kSmall));
    }

    void setLeadingIcon(ui::IconName icon, const QColor &color)
    {
        m_icon = icon;
        m_iconColor = color;
        update();
    }
    // The model's picture: 14 px with rounded corners, the pink sound wave
    // without one or when it fails. A picture not yet at hand is fetched once
    // the button has been drawn: the first fetch brings up the network stack,
    // which the page's first frame need not wait for. Until then the slot
    // stays blank, as while the picture loads.
    void setLeadingImage(const QString &address)
    {
        m_imageAddress = address;
        if (!m_image) {
            // Created on first use and placed at x 10 and y (28-14)/2 = 7, centred in the 28 px
            // button height.
            m_image = ui::makeModelIcon(QString(), 14, this);
            m_image->move(10, (28 - 14) / 2);
        }
        // The picture counts as at hand when there is no address, no loader, or the loader already
        // has it cached, so showing it starts no network fetch.
        const bool atHand = address.trimmed().isEmpty() || ui::networkImageLoaderProvider().value() == nullptr ||
                            ui::networkImageLoaderProvider().value()->cached(address);
        // A picture not at hand is shown right away only after the first paint's deferred call has
        // run. Before the first paint it stays hidden so paintEvent schedules it. While that call
        // is still pending nothing happens, because showImage reads m_imageAddress when it runs
        // and so picks up this new address.
        if (atHand || (m_painted && !m_imagePending))
            showImage();
        else if (!m_painted)
            m_image->hide();
    }
    void setLabel(const QString &label)
    {
        setText(label);
        updateGeometry();
        update();
    }
    // The tooltip while the name shows, and while the icon shows alone.
    void setToolTips(const QString &named, const QString &iconOnly)
    {
        m_namedToolTip = named;
        m_iconOnlyToolTip = iconOnly;
        // Picks the tooltip for the current mode; setIconOnly swaps it later.
        setToolTip(m_iconOnly ? iconOnly : named);
    }
    void setIconOnly(bool iconOnly)
    {
        // An unchanged mode skips the relayout and repaint.
        if (iconOnly == m_iconOnly)
            return;
        m_iconOnly = iconOnly;
        setToolTip(iconOnly ? m_iconOnlyToolTip : m_namedToolTip);
        updateGeometry();
        update();
    }
    // Its width with its name (cut at 120 px).
    int namedWidth() const
    {
        // The widths are padding 10, icon 16, gap 6, the text capped at 120, gap 4, arrow 16 and
        // padding 8. A 200 px label gives 60 + 120 = 180.
        return 10 + 16 + 6 + std::min(fontMetrics().horizontalAdvance(text()), kPickerLabelMax) + 4 + 16 + 8;
    }
    void setColors(const QColor &text, const QColor &fill)
    {
        m_textColor = text;
        m_fill = fill;
        update();
    }
    QString label() const { return text(); }

    // Never squeezed below it (the size policy): the row decides when the
    // name goes (ChatInputBar::fitPickers), so it is never cut short.
    QSize sizeHint() const override { return QSize(m_iconOnly ? kIconOnlyWidth : namedWidth(), 28); }

    QString ownLabel() const override { return m_iconOnly ? QString() : text(); }
    // True only when the layout gave the named button less than its full width, so its text is
    // elided.
    bool cutsOwnLabel() const override { return !m_iconOnly && width() < namedWidth(); }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        // Only on the first paint: a hidden picture gets its showImage queued with a zero timer,
        // so it runs after this frame finishes.
        if (!m_painted) {
            m_painted = true;
            // After the frame: the loop turns once before the fetch starts.
            if (m_image && m_image->isHidden()) {
                m_imagePending = true;
                QTimer::singleShot(0, this, [this] {
                    m_imagePending = false;
                    showImage();
                });
            }
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_fill;
        // Hover darkens an existing fill by 4%, or gives a transparent button the subtle fill.
        if (m_hovered && isEnabled())
            fill = fill.alpha() ? fill.darker(104) : QColor(theme::palette::fillSubtle);
        if (fill.alpha()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(rect(), 8, 8);
        }
        if (!isEnabled())
            painter.setOpacity(0.45);
        // The vector icon is drawn only while no picture child exists. Once setLeadingImage has
        // run, that child owns the slot even while it is hidden.
        if (!m_image)
            ui::paintIcon(painter, m_icon, m_iconColor, QRectF(10, (height() - 16) / 2.0, 16, 16));
        // Folded buttons draw neither the label nor the arrow.
        if (m_iconOnly)
            return;
        const int left = 10 + 16 + 6;
        const int arrow = 16;
        // Width minus 60 mirrors namedWidth, so at its named width the label gets exactly its
        // capped text width.
        const QRect textRect(left, 0, width() - left - 4 - arrow - 8, height());
        painter.setPen(m_textColor);
        painter.setFont(font());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
        ui::paintIcon(painter, "expand_more"_icon, theme::palette::textTertiary,
                      QRectF(width() - 8 - arrow, (height() - arrow) / 2.0, arrow, arrow));
    }

private:
    void showImage()
    {
        // The address is reset only when it differs from the one the picture already has.
        if (m_image->address() != m_imageAddress)
            m_image->setAddress(m_imageAddress);
        m_image->show();
    }

    ui::IconName m_icon = "folder"_icon;
    QColor m_iconColor = theme::palette::iconGrey;
    QColor m_textColor = theme::palette::textSecondary;
    QColor m_fill = Qt::transparent;
    ui::NetworkImage *m_image = nullptr;
    QString m_imageAddress;
    QString m_namedToolTip;
    QString m_iconOnlyToolTip;
    bool m_iconOnly = false;
    bool m_painted = false;
    bool m_imagePending = false;
    bool m_hovered = false;
};

// The row's pickers. Their names count in the chat column's minimum, as
// they did before they could fold (the right sidebar gives way to them
// first): the pickers have less room only when the page is narrower than
// that. A hint only: the layout may still give the row less.
class ChatInputBar::PickerRow : public QWidget {
public:
    using QWidget::QWidget;

    void setNamedWidth(int width)
    {
        // An equal width skips updateGeometry, and with it a relayout that could resize the row
        // and call fitPickers again.
        if (width == m_namedWidth)
            return;
        m_namedWidth = width;
        updateGeometry();
    }
    // Reports the sum of the named picker widths as its minimum width, so parent layouts reserve
    // room for the full labels. The height comes from the default hint.
    QSize minimumSizeHint() const override { return QSize(m_namedWidth, QWidget::minimumSizeHint().height()); }

private:
    int m_namedWidth = 0;
};

namespace {

// Send / stop: the icon in white on a filled circle (blue to send, dark to stop).
class SendButton : public ui::IconButton {
public:
    explicit SendButton(QWidget *parent) : ui::IconButton("arrow_upward"_icon, QStringLiteral("发送消息"), 32, parent)
    {
        setIconColor(theme::palette::white);
    }
    void setBusy(bool busy)
    {
        // Read by paintEvent to pick the circle colour; the icon and tooltip switch here.
        m_busy = busy;
        setIconName(busy ? "stop"_icon : "arrow_upward"_icon);
        setToolTip(busy ? QStringLiteral("停止生成") : QStringLiteral("发送消息"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before IconButton::paintEvent opens its own on the
            // same widget, drawing the icon over the circle.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_busy ? QColor(theme::palette::textDark) : QColor(theme::palette::primary));
            // A 1 px inset keeps the antialiased edge inside the widget.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        ui::IconButton::paintEvent(event);
    }

private:
    bool m_busy = false;
};

} // namespace

ChatInputBar::ChatInputBar(ChatController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("chat_input_bar"));
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 6);
    column->setSpacing(6);

    // Attachments.
    m_attachmentArea = new QWidget(this);
    m_attachmentArea->setObjectName(QStringLiteral("chat_attachment_area"));
    auto *area = new QVBoxLayout(m_attachmentArea);
    area->setContentsMargins(0, 0, 0, 4);
    area->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_attachmentHeader = new QLabel(m_attachmentArea);
    m_attachmentHeader->setFont(theme::font::ui(theme::font::kSmall, QFont::Medium));
    header->addWidget(m_attachmentHeader);
    m_addFiles = new ui::Button(ui::ButtonStyle::text, QStringLiteral("添加附件"), m_attachmentArea);
    m_addFiles->setButtonSize(ui::ButtonSize::small);
    m_addFiles->setLeadingIcon("attach_file"_icon);
    // The coroutine runs detached. pickAttachments guards itself against a second dialog and
    // against the bar being destroyed.
    connect(m_addFiles, &QAbstractButton::clicked, this, [this] { async::detach(pickAttachments()); });
    header->addWidget(m_addFiles);
    header->addStretch(1);
    m_clearFiles = new ui::Button(ui::ButtonStyle::text, QStringLiteral("清空"), m_attachmentArea);
    m_clearFiles->setButtonSize(ui::ButtonSize::small);
    m_clearFiles->setAccent(theme::palette::textTertiary);
    connect(m_clearFiles, &QAbstractButton::clicked, this, [this] { m_controller->clearAttachments(); });
    header->addWidget(m_clearFiles);
    area->addLayout(header);
    m_chips = new QWidget(m_attachmentArea);
    // Parented to m_chips, the flow layout becomes its layout; rebuildChips adds chips through
    // m_chips->layout().
    new ui::FlowLayout(m_chips, 6, 6);
    area->addWidget(m_chips);
    column->addWidget(m_attachmentArea);

    // The composer.
    m_field = new ChatInputField(4000, this);
    m_field->setObjectName(QStringLiteral("chat_input_field"));
    m_field->setFrameShape(QFrame::NoFrame);
    // Every edit is pushed to the controller, which holds the composer text.
    connect(m_field, &QPlainTextEdit::textChanged, this,
            [this] { m_controller->setComposerText(m_field->toPlainText()); });
    connect(m_field, &ChatInputField::sendRequested, this, [this] { async::detach(m_controller->sendMessage()); });
    connect(m_controller, &ChatController::composerTextChanged, this, [this](const QString &text) {
        // When the controller echoes text the field already shows, this skips setPlainText, which
        // would reset the cursor and fire textChanged again.
        if (m_field->toPlainText() == text)
            return;
        m_field->setPlainText(text);
        // Text set from outside leaves the cursor at its end.
        m_field->moveCursor(QTextCursor::End);
    });
    connect(m_controller, &ChatController::focusComposerRequested, m_field, [this] { m_field->setFocus(); });
    column->addWidget(m_field);

    column->addWidget(ui::horizontalDivider(this));

    // The control row.
    auto *controls = new QWidget(this);
    controls->setFixedHeight(kControlRowHeight);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kControlGap);
    // The pickers share what the buttons at the row's end leave.
    m_pickerRow = new PickerRow(controls);
    // The bar filters the row's resize events so fitPickers reruns with the row's new width.
    m_pickerRow->installEventFilter(this);
    auto *pickers = new QHBoxLayout(m_pickerRow);
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(kControlGap);
    m_expertPicker = new PickerButton(m_pickerRow);
    m_expertPicker->setObjectName(QStringLiteral("chat_expert_picker"));
    connect(m_expertPicker, &QAbstractButton::clicked, this, [this] { async::detach(openExpertMenu()); });
    pickers->addWidget(m_expertPicker);
    m_modelPicker = new PickerButton(m_pickerRow);
    m_modelPicker->setObjectName(QStringLiteral("chat_model_picker"));
    connect(m_modelPicker, &QAbstractButton::clicked, this, [this] { async::detach(openModelMenu()); });
    pickers->addWidget(m_modelPicker);
    m_folderPicker = new PickerButton(m_pickerRow);
    m_folderPicker->setObjectName(QStringLiteral("chat_folder_picker"));
    m_folderPicker->setLeadingIcon("folder"_icon, theme::palette::blue);
    connect(m_folderPicker, &QAbstractButton::clicked, this, [this] { async::detach(openFolderMenu()); });
    pickers->addWidget(m_folderPicker);
    // The stretch keeps the pickers packed to the left and takes the slack.
    pickers->addStretch(1);
    row->addWidget(m_pickerRow, 1);
    m_attach = new ui::IconButton("attach_file"_icon, QStringLiteral("添加附件"), 32, controls);
    m_attach->setObjectName(QStringLiteral("chat_attach_button"));
    connect(m_attach, &QAbstractButton::clicked, this, [this] { async::detach(pickAttachments()); });
    row->addWidget(m_attach);
    m_voice = new ui::IconButton("mic"_icon, QStringLiteral("语音功能待接入"), 32, controls);
    m_voice->setObjectName(QStringLiteral("chat_voice_button"));
    // The voice button is created disabled and nothing here enables it.
    m_voice->setEnabled(false);
    row->addWidget(m_voice);
    m_send = new SendButton(controls);
    m_send->setObjectName(QStringLiteral("chat_send_button"));
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        // m_isBusy comes from the last refresh(), so the same button stops a running reply or
        // sends a new message.
        if (m_isBusy)
            async::detach(m_controller->requestStop());
        else
            async::detach(m_controller->sendMessage());
    });
    row->addWidget(m_send);
    column->addWidget(controls);
    // Fills every label and enabled state from the controller before the first show.
    refresh();
}

QAbstractButton *ChatInputBar::modelPicker() const { return m_modelPicker; }
QAbstractButton *ChatInputBar::expertPicker() const { return m_expertPicker; }
QAbstractButton *ChatInputBar::folderPicker() const { return m_folderPicker; }

QString ChatInputBar::attachmentHeaderText() const { return m_attachmentHeader->text(); }

void ChatInputBar::setFolderPickerShown(bool shown)
{
    m_folderPickerShown = shown;
    // Visibility is applied in refresh(), which also refits the pickers.
    refresh();
}

void ChatInputBar::refresh()
{
    const ChatConversationState &conversation = m_controller->state();
    const ChatComposerState &c = m_controller->composer();
    const bool locked = conversation.isLocked();
    // Busy depends on the conversation and the set of streaming sessions. The field and the send
    // button follow it.
    m_isBusy = conversation.isBusy(chatStreamingSessionsProvider().value());
    m_field->setStreaming(m_isBusy);

    const QStringList &files = c.pendingAttachments;
    m_attachmentArea->setVisible(!files.isEmpty());
    m_attachmentHeader->setText(chat_input_bar::attachmentHeader(int(files.size())));
    // Reaching kMaxAttachments disables both add buttons. Clearing stays allowed unless the
    // conversation is locked.
    const bool full = files.size() >= chat_input_bar::kMaxAttachments;
    m_addFiles->setEnabled(!locked && !full);
    m_clearFiles->setEnabled(!locked);
    m_attach->setEnabled(!locked && !full);
    // Chips are rebuilt only when the path list changed, but their removable flag follows the lock
    // on every refresh.
    if (files != m_chipPaths)
        rebuildChips();
    for (auto *chip : m_chips->findChildren<ui::Chip *>())
        chip->setRemovable(!locked);

    // Expert.
    const auto &expert = c.selectedExpert;
    // The chosen expert's name, or the placeholder, is used both as the label and as the tooltip
    // in either mode.
    const QString expertLabel = expert ? expert->expertName : QStringLiteral("选择专家");
    m_expertPicker->setLabel(expertLabel);
    m_expertPicker->setToolTips(expertLabel, expertLabel);
    m_expertPicker->setLeadingIcon("psychology"_icon,
                                   expert ? QColor(theme::palette::redDanger) : QColor(theme::palette::iconGrey));
    m_expertPicker->setColors(expert ? QColor(theme::palette::redDanger) : QColor(theme::palette::textSecondary),
                              expert ? QColor(kExpertSelectedFill) : QColor(Qt::transparent));
    m_expertPicker->setEnabled(!locked);

    // Model.
    QList<std::pair<QString, QString>> names;
    QString iconUrl;
    // Collects id/name pairs for the label and the icon URL of the selected model. With no
    // selection the URL stays empty, which setLeadingImage treats as at hand.
    for (const ChatModelOption &option : c.modelOptions) {
        names.append({option.id, option.name});
        if (c.selectedModelId && option.id == *c.selectedModelId)
            iconUrl = option.modelIconUrl;
    }
    const QString modelLabel = chat_input_bar::modelLabel(names, c.selectedModelId.value_or(QString()));
    m_modelPicker->setLabel(modelLabel);
    m_modelPicker->setToolTips(QStringLiteral("选择模型"), modelLabel);
    m_modelPicker->setLeadingImage(iconUrl);
    m_modelPicker->setEnabled(!locked);

    // Working folder.
    const QString folder = c.selectedWorkingDirectory.value_or(QString()).trimmed();
    // Shown only when the owner allows it and the session is new. Hidden pickers are left out by
    // fitPickers below.
    m_folderPicker->setVisible(m_folderPickerShown && conversation.isNewSession);
    m_folderPicker->setLabel(folder.isEmpty() ? QStringLiteral("选择工作空间")
                                              : chat_input_bar::folderDisplayName(folder));
    const QString folderTip = folder.isEmpty() ? QStringLiteral("选择工作空间") : folder;
    m_folderPicker->setToolTips(folderTip, folderTip);
    m_folderPicker->setEnabled(conversation.isNewSession && !locked);
    // Runs after all labels and visibility are set, because namedWidth depends on the text and
    // fitPickers skips hidden pickers.
    fitPickers();

    // Send / stop.
    static_cast<SendButton *>(m_send)->setBusy(m_isBusy);
    update();
}

bool ChatInputBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pickerRow && event->type() == QEvent::Resize)
        fitPickers();
    // The event is never consumed, so the row still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void ChatInputBar::fitPickers()
{
    QList<PickerButton *> shown;
    QList<int> namedWidths;
    int named = 0;
    // isHidden reads the explicit hide flag, so this works before the bar is first shown. Gaps go
    // only between pickers: named widths of 150 and 120 give 150 + 4 + 120 = 274.
    for (PickerButton *picker : {m_expertPicker, m_modelPicker, m_folderPicker})
        if (!picker->isHidden()) {
            named += (shown.isEmpty() ? 0 : kControlGap) + picker->namedWidth();
            shown << picker;
            namedWidths << picker->namedWidth();
        }
    m_pickerRow->setNamedWidth(named);
    // iconOnly is indexed like shown. It is decided from each picker's named width, the 36 px
    // folded width, the gap and the row's actual width.
    const QList<bool> iconOnly =
        chat_input_bar::iconOnlyPickers(namedWidths, PickerButton::kIconOnlyWidth, kControlGap, m_pickerRow->width());
    for (qsizetype i = 0; i < shown.size(); ++i)
        shown[i]->setIconOnly(iconOnly[i]);
}

void ChatInputBar::rebuildChips()
{
    // This snapshot is what refresh compares against to decide whether to rebuild.
    m_chipPaths = m_controller->composer().pendingAttachments;
    // Only direct chips are deleted; the flow layout drops them as they are destroyed.
    for (auto *chip : m_chips->findChildren<ui::Chip *>(Qt::FindDirectChildrenOnly))
        delete chip;
    for (int i = 0; i < m_chipPaths.size(); ++i) {
        const QString &path = m_chipPaths[i];
        auto *chip = new ui::Chip(QFileInfo(path).fileName(), m_chips);
        chip->setLeadingIcon("attach_file"_icon);
        chip->setMaxTextWidth(kChipTextMax);
        chip->setToolTip(path);
        chip->setInteractive(false);
        chip->setRemovable(true);
        // The index is captured by value. It stays right only until the list changes, and any
        // change is followed by a rebuild in refresh.
        connect(chip, &ui::Chip::removeRequested, this, [this, i] { m_controller->removeAttachmentAt(i); });
        m_chips->layout()->addWidget(chip);
    }
}

QPoint ChatInputBar::menuPositionAbove(QWidget *anchor, QWidget *menu) const
{
    // The menu's bottom sits 4 px above the anchor's top, with its left edge aligned to the
    // anchor's.
    const QPoint top = anchor->mapToGlobal(QPoint(0, 0));
    return QPoint(top.x(), top.y() - menu->sizeHint().height() - 4);
}

QCoro::Task<> ChatInputBar::openModelMenu()
{
    // The bar may be destroyed while the menu is open. self is checked after the await before any
    // member is used.
    QPointer<ChatInputBar> self(this);
    if (m_controller->state().isLocked())
        co_return;
    auto *menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("chat_model_menu"));
    menu->setWidthRange(kMenuMinWidth, kMenuMaxWidth);
    menu->setMaximumHeight(280);
    const QList<ChatModelOption> options = m_controller->composer().modelOptions;
    if (options.isEmpty()) {
        // With no models, a single disabled entry with a null value is shown.
        menu->addEntry(QStringLiteral("暂无可用模型"), QVariant())->setEnabled(false);
    } else {
        const QString selected = m_controller->composer().selectedModelId.value_or(QString());
        for (const ChatModelOption &option : options)
            ui::addModelMenuEntry(menu, option.id, option.name.trimmed().isEmpty() ? option.id : option.name,
                                  option.modelIconUrl, option.id == selected);
    }
    const auto chosen = co_await ui::openMenu(menu, menuPositionAbove(m_modelPicker, menu));
    // A dismissed menu changes nothing.
    if (!self || !chosen.answered())
        co_return;
    m_controller->selectModel(chosen.value->toString());
}

QCoro::Task<> ChatInputBar::openExpertMenu()
{
    QPointer<ChatInputBar> self(this);
    if (m_controller->state().isLocked())
        co_return;
    // Copied before the await so the check marks and the no-expert state reflect the moment the
    // menu opened.
    const auto selected = m_controller->composer().selectedExpert;
    auto *menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("chat_expert_menu"));
    menu->setWidthRange(kMenuMinWidth, kMenuMaxWidth);
    addNoExpertEntry(menu, !selected);

    auto *summon = new ui::PopupMenu(menu);
    summon->setObjectName(QStringLiteral("chat_expert_summon_menu"));
    summon->setTitle(QStringLiteral("召唤专家"));
    summon->setWidthRange(kMenuMinWidth, kMenuMaxWidth);
    summon->addNote(QStringLiteral("最近召唤专家"));
    const auto &list = expertListProvider().state();
    const QList<Expert> experts = list.data.value_or(QList<Expert>());
    QList<Expert> recent;
    // Follows the provider's order of ids. Ids missing from the loaded expert list are skipped,
    // and collection stops at 8 matches.
    for (const QString &id : recentSummonedExpertIdsProvider().value()) {
        const auto it =
            std::find_if(experts.cbegin(), experts.cend(), [&id](const Expert &e) { return e.expertId == id; });
        if (it != experts.cend())
            recent << *it;
        if (recent.size() == kRecentExpertLimit)
            break;
    }
    if (recent.isEmpty())
        summon->addNote(QStringLiteral("暂无最近召唤"));
    for (const Expert &expert : recent)
        addExpertEntry(summon, expert, selected && selected->expertId == expert.expertId);
    summon->addSeparator();
    // "market" is the value that sends the user to the expert store below.
    summon->addEntry(QStringLiteral("召唤其他专家"), QStringLiteral("market"), "storefront"_icon);
    menu->addMenu(summon);

    const auto chosen = co_await ui::openMenu(menu, menuPositionAbove(m_expertPicker, menu));
    if (!self || !chosen.answered())
        co_return;
    const QString value = chosen.value->toString();
    if (value == QLatin1String("none")) {
        m_controller->selectExpertFromMenu(std::nullopt);
    } else if (value == QLatin1String("market")) {
        // The navigation switches first, then the signal lets the owner react.
        currentNavigationProvider().set(NavigationItem::expert);
        Q_EMIT expertStoreRequested();
    } else if (value.startsWith(QLatin1String("expert:"))) {
        const QString id = value.mid(7);
        // The id is matched only among the recent experts listed, which the coroutine frame still
        // holds after the await.
        for (const Expert &expert : recent)
            if (expert.expertId == id)
                m_controller->selectExpertFromMenu(expert);
    }
}

QCoro::Task<> ChatInputBar::openFolderMenu()
{
    QPointer<ChatInputBar> self(this);
    // Only a new, unlocked session may change its working folder. refresh() disables the picker in
    // the same cases.
    if (m_controller->state().isLocked() || !m_controller->state().isNewSession)
        co_return;
    const QString folder = m_controller->composer().selectedWorkingDirectory.value_or(QString()).trimmed();
    auto *menu = new ui::PopupMenu(this);
    menu->setObjectName(QStringLiteral("chat_folder_menu"));
    menu->setWidthRange(kMenuMinWidth, kMenuMaxWidth);
    menu->addNote(folder.isEmpty() ? QStringLiteral("未选择，将使用默认工作空间")
                                   : QStringLiteral("已选择: ") + chat_input_bar::folderDisplayName(folder));
    menu->addSeparator();
    menu->addEntry(QStringLiteral("从新工作空间开始"), kNewFolderValue, "add"_icon);
    menu->addEntry(QStringLiteral("打开本地工作空间..."), kPickFolderValue, "folder_open"_icon);
    const auto chosen = co_await ui::openMenu(menu, menuPositionAbove(m_folderPicker, menu));
    if (!self || !chosen.answered())
        co_return;
    const QString value = chosen.value->toString();
    if (value == kPickFolderValue)
        co_await pickWorkingDirectory();
    else if (value == kNewFolderValue)
        m_controller->setSelectedWorkingDirectory(std::nullopt);
    else
        m_controller->chooseWorkingDirectory(value, QStringLiteral("该工作空间已不可用，请重新选择"));
}

QCoro::Task<> ChatInputBar::pickAttachments()
{
    QPointer<ChatInputBar> self(this);
    // The flag blocks a second dialog while one is open, since the header button and the row
    // button both land here.
    if (m_controller->state().isLocked() || m_isPickingAttachments)
        co_return;
    // At the limit, a 4-second snack bar message is shown instead of the dialog.
    if (m_controller->composer().pendingAttachments.size() >= chat_input_bar::kMaxAttachments) {
        Q_EMIT m_controller->snackBarRequested(chat_input_bar::kTooManyAttachments, 4000);
        co_return;
    }
    m_isPickingAttachments = true;
    const QStringList files = co_await file_picker::openFiles(this, QStringLiteral("添加附件"));
    // If the bar was destroyed during the dialog, it returns without touching the flag or the
    // controller.
    if (!self)
        co_return;
    m_isPickingAttachments = false;
    m_controller->appendAttachments(files);
}

QCoro::Task<> ChatInputBar::pickWorkingDirectory()
{
    QPointer<ChatInputBar> self(this);
    if (m_controller->state().isLocked() || !m_controller->state().isNewSession)
        co_return;
    // nullopt means the dialog was cancelled, and nothing changes.
    const std::optional<QString> folder = co_await file_picker::directory(this, QStringLiteral("打开本地工作空间"));
    if (!self || !folder)
        co_return;
    m_controller->chooseWorkingDirectory(*folder, QStringLiteral("工作空间不可访问，请重新选择"));
}

void ChatInputBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // While files hover, the border becomes 2 px red over the drag fill; otherwise it is 1 px over
    // white.
    const bool drag = m_controller->composer().isDragHovering;
    const qreal pen = drag ? 2 : 1;
    painter.setPen(QPen(drag ? QColor(theme::palette::redDanger) : QColor(theme::palette::borderStrong), pen));
    painter.setBrush(drag ? QColor(kDragFill) : QColor(theme::palette::white));
    // The rect is inset by half the pen so the whole stroke stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), kBoxRadius, kBoxRadius);
}

void ChatInputBar::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags with no local files are not accepted, so they never produce a drop here.
    if (localFiles(event->mimeData()).isEmpty())
        return;
    event->acceptProposedAction();
    // The drag is accepted even while locked, but the hover highlight appears only when unlocked.
    if (!m_controller->state().isLocked())
        m_controller->setDragHovering(true);
}

void ChatInputBar::dragLeaveEvent(QDragLeaveEvent *) { m_controller->setDragHovering(false); }

void ChatInputBar::dropEvent(QDropEvent *event)
{
    const QStringList files = localFiles(event->mimeData());
    // Hover is cleared before checking the files, so the highlight always ends with the drop.
    m_controller->setDragHovering(false);
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    m_controller->appendAttachments(files);
}
