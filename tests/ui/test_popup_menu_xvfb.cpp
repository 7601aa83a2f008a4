// Kit menus on a real X server with no compositing manager (one 1920x1080
// screen, no window manager): the rounded corners show the window under the
// menu, not black, and a menu asked for below the window's bottom edge opens
// inside the window without covering the button it belongs to.
#include "core/util/async.h"
#include "support/test_main.h"
#include "ui/dialogs/popup_menu.h"
#include "ui/look/window_compositing.h"

#include <QPushButton>
#include <QScreen>

namespace {

const QColor kWindowColour(0x20, 0x80, 0x40);

// The menu open now, once it is on screen.
ui::PopupMenu *openedMenu()
{
    ui::PopupMenu *menu = nullptr;
    const bool open = QTest::qWaitFor(
        [&] {
            menu = qobject_cast<ui::PopupMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible() && menu->windowHandle() && menu->windowHandle()->isExposed();
        },
        5000);
    return open ? menu : nullptr;
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 24 && qAbs(a.green() - b.green()) <= 24 && qAbs(a.blue() - b.blue()) <= 24;
}

} // namespace

class TestPopupMenuXvfb : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    void open(const QPoint &localPos)
    {
        auto *menu = new ui::PopupMenu(m_window.get());
        menu->addEntry(QStringLiteral("重命名"), 1);
        menu->addEntry(QStringLiteral("删除"), 2, std::nullopt, ui::MenuEntryStyle::danger);
        async::detach([](QMenu *m, QPoint at) -> QCoro::Task<> {
            co_await ui::openMenu(m, at);
        }(menu, m_window->mapToGlobal(localPos)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(!ui::translucentWindowsShowThrough());
        m_window = std::make_unique<QWidget>();
        m_window->setAutoFillBackground(true);
        QPalette pal = m_window->palette();
        pal.setColor(QPalette::Window, kWindowColour);
        m_window->setPalette(pal);
        m_window->setGeometry(200, 150, 800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cornersShowTheWindowBelow()
    {
        open(QPoint(100, 100));
        ui::PopupMenu *menu = openedMenu();
        QVERIFY(menu);
        QTest::qWait(200); // the server has drawn it
        const QRect box = menu->geometry();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QColor corner = screen.pixelColor(box.topLeft());
        QVERIFY2(near(corner, kWindowColour), qPrintable(corner.name()));
        QVERIFY(near(screen.pixelColor(box.bottomRight()), kWindowColour));
        // Inside, the menu's own white.
        QVERIFY(near(screen.pixelColor(box.center().x(), box.top() + 2), Qt::white));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void keptInsideTheWindow()
    {
        // Asked for 16 px above the window's bottom edge, as the user menu is.
        open(QPoint(10, m_window->height() - 16));
        ui::PopupMenu *menu = openedMenu();
        QVERIFY(menu);
        const QRect window(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
        QVERIFY2(
            window.contains(menu->geometry()),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(menu->x()).arg(menu->y()).arg(menu->width()).arg(menu->height())));
        QCOMPARE(menu->geometry().bottom(), window.bottom());
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    // The user menu's case: a button at the window's bottom opens its menu
    // 16 px below its top, where the menu does not fit. The menu is moved up
    // over the button no further than its top edge, so a second press on the
    // button lands on the button (which only closes the menu), never on an
    // entry the menu put there ("退出登录").
    void aMenuNeverCoversItsButton()
    {
        auto *button = new QPushButton(QStringLiteral("用户0000"), m_window.get());
        const auto removeButton = qScopeGuard([button] { delete button; });
        button->setGeometry(10, m_window->height() - 50, 216, 36);
        button->show();
        bool open = false;
        int opened = 0;
        QVariant chosen;
        connect(button, &QPushButton::clicked, this, [&] {
            if (open)
                return;
            open = true;
            ++opened;
            auto *menu = new ui::PopupMenu(m_window.get());
            menu->setWidthRange(216, 216);
            for (int i = 0; i < 5; ++i)
                menu->addEntry(QStringLiteral("菜单项%1").arg(i), i);
            const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
            async::detach([](QMenu *m, QPoint at, QRect anchor, bool *open, QVariant *chosen) -> QCoro::Task<> {
                const auto result = co_await ui::openMenu(m, at, anchor);
                if (result.answered() && result.value)
                    *chosen = *result.value;
                *open = false;
            }(menu, anchor.topLeft() + QPoint(0, 16), anchor, &open, &chosen));
        });
        // Clicks through the window, as the server hands them over: while the
        // menu is open, they reach it first.
        const QPoint onButton = button->geometry().center();
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, onButton);
        ui::PopupMenu *menu = openedMenu();
        QVERIFY(menu);
        const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(!menu->geometry().intersects(anchor), qPrintable(QStringLiteral("menu %1,%2 %3x%4")
                                                                      .arg(menu->x())
                                                                      .arg(menu->y())
                                                                      .arg(menu->width())
                                                                      .arg(menu->height())));
        QCOMPARE(menu->geometry().bottom(), anchor.top() - 1);
        QVERIFY(QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size()).contains(menu->geometry()));

        // The second press closes the menu: nothing chosen, nothing opened again.
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, onButton);
        QTRY_VERIFY(!open);
        QTest::qWait(200);
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(opened, 1);
        QVERIFY(!chosen.isValid());
    }
};

ORVANTA_TEST_MAIN(TestPopupMenuXvfb)
#include "test_popup_menu_xvfb.moc"
