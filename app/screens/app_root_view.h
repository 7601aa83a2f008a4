#pragma once
// The root view: shows what the root controller's state calls for (the
// bootstrap screen, a centred progress indicator, the login screen or the
// main frame) and, after its first frame, has the window geometry restored.
#include "screens/app_root_controller.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;
class RuntimeBootstrapView;

class AppRootView : public QWidget {
    Q_OBJECT
public:
    // The view owns the controller from here on.
    explicit AppRootView(AppRootController *controller, QWidget *parent = nullptr);

    AppRootController *controller() const { return m_controller; }
    // The page shown now (tests read its objectName).
    QWidget *currentPage() const;

protected:
    bool event(QEvent *event) override;

private:
    void render(const AppRootState &shown);
    void showPage(QWidget *page);
    QWidget *buildLoginPage();
    QWidget *buildMainPage();
    QWidget *buildCheckingPage();

    AppRootController *m_controller = nullptr;
    QStackedLayout *m_stack = nullptr;
    QPointer<RuntimeBootstrapView> m_bootstrapView;
    QPointer<QWidget> m_page;
    std::optional<RootState> m_shownState;
    bool m_firstFrameSeen = false;
};
