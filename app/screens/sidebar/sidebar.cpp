/*
 * Builds and refreshes the sidebar: a header, then one scrolling body, then the user menu anchor
 * in the footer. The body's top part holds the navigation rows, search field, case area and chat
 * history header, with recycled session rows beneath it. build tears down and recreates all
 * content; it runs at construction and whenever the collapsed state changes. render reads the
 * watched providers and updates selection, visibility and the history list in place. When
 * collapsed, only the header and the icon-only navigation rows exist, and render stops after
 * updating selection.
 */
#include "screens/sidebar/sidebar.h"

#include "core/config/env_config.h"
#include "core/navigation/navigation_item.h"
#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/ui/cases/case_prompts.h"
#include "features/chat/ui/cases/case_sidebar_group.h"
#include "screens/sidebar/rename_dialog.h"
#include "screens/sidebar/session_row.h"
#include "screens/sidebar/sidebar_actions.h"
#include "ui/dialogs/delete_confirmation.h"
#include "ui/dialogs/dialog.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/lists/keyed_list_model.h"
#include "ui/lists/recycling_list_view.h"
#include "ui/look/app_logo.h"
#include "ui/look/icons.h"
#include "ui/look/text_field_style.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/overlay_scroll_bar.h"
#include "ui/widgets/scroll_edge_fade.h"
#include "ui/widgets/text_box.h"

#include <QAbstractButton>
#include <QAction>
#include <QBasicTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The case group's header keeps its caption 8 px in and its 22 px "+" 6 px
// from the right edge; the sidebar's own captions and the 24 px fold button
// of "你的聊天" line up with them.
constexpr int kCaptionInset = 8;
// This centres the fold button on the case group's "+". The case button sits 6 px in, and the
// larger fold button moves out by half the size difference, so 24 px and 22 px give 6 - 1 = 5.
constexpr int kHeaderButtonInset = 6 - (theme::shell::kRowActionSize - theme::cases::kRowActionSize) / 2;

ui::IconName navigationIcon(NavigationItem item)
{
    switch (item) {
    case NavigationItem::chat:
        return "chat_bubble_outline"_icon;
    case NavigationItem::caseChat:
        return "folder_special_outlined"_icon;
    case NavigationItem::legalConsultation:
        return "gavel_outlined"_icon;
    case NavigationItem::similarCaseSearch:
        return "manage_search_outlined"_icon;
    case NavigationItem::legalSearch:
        return "article_outlined"_icon;
    case NavigationItem::contractReview:
        return "rate_review_outlined"_icon;
    case NavigationItem::intelligentDocument:
        return "description_outlined"_icon;
    case NavigationItem::expert:
        return "psychology_outlined"_icon;
    case NavigationItem::skillStore:
        return "extension_outlined"_icon;
    case NavigationItem::appStore:
        return "storefront_outlined"_icon;
    case NavigationItem::workflow:
        return "account_tree_outlined"_icon;
    case NavigationItem::tasks:
        return "schedule_outlined"_icon;
    }
    // Reached only for a value outside the listed enumerators; such a value falls back to the chat
    // icon.
    return "chat_bubble_outline"_icon;
}

// One navigation row: icon and label, or the icon alone with the label as tooltip.
class NavRow : public QAbstractButton {
public:
    NavRow(NavigationItem item, QWidget *parent) : QAbstractButton(parent), m_item(item)
    {
        setObjectName(QStringLiteral("navRow_%1").arg(int(item)));
        setFixedHeight(theme::shell::kNavRowHeight);
        setCursor(Qt::PointingHandCursor);
        // WA_Hover makes the row repaint on enter and leave, which the hover fill in paintEvent
        // needs.
        setAttribute(Qt::WA_Hover);
        setText(navigationItemLabel(item));
    }
    NavigationItem item() const { return m_item; }
    void setCollapsed(bool collapsed)
    {
        m_collapsed = collapsed;
        // The tooltip text exists only while collapsed, which is also the only state in which the
        // hover timer shows it.
        setToolTip(collapsed ? navigationItemLabel(m_item) : QString());
        update();
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        setProperty("selected", selected); // read by tests and accessibility tools
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    bool event(QEvent *event) override
    {
        // The collapsed row's label shows after a short hover, sooner than the style's tooltip.
        switch (event->type()) {
        case QEvent::ToolTip:
            // The style's own tooltip event is swallowed in every state, so only the timer path
            // below ever shows the label.
            return true;
        case QEvent::Enter:
            if (m_collapsed)
                m_tooltipTimer.start(theme::shell::kNavTooltipDelayMs, this);
            break;
        case QEvent::Leave:
        case QEvent::MouseButtonPress:
            m_tooltipTimer.stop();
            QToolTip::hideText();
            break;
        case QEvent::Timer:
            // QBasicTimer delivers its ticks through event(); the id check leaves any other timer
            // to the base class.
            if (static_cast<QTimerEvent *>(event)->timerId() == m_tooltipTimer.timerId()) {
                m_tooltipTimer.stop();
                // Both conditions are checked again when the timer fires, because the row may have
                // expanded or the pointer may have left during the delay.
                if (m_collapsed && underMouse())
                    QToolTip::showText(mapToGlobal(QPoint(width(), height() / 2)), toolTip(), this);
                return true;
            }
            break;
        default:
            break;
        }
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the 1 px antialiased border on whole pixels inside the
        // widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_selected) {
            p.setPen(QPen(QColor(theme::palette::border), 1));
            p.setBrush(QColor(theme::palette::white));
            p.drawRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
        } else if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(theme::palette::hover));
            p.drawRoundedRect(box, theme::metrics::kRadius, theme::metrics::kRadius);
        }
        const int iconSize = theme::metrics::kIconLarge;
        const QColor iconColor = m_selected ? QColor(theme::palette::primary) : QColor(theme::palette::iconGrey);
        // Collapsed rows centre the icon. Expanded rows put the icon 12 px in and start the text
        // 10 px after it.
        const int iconX = m_collapsed ? (width() - iconSize) / 2 : 12;
        ui::paintIcon(p, navigationIcon(m_item), iconColor,
                      QRectF(iconX, (height() - iconSize) / 2.0, iconSize, iconSize));
        if (m_collapsed)
            return;
        p.setFont(theme::font::ui(14, m_selected ? QFont::Medium : QFont::Normal));
        p.setPen(QColor(m_selected ? theme::palette::textStrong : theme::palette::textSecondary));
        // The text width runs from its start to 6 px short of the right edge: width - iconX -
        // iconSize - 16, with the 10 px gap included.
        p.drawText(QRect(iconX + iconSize + 10, 0, width() - iconX - iconSize - 16, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    NavigationItem m_item;
    QBasicTimer m_tooltipTimer;
    bool m_collapsed = false;
    bool m_selected = false;
};

// A section's caption; it starts where the case group's caption does.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("sidebarCaption"));
    ui::setTextRole(label, {theme::font::ui(theme::font::kSmall), theme::palette::textTertiary});
    // A left content margin is used instead of an indent, so the caption starts kCaptionInset px
    // in, as the case group's caption does.
    label->setContentsMargins(kCaptionInset, 0, 0, 0);
    label->setIndent(0);
    return label;
}

SessionRowState sessionRowState(const ChatHistorySession &session)
{
    SessionRowState state;
    state.session = session;
    // The busy and selected flags come from providers at bind time and are not stored in the
    // history list. Every rebind must therefore recompute them.
    state.isStreaming = chatStreamingSessionsProvider().value().contains(session.sessionKey);
    state.isSelected = isSessionSelected(session);
    return state;
}

// "添加新案件": a plus and the text on a 32 px entry.
class AddCaseEntry : public QAbstractButton {
public:
    explicit AddCaseEntry(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("addFirstCaseEntry"));
        setText(QStringLiteral("添加新案件"));
        setFixedHeight(theme::shell::kAddCaseEntryHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(theme::palette::hover));
            p.drawRoundedRect(QRectF(rect()), theme::metrics::kRadius, theme::metrics::kRadius);
        }
        const int icon = theme::metrics::kIconSmall;
        ui::paintIcon(p, "add"_icon, theme::palette::textSecondary, QRectF(12, (height() - icon) / 2.0, icon, icon));
        p.setFont(theme::font::ui(13));
        p.setPen(QColor(theme::palette::textSecondary));
        // The text starts at 12 + icon + 8 px, and the width of width - icon - 28 leaves 8 px
        // clear at the right.
        p.drawText(QRect(12 + icon + 8, 0, width() - icon - 28, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

class SessionRowFactory : public ui::RowWidgetFactory {
public:
    SessionRowFactory(ui::KeyedListModel<ChatHistorySession> *model, std::function<void(SessionRow *)> onCreated)
        : m_model(model), m_onCreated(std::move(onCreated))
    {}
    // Each new row is passed to onCreated exactly once, here, to connect its signals; rebinding
    // never connects them again.
    QWidget *createRow(int, QWidget *parent) override
    {
        auto *row = new SessionRow(parent);
        m_onCreated(row);
        return row;
    }
    void bindRow(QWidget *row, const QModelIndex &index) override
    {
        // The cast relies on createRow being the only source of rows for this factory, and it
        // makes only SessionRows.
        static_cast<SessionRow *>(row)->bind(sessionRowState(m_model->item(index.row())));
    }

private:
    ui::KeyedListModel<ChatHistorySession> *m_model;
    std::function<void(SessionRow *)> m_onCreated;
};

} // namespace

// The recycled chat rows with a top part above them that scrolls along: the
// top part sits in the viewport at minus the scroll offset and the rows start
// below it.
class SidebarBody : public ui::RecyclingListView {
public:
    explicit SidebarBody(QWidget *parent) : ui::RecyclingListView(parent)
    {
        // Every scroll value change moves the top part, so it scrolls in step with the rows.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeTop(); });
    }

    void setTop(QWidget *top)
    {
        m_top = top;
        // Parenting the top part to the viewport makes the viewport clip it like the rows.
        top->setParent(viewport());
        top->show();
        placeTop();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The top is placed before the base class lays out its rows, so the content margin already
        // matches the top's height at the new width.
        placeTop();
        ui::RecyclingListView::resizeEvent(event);
    }
    void showEvent(QShowEvent *event) override
    {
        // Parts of the top shown or hidden while the sidebar was not on
        // screen did not report their new size: measure them afresh.
        if (m_top)
            for (QWidget *part : m_top->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                part->updateGeometry();
        placeTop();
        ui::RecyclingListView::showEvent(event);
    }
    bool viewportEvent(QEvent *event) override
    {
        // The top part changed its size (search shown, history folded).
        if (event->type() == QEvent::LayoutRequest)
            placeTop();
        return ui::RecyclingListView::viewportEvent(event);
    }

private:
    void placeTop()
    {
        // m_placing blocks nested calls made while placing, such as one from the valueChanged
        // connection when the margins change the scroll range.
        if (!m_top || m_placing)
            return;
        m_placing = true;
        // Activating the layout first makes the height read below reflect the current content, not
        // the last laid-out size.
        if (QLayout *layout = m_top->layout())
            layout->activate();
        const int width = viewport()->width();
        // Height-for-width is preferred when available, so content that wraps gets its real height
        // at the viewport's width.
        const int height = m_top->hasHeightForWidth() ? m_top->heightForWidth(width) : m_top->sizeHint().height();
        // Margins change only when the height changes. The top margin reserves room for the top
        // part, so a 300 px top puts the first row at y 300, with 12 px at each side and 8 px at
        // the bottom.
        if (height != m_topHeight) {
            m_topHeight = height;
            setContentMargins(QMargins(12, height, 12, 8));
        }
        // y is the negative scroll value: scrolled by 120 px, the top sits at -120 and moves
        // together with the rows' margin.
        m_top->setGeometry(0, -verticalScrollBar()->value(), width, height);
        m_placing = false;
    }

    QPointer<QWidget> m_top;
    int m_topHeight = -1;
    bool m_placing = false;
};

Sidebar::Sidebar(QWidget *userMenu, std::function<void()> onToggleCollapsed, bool collapsed, QWidget *parent)
    : QWidget(parent), m_userMenu(userMenu), m_onToggleCollapsed(std::move(onToggleCollapsed)), m_collapsed(collapsed)
{
    setObjectName(QStringLiteral("sidebar"));
    // Background and edge are painted here: a style sheet of its own would be
    // cascaded into every widget the sidebar holds.
    m_historyModel =
        new ui::KeyedListModel<ChatHistorySession>([](const ChatHistorySession &s) { return s.sessionKey; }, this);
    m_column = new QVBoxLayout(this);
    // The right edge's one-pixel line stays clear of what the body paints.
    m_column->setContentsMargins(0, 0, 1, 0);
    build();
    // The queue calls render as its callback and watches these providers; the first render is done
    // directly at the end of the constructor.
    auto *queue = new ui::RenderQueue(this, [this] { render(); });
    queue->watch(currentNavigationProvider, chatSessionKeyProvider, selectedCaseIdProvider,
                 chatStreamingSessionsProvider, chatHistorySessionsProvider, casesProvider, sidebarSearchQueryProvider,
                 sidebarChatHistoryCollapsedProvider);
    render();
}

Sidebar::~Sidebar()
{
    // The anchor belongs to the frame.
    if (m_userMenu && m_userMenu->parent() == m_content)
        m_userMenu->setParent(nullptr);
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(theme::palette::page));
    // The right edge gets a one-pixel line, and the column's 1 px right margin keeps the content
    // off it.
    p.fillRect(QRect(width() - 1, 0, 1, height()), QColor(theme::palette::sideLine));
}

void Sidebar::setCollapsed(bool collapsed)
{
    // An unchanged state skips the full rebuild.
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    build();
    render();
}

void Sidebar::build()
{
    // The anchor is detached before the old content is deleted, so the deletion does not take it
    // along. When the sidebar is collapsed it stays detached, and setParent leaves it hidden.
    if (m_userMenu)
        m_userMenu->setParent(nullptr);
    if (m_content) {
        m_column->removeWidget(m_content);
        // The old content is hidden at once, because deleteLater only removes it on a later
        // event-loop pass.
        m_content->hide();
        m_content->deleteLater();
    }
    // Pointers to the old content's rows are dropped before those rows are deleted.
    m_navRows.clear();
    m_content = new QWidget(this);
    m_column->addWidget(m_content);
    setFixedWidth(m_collapsed ? theme::shell::kSidebarCollapsedWidth : theme::shell::kSidebarWidth);
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 16, 0, 12);
    outer->setSpacing(12);

    // Header.
    auto *toggle = new ui::IconButton(m_collapsed ? "menu"_icon : "menu_open"_icon,
                                      m_collapsed ? QStringLiteral("展开菜单") : QStringLiteral("收起菜单"),
                                      theme::shell::kSidebarToggleSize, m_content);
    toggle->setObjectName(QStringLiteral("sidebarToggle"));
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        if (m_onToggleCollapsed)
            m_onToggleCollapsed();
    });
    // Non-production builds get an environment badge. The lambda returns null in production, so
    // both header forms can skip the badge.
    auto envBadge = [this]() -> QLabel * {
        if (EnvConfig::isProd())
            return nullptr;
        auto *badge = new QLabel(EnvConfig::envLabel(), m_content);
        badge->setObjectName(QStringLiteral("envBadge"));
        ui::setTextRole(badge, {theme::font::ui(10), theme::palette::orange},
                        {.padding = QMargins(4, 0, 4, 0), .fill = theme::palette::orangeSoft, .radius = 4});
        return badge;
    };
    auto *header = new QWidget(m_content);
    header->setObjectName(QStringLiteral("sidebarHeader"));
    if (m_collapsed) {
        auto *stack = new QVBoxLayout(header);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(4);
        stack->addWidget(toggle, 0, Qt::AlignHCenter);
        if (QLabel *badge = envBadge())
            stack->addWidget(badge, 0, Qt::AlignHCenter);
    } else {
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(10);
        auto *logo = new QLabel(header);
        logo->setFixedSize(theme::shell::kSidebarLogoSize, theme::shell::kSidebarLogoSize);
        logo->setPixmap(ui::appLogo(theme::shell::kSidebarLogoSize, devicePixelRatioF(), theme::metrics::kRadius));
        row->addWidget(logo);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        auto *name = new QLabel(QStringLiteral("Miravel"), header);
        ui::setTextRole(name, {theme::font::ui(16, QFont::DemiBold), theme::palette::textStrong});
        nameRow->addWidget(name);
        if (QLabel *badge = envBadge()) {
            badge->setParent(header);
            nameRow->addWidget(badge, 0, Qt::AlignVCenter);
        }
        nameRow->addStretch();
        names->addLayout(nameRow);
        // The version of this build until the application's version provider lands.
        const QString version = EnvConfig::appVersion().trimmed();
        // A blank version shows no label at all, rather than a bare "v".
        if (!version.isEmpty()) {
            auto *versionLabel = new QLabel(QStringLiteral("v") + version, header);
            versionLabel->setObjectName(QStringLiteral("versionLabel"));
            ui::setTextRole(versionLabel, {theme::font::ui(11), theme::palette::textHint});
            names->addWidget(versionLabel);
        }
        row->addLayout(names, 1);
        row->addWidget(toggle, 0, Qt::AlignVCenter);
    }
    outer->addWidget(header);

    // The scrolling body: its top part (rows, search, cases, the history
    // header) scrolls together with the recycled chat rows below it.
    m_body = new SidebarBody(m_content);
    m_body->setObjectName(QStringLiteral("sidebarBody"));
    // With no viewport fill and a translucent body, the sidebar's own painted background shows
    // through behind the rows.
    m_body->viewport()->setAutoFillBackground(false);
    m_body->setAttribute(Qt::WA_TranslucentBackground);
    m_body->setSpacing(2);
    m_body->setEstimatedRowHeight(theme::shell::kSessionRowMinHeight);
    // The bar floats over the rows (they keep their width, the sidebar its
    // edge) and shows for as long as the rows overflow; a row cut at the end
    // fades out, so it reads as more to come.
    ui::OverlayScrollBar::install(m_body);
    new ui::ScrollEdgeFade(m_body, Qt::Vertical, theme::palette::page);
    // The top part is created without a parent; setTop later parents it to the body's viewport.
    auto *top = new QWidget;
    top->setObjectName(QStringLiteral("sidebarBodyTop"));
    auto *column = new QVBoxLayout(top);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(4);

    // Navigation rows.
    for (NavigationItem item : sidebarNavigationItems()) {
        auto *row = new NavRow(item, top);
        row->setCollapsed(m_collapsed);
        // Each row captures its own item by value and only forwards the tap; the selected look
        // comes later from render.
        connect(row, &QAbstractButton::clicked, this, [item] { handleNavigationTap(item); });
        column->addWidget(row);
        m_navRows.append(row);
    }

    // These are reset on every build so render never reaches widgets of deleted content. When
    // collapsed they stay null, which is why render returns right after updating selection.
    m_search = nullptr;
    m_caseArea = nullptr;
    m_caseGroup = nullptr;
    m_historySection = nullptr;
    m_historyFold = nullptr;
    if (m_collapsed) {
        m_body->setTop(top);
        // When collapsed, the body gets no model and no factory, so it carries only the navigation
        // rows.
        m_body->setModel(nullptr);
        outer->addWidget(m_body, 1);
        return;
    }

    // Search field.
    m_search = new QLineEdit(top);
    m_search->setObjectName(QStringLiteral("sidebarSearch"));
    m_search->setFixedHeight(theme::shell::kSearchFieldHeight);
    m_search->setPlaceholderText(QStringLiteral("搜索案件 / 对话"));
    // The field starts from the current query, so a rebuild keeps what was typed.
    m_search->setText(sidebarSearchQueryProvider().value());
    m_search->setFont(theme::font::ui(13));
    m_search->setStyleSheet(ui::textFieldStyle());
    m_search->addAction(ui::icon("search"_icon, theme::palette::textHint), QLineEdit::LeadingPosition);
    m_searchClear = m_search->addAction(ui::icon("close"_icon, theme::palette::iconGrey), QLineEdit::TrailingPosition);
    m_searchClear->setToolTip(QStringLiteral("清空"));
    m_searchClear->setObjectName(QStringLiteral("sidebarSearchClear"));
    connect(m_searchClear, &QAction::triggered, this, [] { sidebarSearchQueryProvider().set(QString()); });
    // The handler listens to textEdited rather than textChanged, so render's own setText does not
    // write back into the provider.
    connect(m_search, &QLineEdit::textEdited, this,
            [](const QString &text) { sidebarSearchQueryProvider().set(text); });
    column->addSpacing(8);
    column->addWidget(m_search);

    // Case area: the case group (its own screen, made by render once there
    // are cases) or the first-case entry.
    m_caseArea = new QWidget(top);
    auto *cases = new QVBoxLayout(m_caseArea);
    cases->setContentsMargins(0, 8, 0, 0);
    cases->setSpacing(4);
    m_addFirstCase = new QWidget(m_caseArea);
    m_addFirstCase->setObjectName(QStringLiteral("addFirstCase"));
    auto *addColumn = new QVBoxLayout(m_addFirstCase);
    addColumn->setContentsMargins(0, 0, 0, 0);
    addColumn->setSpacing(4);
    addColumn->addWidget(caption(QStringLiteral("案件"), m_addFirstCase));
    auto *addEntry = new AddCaseEntry(m_addFirstCase);
    // The sidebar is passed as the context for creating the first case.
    connect(addEntry, &QAbstractButton::clicked, this, [this] { startCreatingCase(this); });
    addColumn->addWidget(addEntry);
    cases->addWidget(m_addFirstCase);
    column->addWidget(m_caseArea);

    // Chat history header; its rows are the body's list.
    m_historySection = new QWidget(top);
    m_historySection->setObjectName(QStringLiteral("chatHistorySection"));
    auto *historyHeader = new QHBoxLayout(m_historySection);
    // The fold button's centre lines up with the case group's "+" above it.
    historyHeader->setContentsMargins(0, 8, kHeaderButtonInset, 0);
    historyHeader->addWidget(caption(QStringLiteral("你的聊天"), m_historySection));
    historyHeader->addStretch();
    m_historyFold =
        new ui::IconButton("keyboard_arrow_down"_icon, QString(), theme::shell::kRowActionSize, m_historySection);
    m_historyFold->setObjectName(QStringLiteral("chatHistoryFold"));
    connect(m_historyFold, &QAbstractButton::clicked, this,
            [] { sidebarChatHistoryCollapsedProvider().update([](const bool &v) { return !v; }); });
    historyHeader->addWidget(m_historyFold);
    column->addWidget(m_historySection);
    column->addSpacing(4);

    m_body->setTop(top);
    m_body->setModel(m_historyModel);
    // Each new row holds a guarded pointer to the sidebar, so a more-actions request made after
    // the sidebar is gone does nothing.
    QPointer<Sidebar> self(this);
    m_body->setFactory(std::make_unique<SessionRowFactory>(m_historyModel, [self](SessionRow *row) {
        // The row is the connection's context, so the connection ends when the row is destroyed.
        QObject::connect(row, &SessionRow::tapped, row, [](const ChatHistorySession &s) { openSession(s); });
        QObject::connect(row, &SessionRow::moreRequested, row, [self](SessionRow *r) {
            if (self)
                self->openSessionMenu(r);
        });
    }));
    outer->addWidget(m_body, 1);

    // Footer: the user menu anchor.
    if (m_userMenu) {
        // The anchor is put into the new content and shown again, because detaching it earlier
        // left it hidden.
        m_userMenu->setParent(m_content);
        outer->addWidget(m_userMenu, 0, Qt::AlignHCenter);
        m_userMenu->show();
    }
}

void Sidebar::render()
{
    for (QWidget *w : m_navRows) {
        auto *row = static_cast<NavRow *>(w);
        // Selection is recomputed for every navigation row on every render, in both the collapsed
        // and expanded forms.
        row->setSelected(isNavigationItemSelected(row->item()));
    }
    if (m_collapsed)
        return;
    const QList<CaseInfo> cases = casesProvider().currentCases();
    const auto &history = chatHistorySessionsProvider().state();
    const QString query = sidebarSearchQueryProvider().value();
    // history.data is null before the first load and after a failure; both count as having no
    // chats here.
    const bool hasChats = history.data && !history.data->isEmpty();
    // The search field shows only when there is something to search, either cases or chats.
    m_search->setVisible(!cases.isEmpty() || hasChats);
    // The text is compared first, so a render triggered by typing does not call setText and move
    // the cursor.
    if (m_search->text() != query)
        m_search->setText(query);
    m_searchClear->setVisible(!query.isEmpty());
    // The case group is made on the first render that finds cases and is then kept, only hidden
    // when the cases run out.
    if (!cases.isEmpty() && !m_caseGroup)
        makeCaseGroup();
    if (m_caseGroup) {
        m_caseGroup->setSearchQuery(query);
        m_caseGroup->setVisible(!cases.isEmpty());
    }
    // The first-case entry shows only with no cases and an empty normalized query, so a search
    // that matches nothing does not offer it.
    m_addFirstCase->setVisible(cases.isEmpty() && normalizedSidebarQuery(query).isEmpty());
    renderChatHistory();
}

void Sidebar::makeCaseGroup()
{
    m_caseGroup = new CaseSidebarGroup(sidebarSearchQueryProvider().value(), m_caseArea);
    // The group's rename prompt uses the sidebar as context and returns nothing once the sidebar
    // is gone.
    m_caseGroup->setRenamePrompt(renamePrompt(this));
    // Index 0 places the group above the first-case entry.
    static_cast<QVBoxLayout *>(m_caseArea->layout())->insertWidget(0, m_caseGroup);
}

void Sidebar::renderChatHistory()
{
    const auto &history = chatHistorySessionsProvider().state();
    const QString query = sidebarSearchQueryProvider().value();
    const bool shown = shouldShowChatHistorySection(history.data, query);
    const bool folded = sidebarChatHistoryCollapsedProvider().value();
    m_historySection->setVisible(shown);
    m_historyFold->setIconName(folded ? "keyboard_arrow_right"_icon : "keyboard_arrow_down"_icon);
    // When the section is hidden or folded, the model is emptied, so no chat rows show; the header
    // still follows shown.
    if (!shown || folded) {
        m_historyModel->setItems({});
        return;
    }
    if (!history.data)
        return; // first load or failure: nothing; a reload keeps the previous rows
    const ChatHistorySessionList kept = filterSessionsByQuery(*history.data, query);
    // The model's items are replaced by the sessions that match the query.
    m_historyModel->setItems(std::vector<ChatHistorySession>(kept.begin(), kept.end()));
    // Selection and busy marks live outside the list: rebind what is shown.
    for (int row = 0; row < m_historyModel->rowCount(); ++row) {
        // rowWidget gives null for rows the recycling view has not made. Those rows are bound
        // through the factory's bindRow when they come into view.
        if (auto *widget = static_cast<SessionRow *>(m_body->rowWidget(row)))
            widget->bind(sessionRowState(m_historyModel->item(row)));
    }
}

void Sidebar::openSessionMenu(SessionRow *row)
{
    // A row with a blank session key has no actions, so no menu opens for it.
    if (!row->hasActions())
        return;
    const ChatHistorySession session = row->session();
    auto *menu = new ui::PopupMenu(this);
    menu->setWidthRange(theme::shell::kSessionMenuMinWidth, theme::shell::kSessionMenuMaxWidth);
    menu->addEntry(QStringLiteral("重命名"), QStringLiteral("rename"));
    menu->addEntry(QStringLiteral("删除"), QStringLiteral("delete"), std::nullopt, ui::MenuEntryStyle::danger);
    // The menu opens at the more button's bottom-left corner, in global coordinates.
    const QPoint at = row->moreButton()->mapToGlobal(QPoint(0, row->moreButton()->height()));
    QPointer<Sidebar> self(this);
    QPointer<SessionRow> pinned(row);
    // The row is pinned open before the menu runs and unpinned when it returns, whatever was
    // chosen.
    row->setMenuOpen(true);
    QPointer<ui::PopupMenu> guardedMenu(menu);
    // The coroutine lambda takes its values as parameters, so they live in the coroutine frame
    // rather than in captures that end when this call returns. The QPointers guard the sidebar,
    // the row and the menu across the wait.
    async::detach(
        [](QPointer<Sidebar> self, QPointer<SessionRow> pinned, QPointer<ui::PopupMenu> menu, QPoint at,
           ChatHistorySession session) -> QCoro::Task<> {
            auto opened = ui::openMenu(menu.data(), at);
            const ui::DialogResult<QVariant> chosen = co_await std::move(opened);
            if (pinned)
                pinned->setMenuOpen(false);
            if (menu)
                menu->deleteLater();
            // A dismissed menu, a missing value or a destroyed sidebar ends the coroutine here,
            // before any session action.
            if (!self || !chosen.answered() || !chosen.value)
                co_return;
            const QString action = chosen.value->toString();
            QPointer<QWidget> context(self.data());
            if (action == QLatin1String("rename")) {
                // Rename and delete use the session copied when the menu opened, not the row's
                // current binding, because the row may have been rebound to another session during
                // the wait.
                auto renaming = renameSession(session, renamePrompt(context.data()), snackBarErrors());
                co_await std::move(renaming);
            } else if (action == QLatin1String("delete")) {
                auto deleting = deleteSession(session, ui::deletePrompt(context.data()), snackBarErrors());
                co_await std::move(deleting);
            }
        }(self, pinned, guardedMenu, at, session),
        QStringLiteral("[Sidebar]"));
}
