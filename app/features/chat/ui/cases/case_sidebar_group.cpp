/*
 * Builds the sidebar's case group: a header with a caption, a collapse toggle and an add button,
 * then a body with case rows, their session rows or empty notes, a no-match note and an add row. A
 * RenderQueue watches the case, expansion, selection, navigation, session and streaming providers
 * and calls render. render builds a CaseSidebarViewState from the current inputs and the search
 * query, then matches the row widgets to it by key. Row signals start chats, toggle expansion or
 * open popup menus; menu choices start detached edit, delete and rename flows that report failures
 * to the snack bar.
 */
#include "features/chat/ui/cases/case_sidebar_group.h"

#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_case_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/public/start_chat.h"
#include "features/chat/ui/cases/case_prompts.h"
#include "features/chat/ui/cases/case_row.h"
#include "features/chat/ui/cases/case_session_row.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/text_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Menu entry ids, compared against the value the popup menu returns.
const QString kEdit = QStringLiteral("edit");
const QString kDelete = QStringLiteral("delete");
const QString kRename = QStringLiteral("rename");

// A session row's key joins the case id and the session key with a fixed separator, so the same
// session key under two cases gets two rows.
QString sessionRowKey(const QString &caseId, const QString &key) { return caseId + QChar(0x1F) + key; }

// Keeps a row's actions shown while its menu is open, while the row lives.
template <typename Row>
std::function<void(bool)> menuPin(QPointer<Row> row)
{
    // Through the QPointer the pin can still be called after the menu closes, even if the row was
    // pruned in the meantime.
    return [row](bool open) {
        if (row)
            row->setMenuOpen(open);
    };
}

QLabel *greyNote(const QString &text, int indent, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    ui::setTextRole(label, {theme::font::ui(theme::font::kSmall), theme::cases::emptyNote},
                    {.padding = QMargins(indent, 0, 0, 0)});
    label->setFixedHeight(28);
    return label;
}

// "添加新案件": a plus and the text; a tap creates a case.
class AddCaseRow : public QWidget {
public:
    AddCaseRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("caseAddRow"));
        setFixedHeight(theme::cases::kCaseRowHeight);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);
        auto *icon = new QLabel(this);
        icon->setPixmap(ui::iconPixmap("add"_icon, theme::cases::caption, theme::metrics::kIcon, devicePixelRatioF()));
        row->addWidget(icon);
        auto *text = new QLabel(QStringLiteral("添加新案件"), this);
        ui::setTextRole(text, {theme::font::ui(theme::font::kBody), theme::cases::caption});
        row->addWidget(text, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Fires only on a left release that is still inside the row.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

CaseSidebarGroup::CaseSidebarGroup(const QString &searchQuery, QWidget *parent) : QWidget(parent), m_query(searchQuery)
{
    setObjectName(QStringLiteral("caseSidebarGroup"));
    // build runs before the queue is made, so render finds every widget. now() renders once at
    // once, so the group is filled when construction ends, not at a later queued request.
    build();
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(casesProvider, expandedCaseIdsProvider, selectedCaseIdProvider, currentNavigationProvider,
                    chatSessionKeyProvider, caseChatSessionsProvider, chatStreamingSessionsProvider);
    m_render->now();
}

void CaseSidebarGroup::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("caseGroupHeader"));
    header->setFixedHeight(30);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 6, 0); // the caption lines up with the rows' arrows
    headerRow->setSpacing(2);
    auto *caption = new QLabel(QStringLiteral("案件"), header);
    caption->setObjectName(QStringLiteral("caseGroupCaption"));
    ui::setTextRole(caption, {theme::font::ui(theme::font::kSmall), theme::cases::caption});
    headerRow->addWidget(caption);
    m_toggle = new ui::IconButton("expand_more"_icon, QString(), 20, header);
    m_toggle->setObjectName(QStringLiteral("caseGroupToggle"));
    m_toggle->setIconSize(16);
    headerRow->addWidget(m_toggle);
    headerRow->addStretch(1);
    m_add = new ui::IconButton("add"_icon, QStringLiteral("新建案件"), theme::cases::kRowActionSize, header);
    m_add->setObjectName(QStringLiteral("caseGroupAdd"));
    headerRow->addWidget(m_add);
    column->addWidget(header);
    // The toggle goes through setCollapsed, so the icon and the body change in the next render.
    connect(m_toggle, &QAbstractButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    connect(m_add, &QAbstractButton::clicked, this, &CaseSidebarGroup::createCase);

    m_body = new QWidget(this);
    auto *bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    auto *rowsHost = new QWidget(m_body);
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    bodyColumn->addWidget(rowsHost);
    m_noMatch = greyNote(QStringLiteral("无匹配案件"), 8, m_body);
    m_noMatch->setObjectName(QStringLiteral("caseNoMatch"));
    bodyColumn->addWidget(m_noMatch);
    m_addCase = new AddCaseRow([this] { createCase(); }, m_body);
    bodyColumn->addWidget(m_addCase);
    column->addWidget(m_body);
    column->addStretch(1);
}

void CaseSidebarGroup::setSearchQuery(const QString &query)
{
    // An unchanged query requests no render.
    if (query == m_query)
        return;
    m_query = query;
    // request asks the queue for a render instead of rendering here.
    m_render->request();
}

void CaseSidebarGroup::setCollapsed(bool collapsed)
{
    // An unchanged collapse state requests no render.
    if (collapsed == m_collapsed)
        return;
    m_collapsed = collapsed;
    m_render->request();
}

void CaseSidebarGroup::renderNow() { m_render->now(); }

void CaseSidebarGroup::render()
{
    // The whole view is rebuilt from the providers' current values and the query on each render.
    m_view = CaseSidebarViewState::build(CaseSidebarInputs::current(m_query));
    m_toggle->setIconName(m_collapsed ? "chevron_right"_icon : "expand_more"_icon);
    m_add->setVisible(m_view.showHeaderAdd);
    // Collapsing only hides the body; the rows are still matched to the view, so they are current
    // when it opens again.
    m_body->setVisible(!m_collapsed);
    m_noMatch->setVisible(m_view.showNoMatch);
    m_addCase->setVisible(m_view.showAddCase);

    // Rows are kept by key, so hover and menu state survive a render.
    QList<QWidget *> order;
    // Keys seen in this pass, one set per map; anything not seen is pruned below.
    QSet<QString> keptCases, keptSessions, keptNotes;
    for (const CaseSidebarCaseRow &c : m_view.cases) {
        CaseRow *row = caseRowFor(c.info.id);
        row->bind(c);
        order << row;
        keptCases.insert(c.info.id);
        // A case whose state is none gets a grey "暂无对话" note under it in place of session rows.
        if (c.sessionState == CaseSidebarCaseRow::Sessions::none) {
            order << emptyNoteFor(c.info.id);
            keptNotes.insert(c.info.id);
        }
        for (const CaseSidebarSessionRow &s : c.sessions) {
            CaseSessionRow *sessionRow = sessionRowFor(c.info.id, s.session.sessionKey);
            sessionRow->bind(c.info.id, s);
            order << sessionRow;
            keptSessions.insert(sessionRowKey(c.info.id, s.session.sessionKey));
        }
    }
    // Generic over the three maps. Each dropped widget is hidden at once and removed with
    // deleteLater rather than deleted directly.
    const auto prune = [](auto &rows, const QSet<QString> &kept) {
        for (auto it = rows.begin(); it != rows.end();) {
            if (kept.contains(it.key())) {
                ++it;
                continue;
            }
            it.value()->hide();
            it.value()->deleteLater();
            it = rows.erase(it);
        }
    };
    prune(m_caseRows, keptCases);
    prune(m_sessionRows, keptSessions);
    prune(m_emptyNotes, keptNotes);
    // Deleting a layout item leaves its widget, which m_body owns, alive; the layout is then
    // refilled in the view's order, so reused rows move to their new places.
    while (QLayoutItem *item = m_rows->takeAt(0))
        delete item;
    for (QWidget *w : order) {
        m_rows->addWidget(w);
        // A row made after the body became visible stays hidden until it is shown.
        w->show();
    }
}

CaseRow *CaseSidebarGroup::caseRowFor(const QString &caseId)
{
    // An existing row for the case is reused, so its hover and menu state carry over.
    if (CaseRow *row = m_caseRows.value(caseId))
        return row;
    auto *row = new CaseRow(m_body);
    m_caseRows.insert(caseId, row);
    // The handlers read the row through a QPointer and fetch its info at click time, so a row that
    // was rebound acts on its current case.
    QPointer<CaseRow> guarded(row);
    connect(row, &CaseRow::tapped, this, [guarded] {
        // A tap on the row and its new-chat button both start a chat in the case.
        if (guarded)
            startChat(ChatStart::inCase(guarded->info().id));
    });
    connect(row, &CaseRow::newChatRequested, this, [guarded] {
        if (guarded)
            startChat(ChatStart::inCase(guarded->info().id));
    });
    connect(row, &CaseRow::toggleRequested, this, [guarded] {
        if (guarded)
            toggleCaseExpanded(guarded->info().id);
    });
    connect(row, &CaseRow::menuRequested, this, [this, guarded] {
        if (guarded)
            openCaseMenu(guarded.data());
    });
    return row;
}

CaseSessionRow *CaseSidebarGroup::sessionRowFor(const QString &caseId, const QString &key)
{
    const QString rowKey = sessionRowKey(caseId, key);
    if (CaseSessionRow *row = m_sessionRows.value(rowKey))
        return row;
    auto *row = new CaseSessionRow(m_body);
    m_sessionRows.insert(rowKey, row);
    QPointer<CaseSessionRow> guarded(row);
    connect(row, &CaseSessionRow::tapped, this, [guarded] {
        if (guarded)
            openCaseSession(guarded->caseId(), guarded->session());
    });
    connect(row, &CaseSessionRow::menuRequested, this, [this, guarded] {
        if (guarded)
            openSessionMenu(guarded.data());
    });
    return row;
}

QLabel *CaseSidebarGroup::emptyNoteFor(const QString &caseId)
{
    if (QLabel *note = m_emptyNotes.value(caseId))
        return note;
    // Indented past the session indent, so the note lines up under the case like a session row.
    QLabel *note = greyNote(QStringLiteral("暂无对话"), theme::cases::kSessionIndent + 12, m_body);
    note->setObjectName(QStringLiteral("caseNoSessions"));
    m_emptyNotes.insert(caseId, note);
    return note;
}

QList<CaseRow *> CaseSidebarGroup::caseRows() const
{
    QList<CaseRow *> rows;
    // Reads the layout, not the maps, so only the rows placed by the last render count, in the
    // order shown.
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *row = qobject_cast<CaseRow *>(m_rows->itemAt(i)->widget()))
            rows << row;
    return rows;
}

QList<CaseSessionRow *> CaseSidebarGroup::sessionRows() const
{
    QList<CaseSessionRow *> rows;
    for (int i = 0; i < m_rows->count(); ++i)
        if (auto *row = qobject_cast<CaseSessionRow *>(m_rows->itemAt(i)->widget()))
            rows << row;
    return rows;
}

QWidget *CaseSidebarGroup::headerAddButton() const { return m_add; }
QWidget *CaseSidebarGroup::collapseButton() const { return m_toggle; }

void CaseSidebarGroup::createCase() { startCreatingCase(this); }

void CaseSidebarGroup::editCase(const CaseInfo &info)
{
    // The leading :: calls the free editCase action, not this member of the same name.
    async::detach(::editCase(info, caseFormPrompt(this), snackBarErrors()), QStringLiteral("[Cases]"));
}

void CaseSidebarGroup::deleteCase(const CaseInfo &info)
{
    async::detach(
        [](CaseInfo info, CaseDeletePrompt confirm, CaseErrorSink errors) -> QCoro::Task<> {
            auto deleting = ::deleteCase(std::move(info), std::move(confirm), std::move(errors));
            co_await std::move(deleting);
        }(info, caseDeletePrompt(this), snackBarErrors()),
        QStringLiteral("[Cases]"));
}

void CaseSidebarGroup::renameSession(const ChatHistorySession &session)
{
    // With no rename prompt set, choosing rename does nothing.
    if (!m_renamePrompt)
        return;
    async::detach(renameCaseSession(session, m_renamePrompt, snackBarErrors()), QStringLiteral("[Cases]"));
}

void CaseSidebarGroup::deleteSession(const QString &caseId, const ChatHistorySession &session)
{
    async::detach(deleteCaseSession(caseId, session, sessionDeletePrompt(this), snackBarErrors()),
                  QStringLiteral("[Cases]"));
}

void CaseSidebarGroup::openCaseMenu(CaseRow *row)
{
    auto *menu = new ui::PopupMenu(this);
    menu->addEntry(QStringLiteral("编辑案件"), kEdit);
    // Delete uses the danger style; the chosen value, not the text, decides the action.
    menu->addEntry(QStringLiteral("删除案件"), kDelete, std::nullopt, ui::MenuEntryStyle::danger);
    QPointer<CaseRow> guarded(row);
    openRowMenu(menu, row->moreButton(), menuPin(guarded), [this, guarded](const QString &chosen) {
        if (!guarded)
            return;
        // The case info is read from the row when the choice arrives, not when the menu opened.
        if (chosen == kEdit)
            editCase(guarded->info());
        else if (chosen == kDelete)
            deleteCase(guarded->info());
    });
}

void CaseSidebarGroup::openSessionMenu(CaseSessionRow *row)
{
    auto *menu = new ui::PopupMenu(this);
    // The session menu's width is bounded by the shell's session-menu range.
    menu->setWidthRange(theme::shell::kSessionMenuMinWidth, theme::shell::kSessionMenuMaxWidth);
    menu->addEntry(QStringLiteral("重命名"), kRename);
    menu->addEntry(QStringLiteral("删除"), kDelete, std::nullopt, ui::MenuEntryStyle::danger);
    QPointer<CaseSessionRow> guarded(row);
    openRowMenu(menu, row->moreButton(), menuPin(guarded), [this, guarded](const QString &chosen) {
        if (!guarded)
            return;
        if (chosen == kRename)
            renameSession(guarded->session());
        else if (chosen == kDelete)
            deleteSession(guarded->caseId(), guarded->session());
    });
}

void CaseSidebarGroup::openRowMenu(ui::PopupMenu *menu, QWidget *anchor, std::function<void(bool)> pin,
                                   std::function<void(QString)> onChosen)
{
    // The menu opens at the anchor's bottom-left corner, in global coordinates.
    const QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    // The row is pinned before the menu opens and unpinned once the menu answers, whether or not
    // an entry was chosen.
    pin(true);
    // The row's actions stay shown while the menu is open; a chosen entry
    // runs only while the group is still there.
    async::detach(
        [](QPointer<CaseSidebarGroup> self, QPointer<ui::PopupMenu> menu, QPoint at, std::function<void(bool)> pin,
           std::function<void(QString)> onChosen) -> QCoro::Task<> {
            auto opened = ui::openMenu(menu.data(), at);
            const ui::DialogResult<QVariant> chosen = co_await std::move(opened);
            pin(false);
            // A dismissed menu, or one with no value, only unpins; the chosen id is passed on as a
            // string.
            if (self && chosen.answered() && chosen.value)
                onChosen(chosen.value->toString());
        }(this, menu, at, std::move(pin), std::move(onChosen)),
        QStringLiteral("[Cases]"));
}
