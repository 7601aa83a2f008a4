// The main frame and its sidebar on screen, with the stand-in engine's
// sessions in "你的聊天": the layout by width, collapsing, the rows and the
// rename dialog.
#include "core/config/env_config.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/ui/cases/case_row.h"
#include "features/chat/ui/cases/case_sidebar_group.h"
#include "features/embedded_web/engine/legal_web_page_screen.h"
#include "gavrin_sdk/gavrin_client.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "screens/main_navigation/user_menu_anchor.h"
#include "screens/sidebar/rename_dialog.h"
#include "screens/sidebar/session_row.h"
#include "screens/sidebar/sidebar.h"
#include "screens/sidebar/sidebar_actions.h"
#include "support/async_wait.h"
#include "support/engine_test_support.h"
#include "support/main_navigation_test_support.h"
#include "support/overlay_window.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "support/test_main.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/theme.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/elided_label.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedLayout>

namespace {

// Collects the text of each visible ElidedLabel named "sessionLabel", in findChildren order. Rows
// hidden by folding or by the search filter are left out, so the list's size is the number of chat
// rows on screen.
QStringList visibleSessionLabels(QWidget &frame)
{
    QStringList labels;
    for (ui::ElidedLabel *label : frame.findChildren<ui::ElidedLabel *>(QStringLiteral("sessionLabel")))
        if (label->isVisible())
            labels.append(label->text());
    return labels;
}

// The visible session row showing `label`.
SessionRow *sessionRowLabelled(QWidget &frame, const QString &label)
{
    // Returns the first visible row with this label, or nullptr when there is none. QTRY_VERIFY
    // uses this to wait for a row to appear or to go.
    for (SessionRow *row : frame.findChildren<SessionRow *>())
        if (row->isVisible() && row->session().label() == label)
            return row;
    return nullptr;
}

// The popup menu open now, once it shows.
ui::PopupMenu *openPopup() { return testsupport::waitForPopupMenu<ui::PopupMenu>(); }

// Matches the whole text exactly and returns nullptr when nothing matches. Separators have empty
// text, so they never match a real label.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// A missing entry fails the test with its text as the message. The click lands at the centre of
// the entry's geometry, so the menu handles it as a pointer click rather than through
// QAction::trigger.
void choose(QMenu *menu, const QString &text)
{
    QAction *action = entry(menu, text);
    QVERIFY2(action, qPrintable(text));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// A click where `widget` shows, delivered to its window as the pointer's
// would be: whatever lies on top at that point takes it.
void clickThroughTheWindow(QWidget *widget)
{
    // The point is given in window coordinates. The move comes before the click so hover state is
    // current when the press arrives at whatever widget lies on top there.
    QWidget *window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QTest::mouseMove(window->windowHandle(), at);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
}

// Sends only an Enter event at the widget's centre; the real cursor does not move. That is enough
// for rows that show their more-actions button on enter.
void hover(QWidget *widget)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(local, local, widget->mapToGlobal(local));
    QCoreApplication::sendEvent(widget, &enter);
}

// Text as an input method commits it (Chinese cannot be typed key by key).
void commitText(QWidget *field, const QString &text)
{
    // A commit string with no preedit inserts its text at the cursor, as a finished input-method
    // composition would.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

// Navigation rows are named navRow_<enum value>, and the row's "selected" property tells whether
// it is highlighted.
bool rowSelected(QWidget &frame, NavigationItem item)
{
    return frame.findChild<QWidget *>(QStringLiteral("navRow_%1").arg(int(item)))->property("selected").toBool();
}

} // namespace

class TestMainNavigationScreen : public QObject {
    Q_OBJECT
private:
    // The engine's base directory from openEngineAtHome, passed to every session creation.
    QString m_base;
    // The session that init marks as streaming before each test.
    QString m_streaming;

    // Both callbacks are empty and the services are quiet. 1280 by 800 is the size the full-frame
    // screenshots compare at.
    std::unique_ptr<MainNavigationScreen> makeFrame()
    {
        auto frame = std::make_unique<MainNavigationScreen>(
            MainNavigationScreen::Callback{}, MainNavigationScreen::Callback{}, testsupport::quietNavigationServices());
        frame->resize(1280, 800);
        return frame;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // An empty base means the engine did not open, and every later test depends on it.
        m_base = testsupport::openEngineAtHome();
        QVERIFY(!m_base.isEmpty());
        // Three sessions, one of them unnamed, which the sidebar shows as "未命名对话". With
        // m_streaming that makes four, the count the tests wait for.
        for (const QString &name : {QStringLiteral("租赁合同审阅"), QString(), QStringLiteral("劳动争议咨询")})
            QVERIFY(!testsupport::await(GavrinClient::instance().sessionCreate(name, m_base)).isEmpty());
        m_streaming =
            testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("竞业限制协议咨询"), m_base));
        (void)testsupport::await(chatHistorySessionsProvider().future());
    }

    // Puts back the shared providers that tests change: the chat page, the draft key, the expanded
    // sidebar and the streaming set.
    void init()
    {
        currentNavigationProvider().set(NavigationItem::chat);
        chatSessionKeyProvider().set(QStringLiteral("__draft__"));
        sidebarVisibleProvider().set(true);
        chatStreamingSessionsProvider().set({m_streaming});
    }

    // Shuts the engine down once, after every test in the class has run.
    void cleanupTestCase() { testsupport::await(GavrinClient::shutdown()); }

    void expandedCollapsedAndNarrow()
    {
        auto frame = makeFrame();
        frame->show();
        // The four sessions of the stand-in engine, the blank one under its fallback label.
        QTRY_COMPARE(visibleSessionLabels(*frame).size(), 4);
        QVERIFY(visibleSessionLabels(*frame).contains(QStringLiteral("未命名对话")));
        // Navigation rows are 36 px tall when the sidebar is expanded.
        QCOMPARE(frame->sidebar()->findChild<QWidget *>(QStringLiteral("navRow_0"))->height(), 36);
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "expanded");
        // The expanded sidebar is 268 px wide; the collapsed one further down is 76 px.
        QCOMPARE(frame->sidebar()->width(), 268);
        // A QPointer makes the checks after resizing notice if the anchor was deleted rather than
        // hidden.
        QPointer<QWidget> anchor = frame->findChild<QWidget *>(QStringLiteral("userMenuAnchor"));
        QVERIFY(anchor && anchor->isVisible());

        auto *toggle = frame->sidebar()->findChild<QAbstractButton *>(QStringLiteral("sidebarToggle"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("收起菜单"));
        // The click writes false to the stored preference at once. The width changes only
        // afterwards, hence QTRY_COMPARE.
        toggle->click();
        QCOMPARE(sidebarVisibleProvider().value(), false);
        QTRY_COMPARE(frame->sidebar()->width(), 76);
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "collapsed");

        // Narrow: no sidebar; the stored choice applies again when the window widens.
        sidebarVisibleProvider().set(true);
        // At 900 px the sidebar hides even though the stored choice is true; at 920 px it shows
        // again, expanded to 268 px, because the stored choice still holds.
        frame->resize(900, 800);
        QTRY_VERIFY(!frame->sidebar()->isVisible());
        QVERIFY(anchor && !anchor->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(900, 800), "main_navigation", "narrow_900");
        frame->resize(920, 800);
        QTRY_VERIFY(frame->sidebar()->isVisible());
        QCOMPARE(frame->sidebar()->width(), 268);
    }

    // Made the way the root view makes it (inside a window of its size, before
    // the layout has placed it), the frame builds its sidebar once: the
    // widgets made with the frame are the ones on screen after its first
    // frame. Narrow and collapsed starts still come up as such.
    void theSidebarIsBuiltOnceAtStart()
    {
        // Each case gives the window width, the stored sidebar choice, and whether the sidebar
        // should show and be collapsed. For example, at 900 px with the choice true, the sidebar
        // is hidden yet counts as collapsed.
        const struct {
            int width;
            bool visible;
            bool sidebarShown;
            bool collapsed;
        } cases[] = {{1280, true, true, false}, {1280, false, true, true}, {900, true, false, true}};
        for (const auto &c : cases) {
            sidebarVisibleProvider().set(c.visible);
            QWidget window;
            // A stacked layout in a shown window, as the root view hosts its pages.
            auto *stack = new QStackedLayout(&window);
            window.resize(c.width, 800);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The frame is made with the window as parent before the layout has sized or placed
            // it.
            auto *frame = new MainNavigationScreen(MainNavigationScreen::Callback{}, MainNavigationScreen::Callback{},
                                                   testsupport::quietNavigationServices(), &window);
            // The header is taken before the first layout. If the sidebar were rebuilt, this
            // header would be deleted and the QPointer would turn null.
            QPointer<QWidget> header = frame->sidebar()->findChild<QWidget *>(QStringLiteral("sidebarHeader"));
            QVERIFY(header);
            stack->addWidget(frame);
            stack->setCurrentWidget(frame);
            // Waits until the layout has given the frame the window's full width.
            QVERIFY(QTest::qWaitFor([&] { return frame->isVisible() && frame->width() == c.width; }));
            // Lets deferred layout work run before the state is read.
            QTest::qWait(50);
            QCOMPARE(frame->sidebar()->isVisible(), c.sidebarShown);
            QCOMPARE(frame->sidebar()->isCollapsed(), c.collapsed);
            if (c.sidebarShown)
                QVERIFY2(header && header->isVisible(), "the sidebar was built again");
        }
    }

    // Chat and case chat share one page; other items get their own.
    void onlyTheActivePageExists()
    {
        auto frame = makeFrame();
        QWidget *host = frame->activePage();
        QCOMPARE(host->objectName(), QStringLiteral("chatWorkspaceHost"));
        currentNavigationProvider().set(NavigationItem::caseChat);
        // A short wait suffices: case chat must keep the very same host widget, with no new page
        // made.
        QTest::qWait(10);
        QCOMPARE(frame->activePage(), host);
        currentNavigationProvider().set(NavigationItem::skillStore);
        // Other items make a new page when chosen, so the name check waits.
        QTRY_COMPARE(frame->activePage()->objectName(), QStringLiteral("skillStoreScreen"));
        currentNavigationProvider().set(NavigationItem::appStore);
        QTRY_COMPARE(frame->activePage()->objectName(), QStringLiteral("appStoreScreen"));
    }

    // Rows and sessions pick the page and the chat; the selection follows.
    void navigationAndSessionTaps()
    {
        auto frame = makeFrame();
        frame->show();
        QTRY_VERIFY(sessionRowLabelled(*frame, QStringLiteral("劳动争议咨询")));
        QVERIFY(rowSelected(*frame, NavigationItem::chat));

        // navRow_4 is the legal search row, as the comparison after the click checks.
        QTest::mouseClick(frame->findChild<QWidget *>(QStringLiteral("navRow_4")), Qt::LeftButton);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::legalSearch);
        QTRY_VERIFY(dynamic_cast<LegalSearchScreen *>(frame->activePage()));
        QTRY_VERIFY(rowSelected(*frame, NavigationItem::legalSearch));
        QVERIFY(!rowSelected(*frame, NavigationItem::chat));

        SessionRow *row = sessionRowLabelled(*frame, QStringLiteral("劳动争议咨询"));
        // Tapping a session switches back to the chat page and opens that session's key.
        QTest::mouseClick(row, Qt::LeftButton);
        QCOMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        QCOMPARE(chatSessionKeyProvider().value(), row->session().sessionKey);
        QTRY_COMPARE(frame->activePage()->objectName(), QStringLiteral("chatWorkspaceHost"));
        // The open session is marked in the list, not on the chat row.
        QTRY_VERIFY(!rowSelected(*frame, NavigationItem::chat));
        // The open session's label is drawn in the primary colour.
        QCOMPARE(row->findChild<ui::ElidedLabel *>(QStringLiteral("sessionLabel"))->color(),
                 QColor(theme::palette::primary));

        // The chat row starts a new draft.
        QTest::mouseClick(frame->findChild<QWidget *>(QStringLiteral("navRow_0")), Qt::LeftButton);
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        QTRY_VERIFY(rowSelected(*frame, NavigationItem::chat));

        // Collapsed rows carry their label as tooltip; expanded ones none.
        QCOMPARE(frame->findChild<QWidget *>(QStringLiteral("navRow_2"))->toolTip(), QString());
        frame->sidebar()->findChild<QAbstractButton *>(QStringLiteral("sidebarToggle"))->click();
        QTRY_COMPARE(frame->sidebar()->width(), 76);
        // Once collapsed, navRow_2 carries its label "法律咨询" as its tooltip.
        QTRY_COMPARE(frame->findChild<QWidget *>(QStringLiteral("navRow_2"))->toolTip(), QStringLiteral("法律咨询"));
        QCOMPARE(frame->sidebar()->findChild<QAbstractButton *>(QStringLiteral("sidebarToggle"))->toolTip(),
                 QStringLiteral("展开菜单"));
    }

    void searchAndFold()
    {
        auto frame = makeFrame();
        frame->show();
        QTRY_COMPARE(visibleSessionLabels(*frame).size(), 4);
        auto *search = frame->findChild<QLineEdit *>(QStringLiteral("sidebarSearch"));
        auto *clear = frame->findChild<QAction *>(QStringLiteral("sidebarSearchClear"));
        // The clear action stays hidden while the field is empty.
        QVERIFY(!clear->isVisible());
        // A leading space is typed, then the Chinese text is committed; the query keeps the space,
        // yet the filter still finds the session.
        QTest::keyClick(search, Qt::Key_Space);
        commitText(search, QStringLiteral("劳动"));
        QCOMPARE(sidebarSearchQueryProvider().value(), QStringLiteral(" 劳动")); // as typed
        QTRY_COMPARE(visibleSessionLabels(*frame), QStringList{QStringLiteral("劳动争议咨询")});
        QVERIFY(clear->isVisible());
        // No cases: the first-case entry only shows for an empty query.
        QVERIFY(!frame->findChild<QWidget *>(QStringLiteral("addFirstCase"))->isVisible());
        // This text is committed after the text already there, so the query now matches no
        // session.
        commitText(search, QStringLiteral("工伤认定"));
        QTRY_VERIFY(!frame->findChild<QWidget *>(QStringLiteral("chatHistorySection"))->isVisible());
        QVERIFY(visibleSessionLabels(*frame).isEmpty());
        // Nothing matches: no case area, no "你的聊天", the field and its clear button stay.
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "search_no_match");
        QCOMPARE(clear->toolTip(), QStringLiteral("清空"));
        // Triggering clear empties both the stored query and the field, and all four rows come
        // back.
        clear->trigger();
        QCOMPARE(sidebarSearchQueryProvider().value(), QString());
        QTRY_COMPARE(visibleSessionLabels(*frame).size(), 4);
        QCOMPARE(search->text(), QString());
        // With the query empty again, the first-case entry shows again.
        QVERIFY(frame->findChild<QWidget *>(QStringLiteral("addFirstCase"))->isVisible());

        // Folding hides every row but leaves the section and its caption in place.
        auto *fold = frame->findChild<QAbstractButton *>(QStringLiteral("chatHistoryFold"));
        fold->click();
        QCOMPARE(sidebarChatHistoryCollapsedProvider().value(), true);
        QTRY_VERIFY(visibleSessionLabels(*frame).isEmpty());
        QVERIFY(frame->findChild<QWidget *>(QStringLiteral("chatHistorySection"))->isVisible());
        fold->click();
        QTRY_COMPARE(visibleSessionLabels(*frame).size(), 4);
    }

    // The row's more-actions button shows on hover; its menu renames and deletes.
    void renameAndDeleteFromTheRowMenu()
    {
        // A fifth session, made only for this test; it is deleted at the end, and the count goes
        // back to four.
        const QString key =
            testsupport::await(GavrinClient::instance().sessionCreate(QStringLiteral("租赁合同咨询"), m_base));
        // Invalidated so the sessions provider fetches again and the new session shows up.
        rawAgentSessionsProvider().invalidate();
        auto frame = makeFrame();
        frame->show();
        QTRY_VERIFY(sessionRowLabelled(*frame, QStringLiteral("租赁合同咨询")));
        SessionRow *row = sessionRowLabelled(*frame, QStringLiteral("租赁合同咨询"));
        // The more-actions button stays hidden until the row is hovered.
        QVERIFY(!row->moreButton()->isVisible());
        hover(row);
        QTRY_VERIFY(row->moreButton()->isVisible());
        QTRY_VERIFY(testsupport::drawnWithoutEffects(row->moreButton()));

        ORVANTA_VERIFY_SCREENSHOT(*row, row->size(), "main_navigation", "session_row_hovered",
                                  testsupport::definedBy({row->moreButton()}, *row));
        // Clicked through the window, so whatever is on top at the button's position takes the
        // click.
        clickThroughTheWindow(row->moreButton());
        ui::PopupMenu *menu = openPopup();
        QVERIFY(menu);
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "main_navigation", "session_menu");
        QVERIFY(entry(menu, QStringLiteral("删除")));
        choose(menu, QStringLiteral("重命名"));
        RenameDialog *dialog = nullptr;
        // The dialog is searched for under the frame's window and waited for until it shows.
        QTRY_VERIFY((dialog = frame->window()->findChild<RenameDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->field()->text(), QStringLiteral("租赁合同咨询"));
        dialog->field()->setText(QStringLiteral("王某租赁押金纠纷"));
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("renameSave")), Qt::LeftButton);
        QTRY_VERIFY(sessionRowLabelled(*frame, QStringLiteral("王某租赁押金纠纷")));

        row = sessionRowLabelled(*frame, QStringLiteral("王某租赁押金纠纷"));
        // The session being deleted is made the open one, so its deletion must send the chat back
        // to the draft.
        chatSessionKeyProvider().set(key);
        hover(row);
        QTRY_VERIFY(row->moreButton()->isVisible());
        clickThroughTheWindow(row->moreButton());
        menu = openPopup();
        QVERIFY(menu);
        choose(menu, QStringLiteral("删除"));
        QWidget *confirm = nullptr;
        QTRY_VERIFY((confirm = frame->window()->findChild<QWidget *>(QStringLiteral("confirmDialog"))));
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
                 QStringLiteral("确定要删除“王某租赁押金纠纷”吗？此操作不可撤销。"));
        // The right sidebar would show this run's temporary folder.
        rightSidebarVisibleProvider().set(false);
        // Gives the right sidebar time to hide before the screenshot.
        QTest::qWait(50);
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "delete_chat_confirm");
        QTest::mouseClick(confirm->findChild<QWidget *>(QStringLiteral("confirmAccept")), Qt::LeftButton);
        QTRY_VERIFY(!sessionRowLabelled(*frame, QStringLiteral("王某租赁押金纠纷")));
        QCOMPARE(chatSessionKeyProvider().value(), QStringLiteral("__draft__"));
        // Only the four sessions from initTestCase remain.
        QTRY_COMPARE(visibleSessionLabels(*frame).size(), 4);
    }

    // The rows move under a still pointer when the wheel scrolls the body:
    // the row under the pointer now is the hovered one, the row that left it
    // is not.
    void hoverFollowsAWheelScroll()
    {
        // At the usual size the body already scrolls, with chat rows in view.
        auto frame = makeFrame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        QTRY_VERIFY(visibleSessionLabels(*frame).size() >= 4);
        auto *body = frame->findChild<QAbstractScrollArea *>(QStringLiteral("sidebarBody"));
        // At 1280 by 800 the sidebar body already scrolls, so a wheel can move the rows.
        QVERIFY(body->verticalScrollBar()->maximum() > 0);
        // Its bar floats: the rows keep the body's whole width.
        QCOMPARE(body->viewport()->width(), body->width());
        // Finds the highest visible row whose centre lies inside the viewport.
        SessionRow *first = nullptr;
        for (SessionRow *row : frame->findChildren<SessionRow *>())
            if (row->isVisible() &&
                body->viewport()->rect().contains(row->mapTo(body->viewport(), row->rect().center())) &&
                (!first || row->y() < first->y()))
                first = row;
        QVERIFY(first);
        const QPoint pointer = first->mapToGlobal(first->rect().center());
        // Both the real cursor and Qt's idea of the pointer are moved, so underMouse tracks this
        // point.
        QCursor::setPos(pointer);
        QTest::mouseMove(frame->windowHandle(), frame->mapFromGlobal(pointer));
        QTRY_VERIFY(first->underMouse());

        const QPoint at = body->viewport()->mapFromGlobal(pointer);
        // An angle delta of -240 is two downward notches of 120 each.
        QWheelEvent wheel(at, pointer, QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(body->viewport(), &wheel);
        // Waits until the first row has moved away from under the pointer or has been hidden.
        QTRY_VERIFY(!first->geometry().contains(first->parentWidget()->mapFromGlobal(pointer)) || !first->isVisible());
        QTest::qWait(50);
        // For each row, underMouse must match whether the row's rectangle holds the pointer now.
        for (SessionRow *row : frame->findChildren<SessionRow *>()) {
            const bool under = row->isVisible() && row->rect().contains(row->mapFromGlobal(pointer));
            QVERIFY2(row->underMouse() == under, qPrintable(row->session().label()));
        }
    }

    void userMenu()
    {
        int logouts = 0;
        auto frame = std::make_unique<MainNavigationScreen>(
            [&logouts]() -> QCoro::Task<> {
                ++logouts;
                co_return;
            },
            MainNavigationScreen::Callback{}, testsupport::quietNavigationServices());
        frame->resize(1280, 800);
        frame->show();
        auto *anchor = frame->findChild<UserMenuAnchor *>(QStringLiteral("userMenuAnchor"));
        // The anchor and its menu are both 216 px wide.
        QCOMPARE(anchor->width(), 216);
        QCOMPARE(anchor->text(), QStringLiteral("用户"));
        const QSize window(1280, 800);
        // The frame as drawn with the menu closed, to compare with the open state pixel by pixel.
        const QImage closed = testsupport::renderWidget(*frame, window);

        QTest::mouseClick(anchor, Qt::LeftButton);
        ui::PopupMenu *menu = openPopup();
        QVERIFY(menu);
        QVERIFY(anchor->isMenuOpen());
        QCOMPARE(menu->width(), 216);
        // Narrower than the sidebar, whose search field and captions show
        // beside it: a shadow on every side sets it off from them.
        const QImage open = testsupport::renderWidget(*frame, window);
        // The menu's area mapped into frame coordinates.
        const QRect menuArea(frame->mapFromGlobal(menu->geometry().topLeft()), menu->size());
        // Points 3 px to the left and right, 2 px above and 4 px below the menu must each be at
        // least 3 lightness units darker once it opens, showing a shadow on every side.
        for (const QPoint &beside :
             {QPoint(menuArea.left() - 3, menuArea.center().y()), QPoint(menuArea.right() + 3, menuArea.center().y()),
              QPoint(menuArea.center().x(), menuArea.top() - 2),
              QPoint(menuArea.center().x(), menuArea.bottom() + 4)}) {
            const int before = closed.pixelColor(beside).lightness();
            const int after = open.pixelColor(beside).lightness();
            QVERIFY2(after <= before - 3,
                     qPrintable(
                         QStringLiteral("(%1, %2): %3 -> %4").arg(beside.x()).arg(beside.y()).arg(before).arg(after)));
        }
        ORVANTA_VERIFY_SCREENSHOT(*frame, window, "main_navigation", "user_menu_open");
        QStringList entries;
        // Entries with empty text, such as separators, are skipped.
        for (QAction *action : menu->actions())
            if (!action->text().isEmpty())
                entries.append(action->text());
        QCOMPARE(entries,
                 (QStringList{QStringLiteral("联系我们"), QStringLiteral("用户协议"), QStringLiteral("检查更新"),
                              QStringLiteral("意见反馈"), QStringLiteral("退出登录")}));
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "main_navigation", "user_menu");
        // Escape closes the menu, and the anchor's open state follows.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!anchor->isMenuOpen());

        QTest::mouseClick(anchor, Qt::LeftButton);
        menu = openPopup();
        QVERIFY(menu);
        choose(menu, QStringLiteral("联系我们"));
        QWidget *contact = nullptr;
        QTRY_VERIFY((contact = frame->window()->findChild<QWidget *>(QStringLiteral("contactDialog"))));
        auto *qr = contact->findChild<QLabel *>(QStringLiteral("contactQr"));
        QVERIFY(!qr->pixmap().isNull());
        QVERIFY(qr->text().isEmpty());
        QStringList texts;
        for (QLabel *label : contact->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(QStringLiteral("微信扫码，获取专属客服")));
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 800), "main_navigation", "contact_dialog");
        QTest::mouseClick(contact->findChild<QWidget *>(QStringLiteral("dialogClose")), Qt::LeftButton);
        QTRY_VERIFY(!frame->window()->findChild<QWidget *>(QStringLiteral("contactDialog")));

        QTest::mouseClick(anchor, Qt::LeftButton);
        menu = openPopup();
        QVERIFY(menu);
        choose(menu, QStringLiteral("退出登录"));
        // The logout callback has run once.
        QTRY_COMPARE(logouts, 1);
        QVERIFY(frame->controller()->isLoggingOut());
        // A second logout while "退出中..." shows does nothing.
        QTest::mouseClick(anchor, Qt::LeftButton);
        menu = openPopup();
        QVERIFY(menu);
        // While logging out, the entry reads "退出中..." and is disabled.
        QAction *busy = entry(menu, QStringLiteral("退出中..."));
        QVERIFY(busy && !busy->isEnabled());
        // Where the logout icon was, the spinner in its own colour: a
        // disabled entry draws its icon greyed unless the icon says otherwise.
        const QImage drawn = busy->icon().pixmap(QSize(16, 16), QIcon::Disabled).toImage();
        bool spinnerColour = false;
        for (int y = 0; y < drawn.height() && !spinnerColour; ++y)
            for (int x = 0; x < drawn.width() && !spinnerColour; ++x)
                spinnerColour = drawn.pixelColor(x, y).alpha() == 255 &&
                                drawn.pixelColor(x, y).rgb() == QColor(theme::palette::primary).rgb();
        QVERIFY(spinnerColour);
        ORVANTA_VERIFY_SCREENSHOT(*menu, menu->size(), "main_navigation", "user_menu_logging_out");
        QTest::keyClick(menu, Qt::Key_Escape);
        // Gives a late second logout time to happen, if any, before the count is checked.
        QTest::qWait(100);
        QCOMPARE(logouts, 1);
    }

    // "用户协议" opens the agreement with the menu left open; "检查更新" closes
    // it and shows the check card in the bottom-left corner, under the
    // reminder card, once at a time; "意见反馈" opens the feedback dialog
    // after the menu has closed.
    void userMenuAgreementUpdateAndFeedback()
    {
        MainNavigationServices services = testsupport::quietNavigationServices();
        QList<QUrl> opened;
        // Records each URL and reports failure, which the frame answers with the snack bar message
        // checked below.
        services.openUrl = [&opened](const QUrl &url) {
            opened << url;
            return false;
        };
        int cardsMade = 0;
        std::function<void()> closeCard;
        // Counts the cards made, keeps the card's onClose so the test can close it, and returns a
        // fixed 300 by 80 widget.
        services.makeUpdateCheckCard = [&](std::function<void()> onClose, QWidget *parent) {
            ++cardsMade;
            closeCard = std::move(onClose);
            auto *card = new QWidget(parent);
            card->setObjectName(QStringLiteral("updateCheckCard"));
            card->setFixedSize(300, 80);
            return card;
        };
        QPointer<QWidget> reminder;
        // The reminder starts hidden; the test shows it later to check the stacking.
        services.makeUpdateReminderCard = [&reminder](MainNavigationScreen::Callback, QWidget *parent) {
            reminder = new QWidget(parent);
            reminder->setFixedSize(320, 120);
            reminder->hide();
            return reminder.data();
        };
        QList<bool> menuOpenAtFeedback;
        // Records whether the user menu was still open when the feedback dialog was asked for.
        services.showFeedbackDialog = [&menuOpenAtFeedback](QWidget *context) -> QCoro::Task<> {
            menuOpenAtFeedback << context->findChild<UserMenuAnchor *>(QStringLiteral("userMenuAnchor"))->isMenuOpen();
            co_return;
        };
        auto frame = std::make_unique<MainNavigationScreen>(MainNavigationScreen::Callback{},
                                                            MainNavigationScreen::Callback{}, services);
        frame->resize(1280, 800);
        frame->show();
        // Attached to this frame so the snack bar's current message can be read.
        SnackBarHost::instance().attach(frame.get());
        auto *anchor = frame->findChild<UserMenuAnchor *>(QStringLiteral("userMenuAnchor"));

        QTest::mouseClick(anchor, Qt::LeftButton);
        ui::PopupMenu *menu = openPopup();
        QVERIFY(menu);
        choose(menu, QStringLiteral("用户协议"));
        QCOMPARE(opened, QList<QUrl>{QUrl(EnvConfig::userAgreementUrl())});
        QCOMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("无法打开用户协议"));
        QTest::qWait(50);
        QVERIFY(menu->isVisible());
        QVERIFY(anchor->isMenuOpen());

        choose(menu, QStringLiteral("检查更新"));
        QTRY_VERIFY(!anchor->isMenuOpen());
        QCOMPARE(cardsMade, 1);
        QVERIFY(frame->isUpdateCheckShown());
        QWidget *card = frame->findChild<QWidget *>(QStringLiteral("updateCheckCard"));
        QTRY_VERIFY(card && card->isVisible());
        const QRect inFrame(card->mapTo(frame.get(), QPoint(0, 0)), card->size());
        // The card sits within 24 px of the frame's left and bottom edges.
        QVERIFY(inFrame.left() <= 24 && frame->height() - inFrame.bottom() <= 24);

        // Again while the card shows: nothing, and the menu stays open.
        QTest::mouseClick(anchor, Qt::LeftButton);
        menu = openPopup();
        QVERIFY(menu);
        choose(menu, QStringLiteral("检查更新"));
        QTest::qWait(50);
        QVERIFY(menu->isVisible());
        QCOMPARE(cardsMade, 1);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!anchor->isMenuOpen());

        // The reminder stands above the check card.
        reminder->show();
        QTRY_VERIFY(reminder->isVisible());
        auto top = [&frame](QWidget *w) { return w->mapTo(frame.get(), QPoint(0, 0)).y(); };
        // The reminder's bottom is at or above the check card's top.
        QTRY_VERIFY(top(reminder) + reminder->height() <= top(card));
        // Calls the card's own close callback; the frame then removes the card.
        closeCard();
        QTRY_VERIFY(!frame->findChild<QWidget *>(QStringLiteral("updateCheckCard")));
        QVERIFY(!frame->isUpdateCheckShown());
        QVERIFY(reminder->isVisible());
        reminder->hide();
        // The corner that holds the cards hides once neither card shows.
        QTRY_VERIFY(!frame->findChild<QWidget *>(QStringLiteral("updateCardCorner"))->isVisible());

        QTest::mouseClick(anchor, Qt::LeftButton);
        menu = openPopup();
        QVERIFY(menu);
        choose(menu, QStringLiteral("意见反馈"));
        // Called once, and only after the menu had closed.
        QTRY_COMPARE(menuOpenAtFeedback, QList<bool>{false});
    }

    void renameDialog()
    {
        QWidget window;
        window.resize(800, 600);
        window.show();
        auto *dialog = new RenameDialog(QStringLiteral("租赁合同审阅"));
        // showDialog returns an awaitable result, which is read at the end.
        auto shown = ui::showDialog(&window, dialog);
        QTRY_VERIFY(dialog->isVisible());
        // The current name starts fully selected.
        QCOMPARE(dialog->field()->selectedText(), QStringLiteral("租赁合同审阅"));
        ORVANTA_VERIFY_SCREENSHOT(window, QSize(800, 600), "rename_dialog", "initial");
        // Only spaces: "保存" keeps the dialog open.
        dialog->field()->setText(QStringLiteral("   "));
        // A name of spaces only is refused, and the dialog stays open.
        dialog->submit();
        QVERIFY(dialog->isVisible());
        // At most 64 characters.
        dialog->field()->setText(QString(70, QChar(0x4E00)));
        QCOMPARE(dialog->field()->text().size(), 64);
        dialog->field()->setText(QStringLiteral("  新的名字 "));
        dialog->submit();
        const ui::DialogResult<QString> result = testsupport::await(std::move(shown));
        QVERIFY(result.answered());
        // The answer is trimmed: "  新的名字 " becomes "新的名字".
        QCOMPARE(*result.value, QStringLiteral("新的名字"));
    }

    // Without cases the sidebar offers the first-case entry and holds no case
    // group; the first case made while it shows brings the group, with the
    // case in it, in place of the entry.
    void theCaseGroupComesWithTheFirstCase()
    {
        // The test relies on no case existing yet.
        QVERIFY(casesProvider().currentCases().isEmpty());
        auto frame = makeFrame();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        QTRY_VERIFY(frame->findChild<QWidget *>(QStringLiteral("addFirstCase"))->isVisible());
        QVERIFY(!frame->findChild<CaseSidebarGroup *>());

        const CaseInfo made = testsupport::await(casesProvider().create(
            QStringLiteral("张某房屋租赁纠纷"), {}, testsupport::processHome() + QStringLiteral("/cases/lease")));
        // The guard deletes the case on every exit, even when a check fails.
        auto removeCase = qScopeGuard([&] { testsupport::await(casesProvider().deleteCase(made.id)); });
        QTRY_VERIFY(frame->findChild<CaseSidebarGroup *>() && frame->findChild<CaseSidebarGroup *>()->isVisible());
        QVERIFY(!frame->findChild<QWidget *>(QStringLiteral("addFirstCase"))->isVisible());
        const CaseSidebarGroup *group = frame->findChild<CaseSidebarGroup *>();
        QTRY_COMPARE(group->caseRows().size(), 1);
        QCOMPARE(group->caseRows().first()->nameText(), made.name);

        // The captions start at one x, and the header buttons share one centre.
        auto *sidebar = frame->findChild<QWidget *>(QStringLiteral("sidebar"));
        const auto textLeft = [sidebar](QLabel *label) {
            return label->mapTo(sidebar, label->contentsRect().topLeft()).x();
        };
        const auto centreX = [sidebar](QWidget *w) { return w->mapTo(sidebar, w->rect().center()).x(); };
        QLabel *history = nullptr;
        // The "你的聊天" caption is found among the shared "sidebarCaption" labels.
        for (auto *label : frame->findChildren<QLabel *>(QStringLiteral("sidebarCaption")))
            if (label->text() == QStringLiteral("你的聊天"))
                history = label;
        QVERIFY(history);
        // The case group's caption starts at the same x as the chats caption.
        QCOMPARE(textLeft(group->findChild<QLabel *>(QStringLiteral("caseGroupCaption"))), textLeft(history));
        QCOMPARE(centreX(group->findChild<QWidget *>(QStringLiteral("caseGroupAdd"))),
                 centreX(frame->findChild<QWidget *>(QStringLiteral("chatHistoryFold"))));
    }

    // At the window's first size, 1280 by 720, the chats sit below the fold:
    // the body's bar shows that the sidebar scrolls, without a hover or a
    // scroll, and scrolled to its end the last chat is in view.
    void manyChatsAtTheFirstWindowSize()
    {
        QStringList made;
        for (const char *name : {"股权转让协议审查", "建设工程款纠纷", "交通事故赔偿计算", "离婚财产分割咨询",
                                 "商标侵权警告函", "借款合同诉讼时效", "公司章程修订", "工伤认定申请"})
            made << testsupport::await(GavrinClient::instance().sessionCreate(QString::fromUtf8(name), m_base));
        // The guard destroys the eight sessions and invalidates the provider, so later tests see
        // the original four.
        auto removeChats = qScopeGuard([&] {
            for (const QString &key : made)
                testsupport::await(GavrinClient::instance().sessionDestroy(key));
            rawAgentSessionsProvider().invalidate();
        });
        rawAgentSessionsProvider().invalidate();
        auto frame = makeFrame();
        frame->resize(1280, 720);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
        auto *body = frame->findChild<QAbstractScrollArea *>(QStringLiteral("sidebarBody"));
        // Scrolled to the top, the view holds 工伤认定申请, the last one made.
        QTRY_VERIFY(body->verticalScrollBar()->maximum() > 0 &&
                    sessionRowLabelled(*frame, QStringLiteral("工伤认定申请")));
        // A Leave event clears any hover, so the bar must show on its own.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(body, &leave);
        const QScrollBar *bar = testsupport::shownVerticalBar(body);
        QVERIFY(bar);
        QCOMPARE(bar->value(), 0);
        ORVANTA_VERIFY_SCREENSHOT(*frame, QSize(1280, 720), "main_navigation", "many_chats_720");
        // At the end of the scroll, 租赁合同审阅, the first session made, comes into view.
        body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
        QTRY_VERIFY(sessionRowLabelled(*frame, QStringLiteral("租赁合同审阅")));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->isVisible());
    }
};

// Defines the test executable's main for this class.
ORVANTA_TEST_MAIN(TestMainNavigationScreen)
#include "test_main_navigation_screen.moc"
