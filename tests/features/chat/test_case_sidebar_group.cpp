// The sidebar's case group on screen: its rows for the shared state and the
// search text, the taps, the menus and their dialogs, against the stand-in
// engine and a case store on its own file.
#include "core/navigation/navigation_item.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_events.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/ui/cases/case_create_edit_dialog.h"
#include "features/chat/ui/cases/case_row.h"
#include "features/chat/ui/cases/case_session_row.h"
#include "features/chat/ui/cases/case_sidebar_group.h"
#include "gavrin_sdk/gavrin_client.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/engine_test_support.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <memory>

using testsupport::await;

namespace {

// Shows CaseSidebarGroup in a plain window, backed by the engine client opened at home and by a
// case store on its own file. It checks the rows drawn for the shared providers (expanded cases,
// streaming sessions, navigation, selected case and open session key) and for its search text.
// Each test builds its data with sessionCreate and casesProvider, sets providers, then calls
// showGroup, which waits for the case chat sessions and renders. After later changes, renderNow is
// called before the rows are read. init gives every test a fresh store, and cleanup drops the
// window, the group and the store and resets the folder picker.
const QSize kGroup(260, 420);

// Lists the case names in the order the group shows them.
QStringList shownCaseNames(const CaseSidebarGroup &group)
{
    QStringList names;
    for (CaseRow *row : group.caseRows())
        names << row->nameText();
    return names;
}

// Lists session labels in display order, across every expanded case.
QStringList shownSessionLabels(const CaseSidebarGroup &group)
{
    QStringList labels;
    for (CaseSessionRow *row : group.sessionRows())
        labels << row->labelText();
    return labels;
}

// Chooses `text` in the open popup menu.
bool chooseInMenu(const QString &text)
{
    // The open menu is the application's active popup. The function answers false when no popup is
    // open or when no action has the given text.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            // The click lands at the centre of the action's own rectangle, as a user's would.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    }
    return false;
}

} // namespace

class TestCaseSidebarGroup : public QObject {
    Q_OBJECT
private:
    // The base directory returned by openEngineAtHome, which every created session is tied to.
    QString m_base;
    // Recreated in init and destroyed in cleanup, so each test starts with an empty case store.
    std::unique_ptr<casestest::ScopedCaseStore> m_cases;
    // The window is the group's parent, so resetting it also deletes the group; this is why
    // cleanup nulls m_group.
    std::unique_ptr<QWidget> m_window;
    CaseSidebarGroup *m_group = nullptr;

    // Blocks until the client answers with the new session's key.
    QString createSession(const QString &name) { return await(GavrinClient::instance().sessionCreate(name, m_base)); }

    CaseInfo createCase(const QString &name, const QString &folder, const QStringList &sessions = {},
                        const QStringList &tags = {})
    {
        // The case is created first so that its id exists. The sessions are then appended one at a
        // time in the order given.
        const CaseInfo made = await(casesProvider().create(name, tags, folder));
        for (const QString &key : sessions)
            await(casesProvider().appendSession(made.id, key));
        return made;
    }

    // The group in a window of the sidebar's width, rendered once the engine's list is in.
    void showGroup(const QString &query = QString())
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(kGroup);
        m_group = new CaseSidebarGroup(query, m_window.get());
        m_group->setGeometry(QRect(QPoint(0, 0), kGroup));
        m_window->show();
        // Waits until the window is really on screen, so hover, clicks and pictures work on it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        settle();
    }

    void settle()
    {
        // Waits for the case chat sessions to load so that session rows have their titles. Pending
        // events are then processed and the group is drawn at once.
        await(caseChatSessionsProvider().future());
        QCoreApplication::processEvents();
        m_group->renderNow();
    }

    CaseRow *caseRow(const QString &name) const
    {
        for (CaseRow *row : m_group->caseRows())
            if (row->nameText() == name)
                return row;
        // Answers null when no shown row has that name.
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_base = testsupport::openEngineAtHome();
        // An empty base means the engine did not open, and nothing below can run.
        QVERIFY(!m_base.isEmpty());
    }

    void init()
    {
        m_cases = std::make_unique<casestest::ScopedCaseStore>();
        QVERIFY(await(casesProvider().future()).isEmpty());
    }

    void cleanup()
    {
        CaseCreateEditDialog::setFolderPickerForTesting({});
        // The window, and with it the group, goes before the store is removed.
        m_window.reset();
        m_group = nullptr;
        m_cases.reset();
    }

    void cleanupTestCase() { await(GavrinClient::shutdown()); }

    void rowsAndPictures()
    {
        const QString draft = createSession(QStringLiteral("起草答辩状"));
        const QString evidence = createSession(QStringLiteral("整理证据清单"));
        // A session with no name is shown as "未命名对话".
        const QString untitled = createSession(QString());
        createCase(QStringLiteral("租赁合同纠纷"), QStringLiteral("/ws/lease"));
        const CaseInfo labour = createCase(QStringLiteral("甲公司 vs 乙公司·劳动争议仲裁申请"),
                                           QStringLiteral("/ws/labour"), {draft, evidence});
        const CaseInfo empty = createCase(QStringLiteral("婚姻家事咨询"), QStringLiteral("/ws/family"), {untitled},
                                          {QStringLiteral("家事")});
        expandedCaseIdsProvider().set({labour.id, empty.id});
        chatStreamingSessionsProvider().set({draft});
        currentNavigationProvider().set(NavigationItem::caseChat);
        selectedCaseIdProvider().set(labour.id);
        // All of this state is set before showGroup, so the very first render already reflects it.
        chatSessionKeyProvider().set(evidence);
        showGroup();

        // Newest first; the open session's row is the selected one.
        QCOMPARE(shownCaseNames(*m_group),
                 (QStringList{"婚姻家事咨询", "甲公司 vs 乙公司·劳动争议仲裁申请", "租赁合同纠纷"}));
        // The family case's session comes first because that case is listed first. Within the
        // labour case, the later-created 整理证据清单 comes before 起草答辩状.
        QCOMPARE(shownSessionLabels(*m_group), (QStringList{"未命名对话", "整理证据清单", "起草答辩状"}));
        for (CaseSessionRow *row : m_group->sessionRows()) {
            QCOMPARE(row->isSelected(), row->session().sessionKey == evidence);
            QCOMPARE(row->isStreaming(), row->session().sessionKey == draft);
            // Every session was just created, so each relative time reads "刚刚".
            QCOMPARE(row->timeText(), QStringLiteral("刚刚"));
        }
        // The case row is not selected while one of its sessions is the open one.
        QVERIFY(!caseRow(QStringLiteral("甲公司 vs 乙公司·劳动争议仲裁申请"))->isSelected());
        QVERIFY(m_group->addCaseRow()->isVisible());
        QVERIFY(!m_group->noMatchNote()->isVisible());
        QVERIFY(m_group->headerAddButton()->isVisible());
        CaseSessionRow *open = nullptr;
        for (CaseSessionRow *row : m_group->sessionRows())
            if (row->isSelected())
                open = row;
        QVERIFY(open);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kGroup, "case_sidebar_group", "open_session",
                                  testsupport::definedBy({open}, *m_window));

        // A new chat of the case selects the case row.
        chatSessionKeyProvider().set(kDraftSessionKey);
        // After a provider change, renderNow is needed before the rows are read.
        m_group->renderNow();
        CaseRow *selected = caseRow(QStringLiteral("甲公司 vs 乙公司·劳动争议仲裁申请"));
        // With the draft key open in the selected case, the highlight moves to the case row.
        QVERIFY(selected->isSelected());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kGroup, "case_sidebar_group", "new_chat_in_case",
                                  testsupport::definedBy({selected}, *m_window));

        // Searching a session title opens its case with the matching session only.
        m_group->setSearchQuery(QStringLiteral(" 证据 "));
        m_group->renderNow();
        // The query is trimmed and matched against session titles. The case shows although its
        // name lacks "证据", and only the matching session is listed.
        QCOMPARE(shownCaseNames(*m_group), QStringList{"甲公司 vs 乙公司·劳动争议仲裁申请"});
        QCOMPARE(shownSessionLabels(*m_group), QStringList{"整理证据清单"});
        // The add row is hidden while a search is active.
        QVERIFY(!m_group->addCaseRow()->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kGroup, "case_sidebar_group", "search_by_session");

        m_group->setSearchQuery(QStringLiteral("没有这个"));
        m_group->renderNow();
        QVERIFY(m_group->caseRows().isEmpty());
        QVERIFY(m_group->noMatchNote()->isVisible());
        QVERIFY(!m_group->addCaseRow()->isVisible());
        // The header's add button does not depend on the search; it stays shown even with no
        // matches.
        QVERIFY2(m_group->headerAddButton()->isVisible(), "the header counts all cases");
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kGroup, "case_sidebar_group", "no_match");

        // Folded: only the header.
        m_group->setSearchQuery(QString());
        QTest::mouseClick(m_group->collapseButton(), Qt::LeftButton);
        m_group->renderNow();
        QVERIFY(m_group->isCollapsed());
        // Either way of hiding the first case row is accepted.
        QVERIFY(m_group->caseRows().first()->isHidden() || !m_group->caseRows().first()->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kGroup, "case_sidebar_group", "collapsed");
    }

    // An open case without sessions says so; a hovered case row shows its
    // actions, and its menu edits or deletes the case.
    void emptyCaseHoverAndMenu()
    {
        createCase(QStringLiteral("王某房屋租赁纠纷"), QStringLiteral("/ws/lease-wang"), {}, {QStringLiteral("租赁")});
        const CaseInfo labour = createCase(QStringLiteral("李某劳动争议仲裁"), QStringLiteral("/ws/labour-li"));
        expandedCaseIdsProvider().set({labour.id});
        showGroup();
        const auto notes = m_group->findChildren<QLabel *>(QStringLiteral("caseNoSessions"));
        // Only the expanded case without sessions shows the note; the folded one shows nothing, so
        // there is exactly one.
        QCOMPARE(notes.size(), 1);
        QVERIFY(notes.first()->isVisible());
        QCOMPARE(notes.first()->text(), QStringLiteral("暂无对话"));

        CaseRow *row = caseRow(QStringLiteral("李某劳动争议仲裁"));
        QVERIFY(row && !row->areActionsShown());
        const QPointF centre(row->width() / 2.0, row->height() / 2.0);
        QEnterEvent enter(centre, centre, row->mapToGlobal(centre));
        // The enter event is sent directly, with local, scene and global positions, so the row
        // reacts to the hover.
        QCoreApplication::sendEvent(row, &enter);
        QTRY_VERIFY(row->areActionsShown());
        // Waits until testsupport reports the more button drawn without effects, so the picture
        // does not catch it part-way.
        QTRY_VERIFY(testsupport::drawnWithoutEffects(row->moreButton()));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kGroup, "case_sidebar_group", "hover_empty_case",
                                  testsupport::definedBy({row->newChatButton(), row->moreButton()}, *m_window));

        QTest::mouseClick(row->moreButton(), Qt::LeftButton);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QStringList entries;
        for (QAction *action : menu->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{"编辑案件", "删除案件"}));
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "case_sidebar_group", "case_menu");

        // Deleting while the case store cannot be written: the case stays and a snack bar says why.
        SnackBarHost::instance().attach(m_window.get());
        // A window wide enough for the dialog, the group at its left as in the sidebar.
        m_window->resize(720, 480);
        // Closing the store, removing its file and making a directory at that path makes the
        // following delete fail to write.
        await(m_cases->store().close());
        QVERIFY(QFile::remove(m_cases->path()));
        QVERIFY(QDir().mkpath(m_cases->path()));
        // The case menu opened above is still the active popup.
        QVERIFY(chooseInMenu(QStringLiteral("删除案件")));
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmDialog"))));
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        // Only the prefix of the message is checked.
        QTRY_VERIFY(SnackBarHost::instance().currentMessage().startsWith(QStringLiteral("删除案件失败：")));
        // The confirmation closes even though the delete failed.
        QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("confirmDialog")));
        // Both cases are still listed.
        QCOMPARE(casesProvider().currentCases().size(), 2);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, QSize(720, 480), "case_sidebar_group", "delete_failed_snack");
        // Hides the message so that it does not linger into the next test.
        SnackBarHost::instance().hideCurrent();
    }

    void taps()
    {
        const QString key = createSession(QStringLiteral("会话一"));
        const CaseInfo info = createCase(QStringLiteral("甲案"), QStringLiteral("/ws/a"), {key});
        showGroup();
        CaseRow *row = caseRow(QStringLiteral("甲案"));
        // A new case starts folded.
        QVERIFY(row && !row->isExpanded());

        // The arrow expands without selecting.
        QTest::mouseClick(row->arrowButton(), Qt::LeftButton);
        // The arrow only adds the case to the expanded set; no case is selected.
        QCOMPARE(expandedCaseIdsProvider().value(), QSet<QString>{info.id});
        QVERIFY(!selectedCaseIdProvider().value());
        m_group->renderNow();
        QCOMPARE(shownSessionLabels(*m_group), QStringList{"会话一"});

        // A session row opens the session in the case chat.
        QSignalSpy signal(&chatEventsProvider().get(), &ChatEvents::newChatStarted);
        QTest::mouseClick(m_group->sessionRows().first(), Qt::LeftButton);
        QCOMPARE(selectedCaseIdProvider().value().value_or(QString()), info.id);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
        QCOMPARE(chatSessionKeyProvider().value(), key);
        // Opening an existing session does not emit newChatStarted.
        QCOMPARE(signal.count(), 0);

        // Tapping the case row while its session is open starts a new draft in the case.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
        // With one of its sessions open, a tap on the case row switches to the draft key and emits
        // newChatStarted once; the case stays expanded.
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
        QCOMPARE(signal.count(), 1);
        QVERIFY(expandedCaseIdsProvider().value().contains(info.id));
        chatSessionKeyProvider().set(key);
        QTest::mouseClick(row->newChatButton(), Qt::LeftButton);
        // The row's new chat button does the same after the session is reopened, which raises the
        // signal count to two.
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
        QCOMPARE(signal.count(), 2);
    }

    void createThroughTheAddRow()
    {
        createCase(QStringLiteral("已有"), QStringLiteral("/ws/old"));
        showGroup();
        CaseCreateEditDialog::setFolderPickerForTesting(
            [](QWidget *, std::function<void(QString)> done) { done(QStringLiteral("/ws/new")); });
        QTest::mouseClick(m_group->addCaseRow(), Qt::LeftButton);
        auto *dialog = m_window->findChild<CaseCreateEditDialog *>();
        QVERIFY(dialog);
        // The folder is picked by calling pickFolder directly, which uses the replacement picker
        // set above.
        dialog->pickFolder();
        dialog->nameField()->setText(QStringLiteral("新案件"));
        dialog->tagsField()->setText(QStringLiteral("甲，乙"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // The create runs asynchronously, so the test waits for the second case to appear.
        QTRY_COMPARE(casesProvider().currentCases().size(), 2);
        // The new case is listed first, ahead of the older one.
        const CaseInfo made = casesProvider().currentCases().first();
        QCOMPARE(made.name, QStringLiteral("新案件"));
        QCOMPARE(made.tags, (QStringList{"甲", "乙"}));
        // A created case becomes the selected one and opens the case chat.
        QTRY_COMPARE(selectedCaseIdProvider().value().value_or(QString()), made.id);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::caseChat);
    }

    void menusEditAndDelete()
    {
        const QString key = createSession(QStringLiteral("押金退还咨询"));
        const CaseInfo info = createCase(QStringLiteral("王某房屋租赁纠纷"), QStringLiteral("/ws/lease-wang"), {key});
        createCase(QStringLiteral("李某劳动争议仲裁"), QStringLiteral("/ws/labour-li"));
        expandedCaseIdsProvider().set({info.id});
        showGroup();

        // The case menu: "编辑案件" opens the dialog filled in; saving stores it.
        CaseRow *row = caseRow(QStringLiteral("王某房屋租赁纠纷"));
        QTest::mouseClick(row->moreButton(), Qt::LeftButton);
        // The row keeps its actions shown while its menu is open.
        QVERIFY(row->areActionsShown());
        QVERIFY(chooseInMenu(QStringLiteral("编辑案件")));
        CaseCreateEditDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<CaseCreateEditDialog *>()));
        QCOMPARE(dialog->nameField()->text(), QStringLiteral("王某房屋租赁纠纷"));
        dialog->nameField()->setText(QStringLiteral("王某房屋租赁纠纷（二审）"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // The rename reaches the store asynchronously, so the check polls.
        QTRY_COMPARE(casesProvider().currentCases().first().name, QStringLiteral("王某房屋租赁纠纷（二审）"));

        // The session menu: "删除" asks, then destroys and unlinks the session.
        m_group->renderNow();
        // A window wide enough for the dialog, the group at its left as in the sidebar.
        const QSize wide(720, 480);
        // The window is widened so the confirmation dialog fits, and the group stays at the left.
        m_window->resize(wide);
        // The renamed case is the only expanded one, and it has a single session.
        CaseSessionRow *session = m_group->sessionRows().first();
        QTest::mouseClick(session->moreButton(), Qt::LeftButton);
        QVERIFY(chooseInMenu(QStringLiteral("删除")));
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmDialog"))));
        // The session confirmation quotes the title with curly quotes, while the case confirmation
        // uses 「」.
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
                 QStringLiteral("确定要删除“押金退还咨询”吗？此操作不可撤销。"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, wide, "case_sidebar_group", "delete_session_confirm");
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        // Deleting a session also removes its id from the case.
        QTRY_VERIFY(casesProvider().currentCases().first().sessionIds.isEmpty());
        QTRY_VERIFY(!m_window->findChild<QWidget *>(QStringLiteral("confirmDialog")));

        // The case menu: "删除案件" asks with the count and removes the case.
        m_group->renderNow();
        // After renderNow the row is fetched again by its new name instead of reusing the earlier
        // pointer.
        row = caseRow(QStringLiteral("王某房屋租赁纠纷（二审）"));
        QTest::mouseClick(row->moreButton(), Qt::LeftButton);
        QVERIFY(chooseInMenu(QStringLiteral("删除案件")));
        QTRY_VERIFY((confirm = m_window->findChild<QWidget *>(QStringLiteral("confirmDialog"))));
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        // Only the other case is left.
        QTRY_COMPARE(casesProvider().currentCases().size(), 1);
        m_group->renderNow();
        QCOMPARE(shownCaseNames(*m_group), QStringList{"李某劳动争议仲裁"});
    }
};

ORVANTA_TEST_MAIN(TestCaseSidebarGroup)
#include "test_case_sidebar_group.moc"
