/*
 * Builds the feedback history dialog: a stacked body of four pages (spinner, error with a retry
 * button, empty notice, and the recycling list), all driven by one MyFeedbackController. A
 * RenderQueue watches the controller's state provider and calls render(), which copies the
 * controller's items and footer into the list model and picks the page. Moves and range changes of
 * the list's scroll bar go to the controller's onScroll, which decides on further pages. Page 1 is
 * requested once at construction and again by each press of retry.
 */
#include "features/feedback/ui/my_feedback_dialog.h"

#include "core/util/async.h"
#include "features/feedback/controllers/my_feedback_controller.h"
#include "features/feedback/ui/feedback_record_list_model.h"
#include "features/feedback/ui/feedback_record_row_factory.h"
#include "ui/lists/recycling_list_view.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/widgets/button.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The enumerators double as stack indexes: each page is inserted at its own enumerator below, so
// setCurrentIndex(page) in render() shows it, and the two must stay in step.
enum Page {
    LoadingPage,
    ErrorPage,
    EmptyPage,
    ListPage
};

// Title, width and fixed height of the dialog shell, the same for every opening.
ui::DialogOptions dialogOptions()
{
    ui::DialogOptions options;
    options.title = QStringLiteral("我的反馈");
    options.width = theme::feedback::kDialogWidth;
    options.fixedHeight = theme::feedback::kListHeight;
    return options;
}

// A centred icon over a line of text (and the retry button of the error page).
QWidget *statePage(ui::IconName icon, QLabel *text, QWidget *action = nullptr)
{
    // The two stretches centre the column vertically; the label is taken over by the page, so a
    // caller can keep its pointer, as with m_errorText, to change the text later.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    auto *picture = new QLabel(page);
    picture->setPixmap(ui::iconPixmap(icon, theme::feedback::stateIcon, 48, page->devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    column->addWidget(picture);
    text->setParent(page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    ui::setTextRole(text, {theme::font::ui(theme::font::kBody), theme::feedback::stateText});
    column->addWidget(text);
    if (action) {
        action->setParent(page);
        column->addWidget(action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
    return page;
}

} // namespace

MyFeedbackDialog::MyFeedbackDialog(QWidget *parent) : ui::DialogShell(dialogOptions(), parent)
{
    setObjectName(QStringLiteral("myFeedbackDialog"));
    // Controller and model are QObject children of the dialog, so they are deleted with it.
    m_controller = new MyFeedbackController(this);
    m_model = new FeedbackRecordListModel(this);

    m_states = new QStackedWidget;
    m_states->setObjectName(QStringLiteral("myFeedbackBody"));
    m_states->setMinimumHeight(0);

    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *spinner = new ui::Spinner(28, loading);
    spinner->setColor(theme::palette::primary);
    spinner->setObjectName(QStringLiteral("myFeedbackLoading"));
    loadingColumn->addWidget(spinner, 0, Qt::AlignCenter);
    m_states->insertWidget(LoadingPage, loading);

    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("myFeedbackError"));
    auto *retry = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("重试"));
    retry->setObjectName(QStringLiteral("myFeedbackRetry"));
    // Retry makes the same call the constructor ends with, page 1 replacing the items, and
    // detaches it under the feedback tag.
    connect(retry, &QAbstractButton::clicked, this,
            [this] { async::detach(m_controller->loadPage(1, true), QStringLiteral("[Feedback]")); });
    m_states->insertWidget(ErrorPage, statePage("error_outline"_icon, m_errorText, retry));

    auto *emptyText = new QLabel(QStringLiteral("暂无反馈记录"));
    emptyText->setObjectName(QStringLiteral("myFeedbackEmpty"));
    m_states->insertWidget(EmptyPage, statePage("inbox_outlined"_icon, emptyText));

    m_list = new ui::RecyclingListView;
    m_list->setObjectName(QStringLiteral("myFeedbackList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setEstimatedRowHeight(64);
    m_list->setModel(m_model);
    // The factory builds and binds record and footer rows from the model's rows.
    m_list->setFactory(std::make_unique<FeedbackRecordRowFactory>());
    // The viewport paints no background of its own, so the dialog's background shows behind the
    // rows.
    m_list->viewport()->setAutoFillBackground(false);
    m_states->insertWidget(ListPage, m_list);
    setBody(m_states);

    QScrollBar *bar = m_list->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &MyFeedbackDialog::followScroll);
    // A first page shorter than the list cannot be scrolled: a change of the
    // range counts as a scroll, so the next page still loads.
    connect(bar, &QScrollBar::rangeChanged, this, &MyFeedbackDialog::followScroll);
    // Every value the controller's state provider publishes schedules render(); now() asks for a
    // first render before any load begins.
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(m_controller->stateProvider());
    m_render->now();
    // Started after the watch is set up, so the loading state this load publishes reaches
    // render().
    async::detach(m_controller->loadPage(1, true), QStringLiteral("[Feedback]"));
}

void MyFeedbackDialog::followScroll()
{
    // Bar signals while another page is shown, or while the list is hidden, never reach the
    // controller.
    if (m_states->currentIndex() != ListPage || !m_list->isVisible())
        return;
    const QScrollBar *bar = m_list->verticalScrollBar();
    m_controller->onScroll(bar->value(), bar->maximum());
}

void MyFeedbackDialog::render()
{
    // The model is refilled on every render, even when another page is shown, so the list is
    // current when it becomes visible. Loading wins over an error, and an error over an empty
    // list.
    m_model->setRecords(m_controller->items(), m_controller->footerText());
    Page page = ListPage;
    if (m_controller->isLoading())
        page = LoadingPage;
    else if (m_controller->error())
        page = ErrorPage;
    else if (m_controller->items().empty())
        page = EmptyPage;
    // Set on every render, with an empty reason when there is no error; it is seen only on the
    // error page.
    m_errorText->setText(QStringLiteral("加载失败：") + m_controller->error().value_or(QString()));
    m_states->setCurrentIndex(page);
}

QCoro::Task<> showMyFeedbackDialog(QWidget *parent)
{
    // The dialog is made without a parent and handed to showDialog with `parent`; the cast gives
    // the DialogShell pointer that call takes.
    auto showing = ui::showDialog(parent, static_cast<ui::DialogShell *>(new MyFeedbackDialog));
    co_await std::move(showing);
}
