/*
 * Builds the question card: a header, a scrolling list of questions made of OptionTile rows or
 * AnswerField editors, and the skip and submit buttons, with the body inside an ExpandClip that
 * animates it open and closed. All answer state lives in m_answers. Tiles and fields write to it
 * through tapOption and setText, then call refresh, which rewrites the progress, enables 完成 only
 * when allAnswered, and repaints the tiles. run blocks a second send with m_submitting, awaits the
 * skip or submit action, and resets that flag only if the overlay still exists. m_tiles and
 * m_fields are both indexed by question.
 */
#include "features/chat/ui/question/chat_ask_user_question_overlay.h"

#include "core/logging/app_logger.h"
#include "ui/look/icons.h"
#include "ui/look/motion.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/divider.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/overlay_scroll_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Fixed pixel height of every option tile.
constexpr int kTileHeight = 36;
// Text rows an answer field grows to before it starts scrolling.
constexpr int kFieldMaxLines = 4;
constexpr int kExpandMs = 180;

// A text field of one to four lines: grows with its text, then scrolls.
class AnswerField : public QPlainTextEdit {
public:
    explicit AnswerField(QWidget *parent) : QPlainTextEdit(parent)
    {
        setFont(theme::font::ui(theme::font::kBody));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTabChangesFocus(true);
        setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; background: %2; }")
                          .arg(theme::palette::borderStrong.css(), theme::palette::white.css()));
        // contentsChanged refits after every edit, including pastes and deletions.
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
        fit();
    }

private:
    void fit()
    {
        // An empty document counts one line, so the field never drops below one row. Six lines are
        // held at four, and the bar below appears.
        const int lines = qBound(1, document()->lineCount(), kFieldMaxLines);
        // Only text beyond four lines scrolls.
        setVerticalScrollBarPolicy(document()->lineCount() > kFieldMaxLines ? Qt::ScrollBarAsNeeded
                                                                            : Qt::ScrollBarAlwaysOff);
        const int margins =
            contentsMargins().top() + contentsMargins().bottom() + 2 * int(document()->documentMargin());
        // Example: with line spacing 20 and margins 10, three lines give 70 px.
        setFixedHeight(lines * QFontMetrics(font()).lineSpacing() + margins);
    }
};

// Shows its content from the top down to an animated share of its height, so
// the question area opens and closes over 180 ms anchored at the top.
class ExpandClip : public QWidget {
public:
    // Reparents the content. Its geometry is then set by place, not by a layout.
    ExpandClip(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
    {
        content->setParent(this);
        // The fixed vertical policy makes the parent layout use sizeHint, which shrinks with
        // m_shown.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        m_animation.setDuration(kExpandMs);
        m_animation.setEasingCurve(QEasingCurve::InOutCubic);
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_shown = value.toReal();
            // Every frame changes the size hint, and updateGeometry makes the parent layout read
            // it again.
            updateGeometry();
        });
        connect(&m_animation, &QVariantAnimation::finished, this, [this] {
            // Hidden only once it has closed fully. After an opening run m_shown ends at 1, and
            // the clip stays shown.
            if (m_shown <= 0)
                hide();
        });
    }

    void setOpen(bool open)
    {
        const qreal target = open ? 1 : 0;
        // Stopping first lets a toggle in the middle of a run start from the current m_shown
        // instead of jumping.
        m_animation.stop();
        // Jumps to the end with no animation when animations are frozen or the parent isn't
        // visible.
        const bool animate = !ui::animationsFrozen() && parentWidget() && parentWidget()->isVisible();
        if (!animate) {
            m_shown = target;
            setVisible(open);
            updateGeometry();
            return;
        }
        // Shown before starting, so an opening clip is visible from its first frame.
        show();
        m_animation.setStartValue(m_shown);
        m_animation.setEndValue(target);
        m_animation.start();
    }

    QSize sizeHint() const override
    {
        const QSize full = m_content->sizeHint();
        // Example: content 300 px high at m_shown 0.5 asks for 150 px.
        return {full.width(), qRound(full.height() * m_shown)};
    }
    // The minimum height follows the animated height, so the layout cannot hold the clip taller
    // than its share.
    QSize minimumSizeHint() const override { return {m_content->minimumSizeHint().width(), sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool event(QEvent *event) override
    {
        // The content's own size changed (the list's height follows the questions).
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    // The content keeps its full height and is cut off by this widget's bounds, so closing hides
    // it from the bottom up.
    void place() { m_content->setGeometry(0, 0, width(), m_content->sizeHint().height()); }

    QWidget *m_content;
    // Starts at 1, open, to match m_expanded's initial true.
    qreal m_shown = 1;
    QVariantAnimation m_animation;
};

} // namespace

// One choice: its letter (single choice) or check box (multiple choice) and label.
class ChatAskUserQuestionOverlay::OptionTile : public QWidget {
public:
    OptionTile(ChatAskUserQuestionOverlay *overlay, int question, int option, QWidget *parent)
        : QWidget(parent), m_overlay(overlay), m_question(question), m_option(option)
    {
        setObjectName(QStringLiteral("chatQuestionOption"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kTileHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // Read from the shared answers each time instead of being copied into the tile.
    QString label() const { return m_overlay->m_answers.data().items[m_question].options[m_option].label; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Picked state is read at paint time, so refresh only has to call update on each tile.
        const bool picked = m_overlay->m_answers.isPicked(m_question, m_option);
        const bool multi = m_overlay->m_answers.data().items[m_question].multiSelect;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the 1 px border inside the widget's bounds.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadius,
                            theme::metrics::kRadius);
        p.fillPath(path, QColor(picked ? theme::chat::choicePickedFill : theme::chat::choiceFill));
        p.setPen(QPen(QColor(picked ? theme::chat::choicePickedBorder : theme::chat::choiceBorder), 1));
        p.drawPath(path);
        // x is the running left edge: 12 px of padding, then the marker, then the label.
        int x = 12;
        const QFont font = theme::font::ui(theme::font::kBody);
        if (multi) {
            const QRectF box(x, (height() - 18) / 2.0, 18, 18);
            if (picked)
                ui::paintIcon(p, "check_box"_icon, theme::chat::choiceCheck, box);
            else
                ui::paintIcon(p, "check_box_outline_blank"_icon, theme::palette::iconGrey, box);
            x += 18 + 8;
        } else {
            const QString letter = QuestionAnswers::optionLetter(m_option);
            p.setFont(theme::font::ui(theme::font::kBody, QFont::DemiBold));
            p.setPen(QColor(picked ? theme::chat::choiceCheck : theme::palette::textTertiary));
            const int w = QFontMetrics(p.font()).horizontalAdvance(letter);
            // One extra pixel of width keeps the letter's last column from being cut off.
            p.drawText(QRect(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, letter);
            x += w + 10;
        }
        p.setFont(font);
        p.setPen(QColor(theme::palette::textBody));
        // Leaves 12 px of right padding. Example: on a 300 px tile whose letter is 10 px wide, x
        // is 32 and the label gets 256 px before it is elided.
        const int w = width() - x - 12;
        p.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(label(), Qt::ElideRight, w));
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Ignored while an answer is being sent. The release must also land inside the tile, so
        // dragging off it cancels the tap.
        if (m_overlay->m_submitting || event->button() != Qt::LeftButton ||
            !rect().contains(event->position().toPoint()))
            return;
        // m_answers decides what a tap changes, and refresh then repaints every tile and rechecks
        // 完成.
        m_overlay->m_answers.tapOption(m_question, m_option);
        m_overlay->refresh();
    }

private:
    ChatAskUserQuestionOverlay *m_overlay;
    int m_question;
    int m_option;
};

ChatAskUserQuestionOverlay::ChatAskUserQuestionOverlay(const AskUserQuestionData &data, SkipAction onSkip,
                                                       SubmitAction onSubmit, QWidget *parent)
    : QWidget(parent), m_answers(data), m_onSkip(std::move(onSkip)), m_onSubmit(std::move(onSubmit))
{
    setObjectName(QStringLiteral("chatAskUserQuestionOverlay"));
    setMaximumWidth(kMaxWidth);
    auto *column = new QVBoxLayout(this);
    // 1 px margins keep the children off the card border drawn in paintEvent.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    // Header.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 8, 8, 8);
    headerRow->setSpacing(6);
    auto *icon = new QLabel(header);
    icon->setPixmap(
        ui::iconPixmap("help_outline"_icon, theme::palette::textTertiary, theme::metrics::kIcon, devicePixelRatioF()));
    headerRow->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("问题"), header);
    ui::setTextRole(title, {theme::font::ui(theme::font::kText, QFont::DemiBold), theme::palette::textDark});
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    m_progress = new QLabel(header);
    m_progress->setObjectName(QStringLiteral("chatQuestionProgress"));
    ui::setTextRole(m_progress, {theme::font::ui(theme::font::kSmall), theme::palette::textTertiary});
    headerRow->addWidget(m_progress);
    m_toggle = new ui::IconButton("keyboard_arrow_down"_icon, QStringLiteral("收起问答区"), 28, header);
    m_toggle->setObjectName(QStringLiteral("chatQuestionToggle"));
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    headerRow->addWidget(m_toggle);
    column->addWidget(header);
    column->addWidget(ui::horizontalDivider(this));

    // Questions and buttons.
    m_body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    m_list = new QScrollArea(m_body);
    m_list->setObjectName(QStringLiteral("chatQuestionList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Resizable so the question column's width follows the viewport and long titles wrap.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Over the list's right margin, shown for as long as the questions overflow.
    ui::OverlayScrollBar::install(m_list, 2);
    // Created with no parent because setWidget below takes it over.
    m_listContent = new QWidget;
    auto *questions = new QVBoxLayout(m_listContent);
    questions->setContentsMargins(14, 12, 14, 12);
    questions->setSpacing(16);
    // One block per question, built in index order, which is also the order of m_tiles and
    // m_fields.
    for (int i = 0; i < m_answers.data().items.size(); ++i)
        questions->addWidget(buildQuestion(i, m_listContent));
    questions->addStretch(1);
    m_list->setWidget(m_listContent);
    bodyColumn->addWidget(m_list);
    bodyColumn->addWidget(ui::horizontalDivider(m_body));
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(14, 10, 14, 10);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_skip = new ui::Button(ui::ButtonStyle::text, QStringLiteral("跳过"), m_body);
    m_skip->setObjectName(QStringLiteral("chatQuestionSkip"));
    buttons->addWidget(m_skip);
    m_submit = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("完成"), m_body);
    m_submit->setObjectName(QStringLiteral("chatQuestionSubmit"));
    buttons->addWidget(m_submit);
    bodyColumn->addLayout(buttons);
    // ExpandClip reparents m_body, so the body sits in the column only through the clip.
    m_bodyClip = new ExpandClip(m_body, this);
    column->addWidget(m_bodyClip);
    column->addStretch(1);

    connect(m_submit, &QAbstractButton::clicked, this, [this] { runFromButton(true); });
    connect(m_skip, &QAbstractButton::clicked, this, [this] { runFromButton(false); });
    // Sets the first progress text and the disabled state of 完成, then sizes the list from the
    // questions just built, with the unbounded 250 px cap.
    refresh();
    updateListHeight();
}

QWidget *ChatAskUserQuestionOverlay::buildQuestion(int index, QWidget *parent)
{
    const AskUserQuestionItem &item = m_answers.data().items[index];
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The title becomes, for example, "2. header · question", or "2. question" when the trimmed
    // header is empty or absent.
    QString titleText = QString::number(index + 1) + QStringLiteral(". ");
    const QString header = item.header.value_or(QString()).trimmed();
    titleText += header.isEmpty() ? item.question : header + QStringLiteral(" · ") + item.question;
    auto *title = new QLabel(titleText, block);
    title->setObjectName(QStringLiteral("chatQuestionTitle"));
    // Plain text, so the agent's wording is never read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    ui::setTextRole(title, {theme::font::ui(theme::font::kBody, QFont::DemiBold), theme::palette::textDark});
    column->addWidget(title);
    QList<QWidget *> tiles;
    QPlainTextEdit *field = nullptr;
    // A question with options gets tiles and no field, and one without options gets a field and an
    // empty tile list.
    if (!item.options.isEmpty()) {
        for (int o = 0; o < item.options.size(); ++o) {
            auto *tile = new OptionTile(this, index, o, block);
            column->addWidget(tile);
            tiles << tile;
        }
    } else {
        field = new AnswerField(block);
        field->setObjectName(QStringLiteral("chatQuestionAnswerField"));
        const QString placeholder = item.placeholder.value_or(QString()).trimmed();
        field->setPlaceholderText(placeholder.isEmpty() ? QStringLiteral("请输入答案") : placeholder);
        // Every edit is stored and refreshed, so 完成 tracks the text as it is typed.
        connect(field, &QPlainTextEdit::textChanged, this, [this, index, field] {
            m_answers.setText(index, field->toPlainText());
            refresh();
        });
        column->addWidget(field);
    }
    // Appended once per question, so entry index here matches question index. Choice questions
    // store nullptr as their field.
    m_tiles << tiles;
    m_fields << field;
    return block;
}

void ChatAskUserQuestionOverlay::setExpanded(bool expanded)
{
    m_expanded = expanded;
    static_cast<ExpandClip *>(m_bodyClip)->setOpen(expanded);
    m_toggle->setIconName(expanded ? "keyboard_arrow_down"_icon : "keyboard_arrow_up"_icon);
    m_toggle->setToolTip(expanded ? QStringLiteral("收起问答区") : QStringLiteral("展开问答区"));
    // The card's preferred size depends on the clip, so its own layout must re-read it.
    updateGeometry();
}

void ChatAskUserQuestionOverlay::setAvailableHeight(int height)
{
    m_availableHeight = height;
    updateListHeight();
}

void ChatAskUserQuestionOverlay::updateListHeight()
{
    // Examples: an available 400 px gives a cap of 330, an available 120 gives 50 and is raised to
    // 80, and a negative value gives 250.
    const int cap = m_availableHeight < 0 ? 250 : qMax(80, m_availableHeight - 70);
    const int content = m_listContent->sizeHint().height();
    // The list is never taller than its content, so short lists leave no blank space and only
    // longer ones scroll.
    m_list->setFixedHeight(qMin(cap, content));
}

QString ChatAskUserQuestionOverlay::progressText() const { return m_progress->text(); }

void ChatAskUserQuestionOverlay::refresh()
{
    m_progress->setText(m_answers.progressText());
    // Skip is locked while sending, and 完成 shows its busy label instead of only being disabled.
    m_skip->setEnabled(!m_submitting);
    if (m_submitting)
        m_submit->setBusy(true, QStringLiteral("提交中"));
    else {
        m_submit->setBusy(false);
        // 完成 is enabled only once every question counts as answered.
        m_submit->setEnabled(m_answers.allAnswered());
    }
    for (const QList<QWidget *> &tiles : std::as_const(m_tiles)) {
        for (QWidget *tile : tiles)
            tile->update();
    }
    // The null entries of choice questions are skipped. Text fields become read-only while an
    // answer is in flight.
    for (QPlainTextEdit *field : std::as_const(m_fields)) {
        if (field)
            field->setReadOnly(m_submitting);
    }
}

QCoro::Task<> ChatAskUserQuestionOverlay::runFromButton(bool submitting)
{
    // A failed action is the chat's to report; here it only must not escape the click.
    try {
        co_await run(submitting);
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("[ChatAskUserQuestionOverlay] 提交回答失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        AppLogger::error(QStringLiteral("[ChatAskUserQuestionOverlay] 提交回答失败"));
    }
}

QCoro::Task<> ChatAskUserQuestionOverlay::submit() { return run(true); }

QCoro::Task<> ChatAskUserQuestionOverlay::skip() { return run(false); }

QCoro::Task<> ChatAskUserQuestionOverlay::run(bool submitting)
{
    // A second call while one is in flight returns at once, so a double click sends only once.
    if (m_submitting)
        co_return;
    // The awaited action may outlive this widget, and the guard tells afterwards whether its
    // members can still be touched.
    QPointer<ChatAskUserQuestionOverlay> self(this);
    m_submitting = true;
    refresh();
    // The answer text is taken before the await, so it is the text that was on screen when the
    // click came.
    const QString answer = m_answers.answerText();
    std::exception_ptr failure;
    try {
        if (submitting)
            co_await m_onSubmit(answer);
        else
            co_await m_onSkip();
    } catch (...) {
        // The failure is held rather than rethrown here, so the busy state is cleared first.
        failure = std::current_exception();
    }
    if (self) {
        m_submitting = false;
        refresh();
    }
    // Rethrown after the reset, so the caller sees the failure while the overlay is ready for
    // another try.
    if (failure)
        std::rethrow_exception(failure);
}

// value gives an empty list or a nullptr for an index out of range, instead of asserting.
QList<QWidget *> ChatAskUserQuestionOverlay::optionTiles(int question) const { return m_tiles.value(question); }

QPlainTextEdit *ChatAskUserQuestionOverlay::textField(int question) const { return m_fields.value(question); }

void ChatAskUserQuestionOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The same half-pixel inset as the tiles, with the larger card radius.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::metrics::kRadiusCard,
                        theme::metrics::kRadiusCard);
    p.fillPath(path, QColor(theme::palette::white));
    p.setPen(QPen(QColor(theme::palette::border), 1));
    p.drawPath(path);
}
