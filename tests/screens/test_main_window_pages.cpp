// The whole window at 1280×800 on each main page after signing in, against
// the stand-in service and engine: a lawyer's chats in the sidebar, a labour
// dispute open in the chat, a case with its session, the three stores, the
// workflow editor and the scheduled tasks. (The web pages need an X server:
// test_main_window_web_pages_xvfb.)
#include "main_window_scene.h"
#include "support/screenshot.h"
#include "ui/look/motion.h"
#include "ui/widgets/page_parts.h"

#include <QScrollBar>

using chatflowtest::waitFor;
using mainwindowtest::kWindow;
using mainwindowtest::settled;

class TestMainWindowPages : public QObject {
    Q_OBJECT

    chatflowtest::Environment m_env;
    mainwindowtest::Scene m_scene;

private Q_SLOTS:
    void initTestCase()
    {
        ui::setAnimationsFrozen(true);
        QVERIFY(m_env.start());
        chatflowtest::prepareForPictures();
        QVERIFY(m_scene.build());
    }

    void cleanupTestCase() { m_env.stop(); }

    void pages_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("state");
        QTest::newRow("chat") << int(NavigationItem::chat) << "chat";
        QTest::newRow("case chat") << int(NavigationItem::caseChat) << "case_chat";
        QTest::newRow("experts") << int(NavigationItem::expert) << "expert_store";
        QTest::newRow("skills") << int(NavigationItem::skillStore) << "skill_store";
        QTest::newRow("apps") << int(NavigationItem::appStore) << "app_store";
        QTest::newRow("workflow") << int(NavigationItem::workflow) << "workflow";
        QTest::newRow("tasks") << int(NavigationItem::tasks) << "tasks";
    }
    void pages()
    {
        QFETCH(int, item);
        QFETCH(QString, state);
        const auto shown = m_scene.show(NavigationItem(item));
        MainNavigationScreen &frame = *shown;
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QTRY_VERIFY(frame.activePage());
        QTest::qWait(300);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        QTest::qWait(200);
        QVERIFY(waitFor([&] { return settled(frame); }, 20000));
        ORVANTA_VERIFY_SCREENSHOT(frame, kWindow, "main_window", state);

        // The list pages share one frame: their content ends the page's side
        // margin from the window's right edge, whether or not it scrolls.
        if (QStringList{"expert_store", "skill_store", "app_store", "tasks"}.contains(state)) {
            int right = 0;
            for (QWidget *w : frame.activePage()->findChildren<QWidget *>()) {
                if (!w->isVisible() || qobject_cast<QScrollBar *>(w) ||
                    w->objectName() == QStringLiteral("scrollEdgeFade"))
                    continue;
                bool leaf = true;
                for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                    leaf = leaf && !child->isVisible();
                if (leaf)
                    right = qMax(right, w->mapTo(&frame, QPoint(w->width(), 0)).x());
            }
            QCOMPARE(right, kWindow.width() - ui::kPageSide);
        }
    }
};

ORVANTA_TEST_MAIN(TestMainWindowPages)
#include "test_main_window_pages.moc"
