/*
 * Shows a group of tool calls as a collapsible card. The Header paints the call count, a summary,
 * any refusal mark and an arrow, and a click on it toggles expansion. The entries box holds one
 * Entry per ToolCallEntry, each with an icon, a label, an optional ArgumentsRow and a ResultBox
 * built on first need. Open results are tracked in the bubble's m_openEntries by toolCallId;
 * ArgumentsRow toggles an id, and every Entry then refreshes. setData rebuilds entries only when
 * the id or the entries change, and an approval card placed in its slot forces the bubble open.
 */
#include "features/chat/ui/bubbles/chat_tool_call_bubble.h"

#include "features/chat/ui/bubbles/tool_call_presentation.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_lines_cache.h"
#include "ui/widgets/icon_button.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <utility>

namespace tcp = tool_call_presentation;

namespace {

// A result taller than this scrolls.
constexpr int kResultMaxHeight = 300;
// Arrow icon size, shared by the header and the argument rows.
constexpr int kArrowSize = 18;
constexpr int kPreviewLines = 2;

ui::IconName toolIcon(const QString &toolName)
{
    static const std::pair<const char *, ui::IconName> icons[] = {
        {"read", "description_outlined"_icon},
        {"write", "edit_document"_icon},
        {"patch", "auto_fix_high"_icon},
        {"bash", "terminal"_icon},
        {"powershell", "terminal"_icon},
        {"webfetch", "language"_icon},
        {"mcp__orvanta__websearch", "travel_explore"_icon},
        {"mcp__orvanta__uploadfile", "upload_file"_icon},
        {"mcp__orvanta__searchworkspace", "folder_special_outlined"_icon},
        {"mcp__orvanta__getworkspaceknowledgestatus", "insights_outlined"_icon},
        {"grep", "search"_icon},
        {"glob", "folder_open"_icon},
        {"askuserquestion", "help_outline"_icon},
        {"automation", "schedule"_icon},
        {"spawnsubagent", "group_work_outlined"_icon},
        {"skill", "extension_outlined"_icon},
        {"app", "apps_outlined"_icon},
        {"conversationsearch", "manage_search"_icon},
        {"toolsearch", "search"_icon},
        {"deferexecutetool", "play_arrow"_icon},
        {"browser_tabs_context", "tab"_icon},
        {"browser_tabs_create", "add_to_photos_outlined"_icon},
        {"browser_navigate", "near_me_outlined"_icon},
        {"browser_computer", "ads_click_outlined"_icon},
        {"browser_find", "pageview"_icon},
        {"browser_form_input", "input_outlined"_icon},
        {"browser_get_page_text", "text_snippet_outlined"_icon},
        {"browser_javascript_tool", "code"_icon},
        {"browser_read_page", "web"_icon},
        {"browser_wait_for", "hourglass_empty"_icon},
        {"browser_get_page_info", "info_outline"_icon},
    };
    // The trimmed, lower-cased name must equal a key exactly, so " Bash " finds the terminal icon.
    // Unknown names get the generic icon.
    const QString name = toolName.trimmed().toLower();
    for (const auto &[key, icon] : icons) {
        if (name == QLatin1String(key))
            return icon;
    }
    return "build_circle_outlined"_icon;
}

QFont monoFont() { return theme::font::mono(theme::font::kSmall, theme::font::kCourierNew); }

// One line of the argument preview: Chinese in a command is drawn by the UI
// font, whose lines are taller than the monospace font's.
int previewLineStep()
{
    return qMax(QFontMetrics(monoFont()).lineSpacing(),
                QFontMetrics(theme::font::ui(theme::font::kSmall)).lineSpacing());
}

// The mark of a refused command ("已拒绝"): red on pale red, rounded.
QFont markFont() { return theme::font::ui(theme::font::kCaption, QFont::Medium); }
constexpr int kMarkPadding = 6;
constexpr int kMarkHeight = 18;

// The text advance plus padding on both sides. The header uses it both to place the mark and to
// reserve room for it.
int markWidth(const QString &mark) { return QFontMetrics(markFont()).horizontalAdvance(mark) + 2 * kMarkPadding; }

void paintMark(QPainter &p, const QString &mark, const QRectF &box)
{
    // save/restore leaves the caller's pen, brush, font and hints as they were.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(theme::palette::redDanger.withOpacity(0.1)));
    p.drawRoundedRect(box, theme::metrics::kRadiusSmall, theme::metrics::kRadiusSmall);
    p.setFont(markFont());
    p.setPen(QColor(theme::palette::redDanger));
    p.drawText(box, Qt::AlignCenter, mark);
    p.restore();
}

// The mark as a widget of its own, after an entry's label.
class RefusalMark : public QWidget {
public:
    RefusalMark(QString mark, QWidget *parent) : QWidget(parent), m_mark(std::move(mark))
    {
        setObjectName(QStringLiteral("chatToolRefusal"));
        // A fixed size keeps the title layout from stretching the mark.
        setFixedSize(markWidth(m_mark), kMarkHeight);
    }
    QString text() const { return m_mark; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintMark(p, m_mark, QRectF(rect()));
    }

private:
    QString m_mark;
};

QLabel *textLabel(const QString &text, const QFont &font, theme::Color color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ui::setTextRole(label, {font, color});
    label->setWordWrap(true);
    // Plain text, so tool output is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The framed result box: as high as its content, at most 300 px, then it scrolls.
class ResultBox : public QScrollArea {
public:
    explicit ResultBox(QWidget *content, QWidget *parent) : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("chatToolResultBox"));
        setWidget(content);
        // Resizable content follows the viewport width, and with the horizontal bar off, long
        // lines wrap instead.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        // The selector is scoped by object name, so the frame does not cascade to the labels
        // inside.
        setStyleSheet(QStringLiteral("QScrollArea#chatToolResultBox { background: %1; border: 1px solid %2; "
                                     "border-radius: 6px; }")
                          .arg(theme::palette::fillSubtle.css(), theme::palette::border.css()));
        // The content and viewport do not paint, so the styled fill shows through.
        content->setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins m = contentsMargins();
        const int inner = width - m.left() - m.right();
        const int content =
            widget()->hasHeightForWidth() ? widget()->heightForWidth(inner) : widget()->sizeHint().height();
        // The content's height at the inner width plus margins, capped; for example, 420 px of
        // content gives a 300 px box that scrolls.
        return qMin(kResultMaxHeight, content + m.top() + m.bottom());
    }
    // The hint height follows the current width.
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), heightForWidth(width())}; }
};

} // namespace

// ---- Header ------------------------------------------------------------------

class ChatToolCallBubble::Header : public QWidget {
public:
    explicit Header(ChatToolCallBubble *bubble) : QWidget(bubble), m_bubble(bubble)
    {
        setObjectName(QStringLiteral("chatToolCallHeader"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont countFont = theme::font::ui(theme::font::kBody, QFont::DemiBold);
        const QFont summaryFont = theme::font::ui(theme::font::kBody);
        const QString count = m_bubble->countText();
        const int x0 = 12;
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count);
        p.setFont(countFont);
        p.setPen(QColor(theme::palette::textDark));
        // The count is drawn bold from x 12; the summary starts 8 px after it.
        p.drawText(QRect(x0, 0, countWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
        const int sx = x0 + countWidth + 8;
        // A command that did not run says so while the bubble is closed too.
        const QString mark = tcp::refusalMark(m_bubble->m_data.entries);
        // Reserves the mark's width plus 8 px, so the summary is elided before it reaches the
        // mark.
        const int markRoom = mark.isEmpty() ? 0 : markWidth(mark) + 8;
        if (!mark.isEmpty())
            paintMark(p, mark,
                      QRectF(width() - 12 - kArrowSize - 4 - markWidth(mark), (height() - kMarkHeight) / 2.0,
                             markWidth(mark), kMarkHeight));
        // The remaining width after the arrow, 16 px of spacing and the mark's room. It is clamped
        // at 0 when negative, and the summary is elided to fit.
        const int sw = width() - sx - kArrowSize - 16 - markRoom;
        p.setFont(summaryFont);
        p.setPen(QColor(theme::palette::textTertiary));
        p.drawText(QRect(sx, 0, qMax(0, sw), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(summaryFont).elidedText(m_bubble->summaryText(), Qt::ElideRight, qMax(0, sw)));
        ui::paintIcon(p, m_bubble->m_expanded ? "keyboard_arrow_up"_icon : "keyboard_arrow_down"_icon,
                      theme::palette::iconGrey,
                      QRectF(width() - 12 - kArrowSize, (height() - kArrowSize) / 2.0, kArrowSize, kArrowSize));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_bubble->setExpanded(!m_bubble->m_expanded);
    }

private:
    ChatToolCallBubble *m_bubble;
};

// ---- Arguments row -------------------------------------------------------------

class ChatToolCallBubble::ArgumentsRow : public QWidget {
public:
    ArgumentsRow(ChatToolCallBubble *bubble, const ToolCallEntry &entry, QWidget *parent)
        : QWidget(parent), m_bubble(bubble), m_entry(entry)
    {
        m_preview.setText(tcp::argumentPreview(entry.argumentsText));
        setObjectName(QStringLiteral("chatToolArguments"));
        // Rows whose result opens on tap get a pointer cursor and an arrow.
        m_opens = tcp::resultOpensOnTap(entry);
        if (m_opens)
            setCursor(Qt::PointingHandCursor);
        // A copy button exists only for a copyable command. The command text is captured at
        // construction.
        if (const auto command = tcp::copyableCommand(entry)) {
            m_copy = new ui::IconButton("content_copy"_icon, QStringLiteral("复制"), 24, this);
            m_copy->setObjectName(QStringLiteral("chatToolCopyCommand"));
            m_copy->setIconSize(theme::metrics::kIconSmall);
            const QString text = *command;
            connect(m_copy, &QAbstractButton::clicked, this, [text] { QGuiApplication::clipboard()->setText(text); });
        }
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QStringList shownPreview() const { return shownPreviewFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // At least one line and at least 24 px, with 4 px above and below; for example, two lines
        // at a step of 17 give 42.
        const int lines = qMax(1, int(shownPreviewFor(width).size()));
        return qMax(24, lines * previewLineStep() + 8);
    }
    // Before the row has a width, it is measured at 400.
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!m_preview.text().isEmpty()) {
            p.setFont(monoFont());
            p.setPen(QColor(theme::palette::textSecondary));
            const QString prompt = QStringLiteral(">_ ");
            const int pw = QFontMetrics(monoFont()).horizontalAdvance(prompt);
            const int step = previewLineStep();
            // The prompt is drawn once, beside the first line only.
            p.drawText(QRect(0, 4, pw, step), Qt::AlignVCenter | Qt::AlignLeft, prompt);
            int y = 4;
            for (const QString &line : shownPreview()) {
                p.drawText(QRect(pw, y, textWidth(width()), step), Qt::AlignVCenter | Qt::AlignLeft, line);
                y += step;
            }
        }
        if (m_opens) {
            // The open state is read from the bubble at paint time, which is why
            // Entry::refreshResult calls update().
            const bool open = m_bubble->isEntryOpen(m_entry.toolCallId);
            ui::paintIcon(p, open ? "keyboard_arrow_up"_icon : "keyboard_arrow_down"_icon, theme::palette::iconGrey,
                          QRectF(arrowLeft(width()), (height() - kArrowSize) / 2.0, kArrowSize, kArrowSize));
        }
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (m_copy)
            m_copy->setGeometry(width() - 24, (height() - 24) / 2, 24, 24);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_opens && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_bubble->toggleEntry(m_entry.toolCallId);
    }

private:
    // The arrow sits to the left of the copy button, with a 4 px gap.
    int arrowLeft(int width) const { return width - (m_copy ? 24 + 4 : 0) - kArrowSize; }
    int textWidth(int width) const
    {
        // Reserves 22 px for the arrow and its gap, and 28 px for the copy button and its gap.
        const int right = (m_opens ? kArrowSize + 4 : 0) + (m_copy ? 28 : 0);
        return width - QFontMetrics(monoFont()).horizontalAdvance(QStringLiteral(">_ ")) - right;
    }
    QStringList shownPreviewFor(int width) const { return m_preview.lines(monoFont(), textWidth(width)); }

    ChatToolCallBubble *m_bubble;
    ToolCallEntry m_entry;
    // Laid out once per width: asked for on every heightForWidth() and paint.
    ui::ElidedLinesCache m_preview{kPreviewLines};
    bool m_opens = false;
    ui::IconButton *m_copy = nullptr;
};

// ---- One entry -------------------------------------------------------------------

class ChatToolCallBubble::Entry : public QWidget {
public:
    Entry(ChatToolCallBubble *bubble, const ToolCallEntry &entry, QWidget *parent)
        : QWidget(parent), m_bubble(bubble), m_entry(entry)
    {
        setObjectName(QStringLiteral("chatToolEntry"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 6, 12, 6);
        column->setSpacing(4);

        auto *title = new QHBoxLayout;
        title->setSpacing(6);
        auto *icon = new QLabel(this);
        icon->setPixmap(ui::iconPixmap(toolIcon(entry.toolName), theme::palette::iconGrey, theme::metrics::kIcon,
                                       devicePixelRatioF()));
        title->addWidget(icon);
        auto *label = textLabel(tcp::label(entry.toolName), theme::font::ui(theme::font::kBody, QFont::DemiBold),
                                theme::palette::textDark, this);
        label->setObjectName(QStringLiteral("chatToolLabel"));
        // With a mark, the label keeps its natural width and a stretch follows the mark; without
        // one, the label takes the stretch.
        if (const QString mark = tcp::refusalMark(entry); !mark.isEmpty()) {
            title->addWidget(label);
            title->addWidget(new RefusalMark(mark, this), 0, Qt::AlignVCenter);
            title->addStretch(1);
        } else {
            title->addWidget(label, 1);
        }
        column->addLayout(title);

        if (tcp::showsArguments(entry)) {
            m_arguments = new ArgumentsRow(bubble, entry, this);
            column->addWidget(m_arguments);
        }
        // Kept so that a result box created later goes below the arguments.
        m_resultSlot = column;
        refreshResult();
    }

    ArgumentsRow *arguments() const { return m_arguments; }
    QWidget *result() const { return m_result; }

    void refreshResult()
    {
        // Creates the result box the first time it should show, then only toggles its visibility.
        const bool shown = tcp::showsResult(m_entry, m_bubble->isEntryOpen(m_entry.toolCallId));
        if (shown && !m_result) {
            m_result = new ResultBox(resultContent(), this);
            m_resultSlot->addWidget(m_result);
        }
        if (m_result)
            m_result->setVisible(shown);
        if (m_arguments)
            m_arguments->update();
    }

private:
    QWidget *resultContent()
    {
        // Created without a parent; ResultBox's setWidget takes it over.
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(10, 8, 10, 8);
        column->setSpacing(4);
        const QList<tcp::QuestionAnswer> answers = tcp::questionAnswers(m_entry);
        // Answered questions are shown as question/answer label pairs; anything else becomes a
        // selectable monospace preview.
        if (!answers.isEmpty()) {
            for (const tcp::QuestionAnswer &qa : answers) {
                column->addWidget(textLabel(qa.question, theme::font::ui(theme::font::kSmall),
                                            theme::palette::textTertiary, content));
                auto *answer = textLabel(qa.answer, theme::font::ui(theme::font::kBody, QFont::DemiBold),
                                         theme::palette::textBody, content);
                answer->setObjectName(QStringLiteral("chatToolAnswer"));
                column->addWidget(answer);
            }
        } else {
            auto *text = textLabel(tcp::resultPreview(m_entry), monoFont(), theme::palette::textBody, content);
            text->setObjectName(QStringLiteral("chatToolResultText"));
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(text);
        }
        return content;
    }

    ChatToolCallBubble *m_bubble;
    ToolCallEntry m_entry;
    ArgumentsRow *m_arguments = nullptr;
    ResultBox *m_result = nullptr;
    QVBoxLayout *m_resultSlot = nullptr;
};

// ---- The bubble ------------------------------------------------------------------

namespace {

// The bubble's framed card; its column lays out the header, entries and approval card.
class ToolCallCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1 px border on pixel centres.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::chat::kBubbleRadius,
                            theme::chat::kBubbleRadius);
        p.fillPath(path, QColor(theme::palette::white));
        p.setPen(QPen(QColor(theme::palette::border), 1));
        p.drawPath(path);
    }
};

} // namespace

ChatToolCallBubble::ChatToolCallBubble(QWidget *parent) : ChatBubbleRow(parent)
{
    setObjectName(QStringLiteral("chatToolCallBubble"));
    m_card = new ToolCallCard(this);
    m_card->setObjectName(QStringLiteral("chatToolCallCard"));
    m_column = new QVBoxLayout(m_card);
    // The card stacks the header, the entries box and the approval slot, with 6 px below the last
    // of them.
    m_column->setContentsMargins(0, 0, 0, 6);
    m_column->setSpacing(0);
    m_header = new Header(this);
    // The Header keeps the bubble as m_bubble, but it is moved into the card so that it sits in
    // the card's layout.
    m_header->setParent(m_card);
    m_column->addWidget(m_header);
    m_entriesBox = new QWidget(m_card);
    m_entriesLayout = new QVBoxLayout(m_entriesBox);
    m_entriesLayout->setContentsMargins(0, 0, 0, 0);
    m_entriesLayout->setSpacing(2);
    m_column->addWidget(m_entriesBox);
    m_approvalSlot = new QWidget(m_card);
    auto *approvalMargins = new QVBoxLayout(m_approvalSlot);
    approvalMargins->setContentsMargins(8, 4, 8, 2);
    m_column->addWidget(m_approvalSlot);
    setBody(m_card);
}

void ChatToolCallBubble::setData(const ToolCallBubbleData &data, const Options &options, QWidget *approvalCard)
{
    // Compared before m_data is replaced.
    const bool sameBubble = data.id == m_data.id;
    // Entries are compared by value, so an unchanged list keeps its Entry widgets and their open
    // results.
    const bool entriesChanged = !sameBubble || data.entries != m_data.entries;
    if (!sameBubble) {
        // A new id starts closed, with no results open.
        m_expanded = false;
        m_openEntries.clear();
    }
    m_data = data;

    // Passing the same card again does nothing. A different card replaces the old one; the old
    // card's deletion is deferred to the event loop, and the new card is reparented into the slot.
    if (m_approval != approvalCard) {
        if (m_approval)
            m_approval->deleteLater();
        m_approval = approvalCard;
        if (approvalCard) {
            approvalCard->setParent(m_approvalSlot);
            m_approvalSlot->layout()->addWidget(approvalCard);
            approvalCard->show();
        }
    }
    m_approvalSlot->setVisible(m_approval);
    // A bubble shown with a pending approval opens; only the user closes it.
    if (approvalCard)
        m_expanded = true;

    if (entriesChanged)
        rebuildEntries();
    // The entries stay hidden until the bubble is expanded, whether by the header or by an
    // approval card.
    m_entriesBox->setVisible(m_expanded);
    m_header->update();
    setPlacement(false, options.showAssistantHeader, options.followsAssistantItem);
}

void ChatToolCallBubble::rebuildEntries()
{
    // Recreates one Entry per data entry, in order. Each Entry reads its open state from
    // m_openEntries, so open results survive a rebuild under the same id.
    qDeleteAll(m_entries);
    m_entries.clear();
    for (const ToolCallEntry &entry : m_data.entries) {
        auto *e = new Entry(this, entry, m_entriesBox);
        m_entriesLayout->addWidget(e);
        m_entries << e;
    }
}

void ChatToolCallBubble::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_entriesBox->setVisible(expanded);
    m_header->update();
    // Expanding changes the bubble's height, so the row lays out again.
    relayout();
}

void ChatToolCallBubble::toggleEntry(const QString &toolCallId)
{
    // remove() reports whether the id was present, so this single step toggles it.
    if (!m_openEntries.remove(toolCallId))
        m_openEntries.insert(toolCallId);
    // Every entry refreshes, because each one decides its own state by its id; the row then takes
    // the new height.
    for (Entry *e : std::as_const(m_entries))
        e->refreshResult();
    relayout();
}

QString ChatToolCallBubble::countText() const { return tcp::countText(int(m_data.entries.size())); }

QString ChatToolCallBubble::summaryText() const { return tcp::summary(m_data.entries); }

QWidget *ChatToolCallBubble::argumentsRow(int entry) const
{
    // An index out of range gives nullptr.
    return entry >= 0 && entry < m_entries.size() ? m_entries[entry]->arguments() : nullptr;
}

QWidget *ChatToolCallBubble::resultBox(int entry) const
{
    // nullptr until that entry's result has been shown once.
    return entry >= 0 && entry < m_entries.size() ? m_entries[entry]->result() : nullptr;
}

QWidget *ChatToolCallBubble::headerRow() const { return m_header; }
