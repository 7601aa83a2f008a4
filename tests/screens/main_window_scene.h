#pragma once
// The signed-in window the whole-window pictures show: a lawyer's chats in
// the sidebar, a labour dispute with its reply, a case with its session and a
// paused scheduled task, against the stand-in service and engine.
#include "core/navigation/navigation_item.h"
#include "features/cases/providers/cases_providers.h"
#include "features/chat/chat_flow_test_support.h"
#include "features/chat/providers/chat_session_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "screens/main_navigation/main_navigation_screen.h"
#include "support/main_navigation_test_support.h"
#include "ui/look/theme.h"
#include "ui/look/window_compositing.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/spinner.h"

#include <QDir>
#include <QGuiApplication>
#include <memory>

namespace mainwindowtest {

inline const QSize kWindow(1280, 800);

// Nothing on the page is still on its way: no spinner turning, no picture loading.
inline bool settled(QWidget &frame)
{
    for (ui::Spinner *spinner : frame.findChildren<ui::Spinner *>())
        if (spinner->isVisible())
            return false;
    for (ui::NetworkImage *image : frame.findChildren<ui::NetworkImage *>())
        if (image->isVisible() && image->state() == ui::NetworkImage::State::loading)
            return false;
    return true;
}

class Scene {
public:
    QString labour;      // the open chat
    QString caseSession; // the case's chat
    QString caseId;

    // Fills the engine and the case store; false when a step failed.
    bool build()
    {
        session(QStringLiteral("股权转让尽职调查清单"));
        session(QStringLiteral("房屋租赁合同审阅"));
        labour = session(
            QStringLiteral("违法解除劳动合同咨询"),
            QStringLiteral("公司以“不能胜任工作”为由解除了我的劳动合同，没有培训也没有调岗，我能主张哪些权利？"));
        caseSession = session(QStringLiteral("仲裁申请书要点"), QStringLiteral("请帮我整理一份劳动仲裁申请书的要点。"));
        const CaseInfo labourCase = testsupport::await(
            casesProvider().create(QStringLiteral("王某诉晨光科技劳动争议仲裁"), {QStringLiteral("劳动争议")},
                                   testsupport::processHome() + QStringLiteral("/cases/wang")));
        testsupport::await(casesProvider().appendSession(labourCase.id, caseSession));
        caseId = labourCase.id;
        const QString jobFolder = testsupport::processHome() + QStringLiteral("/cases/每日案件简报");
        QDir().mkpath(jobFolder);
        const QString job = testsupport::await(
            GavrinClient::instance().automationAdd(QStringLiteral("租赁合同到期提醒"), QStringLiteral("0 9 * * 1"),
                                                   QStringLiteral("列出三十日内到期的租赁合同"), kModel, jobFolder));
        if (job.isEmpty())
            return false;
        // Paused: its card reads "已暂停" instead of a countdown from the real clock.
        return testsupport::await(GavrinClient::instance().automationUpdate(
            job, QStringLiteral("租赁合同到期提醒"), QStringLiteral("0 9 * * 1"),
            QStringLiteral("列出三十日内到期的租赁合同"), kModel, jobFolder, false));
    }

    // The frame on `page`, shown at the window's size; on X, white until its
    // first frame, as the application's window is.
    std::unique_ptr<MainNavigationScreen>
    show(NavigationItem page, MainNavigationServices services = testsupport::quietNavigationServices()) const
    {
        select(page);
        auto frame = std::make_unique<MainNavigationScreen>(MainNavigationScreen::Callback{},
                                                            MainNavigationScreen::Callback{}, std::move(services));
        frame->resize(kWindow);
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            frame->winId();
            ui::fillUndrawnWindowWith(frame->windowHandle(), theme::palette::white);
        }
        frame->show();
        return frame;
    }

private:
    inline static const QString kModel = QStringLiteral("openai-compatible/orvanta-chat");

    // The state the frame opens `page` in: the sidebar shown, the right one
    // hidden, the labour chat or the case's chat open on the chat pages.
    void select(NavigationItem page) const
    {
        ProviderScope::current().reset();
        rightSidebarVisibleProvider().set(false);
        sidebarVisibleProvider().set(true);
        if (page == NavigationItem::chat) {
            chatSessionKeyProvider().set(labour);
        } else if (page == NavigationItem::caseChat) {
            selectedCaseIdProvider().set(caseId);
            expandedCaseIdsProvider().set({caseId});
            chatSessionKeyProvider().set(caseSession);
        } else {
            chatSessionKeyProvider().set(QStringLiteral("__draft__"));
        }
        currentNavigationProvider().set(page);
    }

    QString session(const QString &name, const QString &message = QString())
    {
        const QString folder = testsupport::processHome() + QStringLiteral("/cases/") + name;
        QDir().mkpath(folder);
        const QString id = testsupport::await(GavrinClient::instance().sessionCreate(name, folder));
        if (!message.isEmpty())
            testsupport::await(GavrinClient::instance().sessionProcessMessage(message, kModel, id));
        return id;
    }
};

} // namespace mainwindowtest
