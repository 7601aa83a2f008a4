// The feedback dialog and the feedback list on screen, against the stand-in
// service: the form, pictures through a test chooser, the submit with its
// states and messages, the list over the dialog with its paging and states.
#include "core/logging/app_logger.h"
#include "core/util/async.h"
#include "features/feedback/controllers/feedback_form_controller.h"
#include "features/feedback/controllers/my_feedback_controller.h"
#include "features/feedback/ui/feedback_dialog.h"
#include "features/feedback/ui/my_feedback_dialog.h"
#include "feedback_test_support.h"
#include "services/update/app_version_provider.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/lists/recycling_list_view.h"
#include "ui/look/motion.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/button.h"
#include "ui/widgets/elided_label.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <memory>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

// The one size used for every render and screenshot, so stored pictures are compared at a fixed
// size.
const QSize kWindow(760, 760);

// Text as an input method commits it (Chinese cannot be typed key by key).
void commitText(QWidget *field, const QString &text)
{
    // Focus first, then a single commit event inserts the whole string. The counter check after a
    // commit shows that the field reacts as it would to typing.
    field->setFocus();
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

// Finds a descendant by object name and type. It returns null when there is none, which the checks
// use to assert that a widget is gone.
template <typename T = QWidget>
T *child(QWidget *parent, const char *name)
{
    return parent->findChild<T *>(QString::fromLatin1(name));
}

// Labels that exist but are hidden within root are skipped, so only the texts a user could see are
// returned.
QStringList visibleTexts(QWidget *root, const char *name)
{
    QStringList texts;
    for (QLabel *label : root->findChildren<QLabel *>(QString::fromLatin1(name)))
        if (label->isVisibleTo(root))
            texts << label->text();
    return texts;
}

} // namespace

// One service for the whole run and a fresh window per case. The picture chooser is replaced by a
// lambda that answers m_chosen or throws.
class TestFeedbackDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    QTemporaryDir m_files;
    size_t m_logStart = 0;
    QStringList m_chosen; // what the test chooser answers
    // When set, the test chooser throws instead of answering.
    bool m_chooserFails = false;
    std::unique_ptr<QWidget> m_window;
    // The task returned by showFeedbackDialog is kept here and awaited in cleanup, so it ends
    // before the next case starts.
    std::optional<QCoro::Task<>> m_showing;

    std::vector<Json> requestsTo(const char *path) const
    {
        return m_service->requestsTo(QString::fromLatin1(path), m_logStart);
    }
    QString picture(const char *name, QColor color)
    {
        QImage image(160, 120, QImage::Format_RGB32);
        image.fill(color);
        const QString path = m_files.filePath(QString::fromLatin1(name));
        image.save(path);
        return path;
    }
    // Renders once at kWindow after showing, so geometry checks see laid-out widgets. It returns
    // null if no dialog appeared.
    FeedbackDialog *open()
    {
        m_showing.emplace(showFeedbackDialog(m_window.get(), std::nullopt));
        auto *dialog = m_window->findChild<FeedbackDialog *>();
        if (dialog)
            testsupport::renderWidget(*m_window, kWindow); // laid out as shown
        return dialog;
    }
    static QString snack() { return SnackBarHost::instance().currentMessage(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = feedbacktest::startSignedInService();
        QVERIFY(m_service);
        ui::setAnimationsFrozen(true);
        // The hook serves every dialog in this run. Its error text is a system-style message that
        // the dialog must not show to the user.
        FeedbackDialog::setPicturePickerForTesting([this](QWidget *) -> QCoro::Task<QStringList> {
            if (m_chooserFails)
                throw std::runtime_error("org.freedesktop.portal.Error.Failed");
            co_return m_chosen;
        });
    }

    void init()
    {
        m_service->reset();
        m_logStart = m_service->requests().size();
        // Submit bodies report "1.4.2". Removing the client log file means a clientLogKey depends
        // only on what the logger writes during the case.
        appVersionProvider().setData(QStringLiteral("1.4.2"));
        QFile::remove(AppLogger::clientLogFilePath());
        // A message left from an earlier case would make snack() checks pass or fail wrongly.
        SnackBarHost::instance().hideCurrent();
        m_chosen.clear();
        m_chooserFails = false;
        // Dialogs are children of this window, so destroying it in cleanup also removes any dialog
        // a case left open.
        m_window = std::make_unique<QWidget>();
        m_window->resize(kWindow);
        m_window->show();
    }

    void cleanup()
    {
        // The window is destroyed first, taking its dialogs with it. After that the stored showing
        // task is awaited to its end.
        m_window.reset();
        if (m_showing)
            await(std::move(*m_showing));
        m_showing.reset();
    }

    void formWithPictures()
    {
        FeedbackDialog *dialog = open();
        QVERIFY(dialog);
        // The log option starts ticked and the counter starts at 0 of its 500-character limit.
        QVERIFY(child<QCheckBox>(dialog, "feedbackUploadLogs")->isChecked());
        QCOMPARE(child<QLabel>(dialog, "feedbackContentCounter")->text(), QStringLiteral("0/500"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "feedback_dialog", "empty");

        // Two chosen, then six more with one already there: the first two new ones fill it up.
        const QString a = picture("a.png", QColor(0x4d, 0x6b, 0xfe));
        const QString b = picture("b.png", QColor(0x12, 0xb7, 0x6a));
        // A .png name with no image data. It is still accepted into the form, as the check at
        // index 2 shows.
        QFile broken(m_files.filePath(QStringLiteral("broken.png")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        m_chosen = {a, b};
        QTest::mouseClick(child(dialog, "feedbackAddPicture"), Qt::LeftButton);
        QTRY_COMPARE(dialog->form()->images(), (QStringList{a, b}));
        // b is already chosen and is skipped, and the form holds at most four. After a and b only
        // broken and c fit, so d, e and f (never written) are dropped.
        m_chosen = {b,
                    broken.fileName(),
                    picture("c.png", QColor(0xe2, 0x6f, 0x1f)),
                    m_files.filePath("d.png"),
                    m_files.filePath("e.png"),
                    m_files.filePath("f.png")};
        QTest::mouseClick(child(dialog, "feedbackAddPicture"), Qt::LeftButton);
        QTRY_COMPARE(dialog->form()->images().size(), 4);
        QCOMPARE(dialog->form()->images().at(2), broken.fileName());
        // At four pictures the add tile is removed, not just disabled, so child() returns null.
        QTRY_VERIFY(!child(dialog, "feedbackAddPicture")); // four chosen: no add tile

        commitText(child(dialog, "feedbackContent"), QStringLiteral("导出合同时提示“文件被占用”，重试后仍然失败。"));
        commitText(child(dialog, "feedbackContact"), QStringLiteral("wx: lawyer-li"));
        // The counter counts characters, not bytes: the committed sentence is 23 characters
        // including its punctuation.
        QCOMPARE(child<QLabel>(dialog, "feedbackContentCounter")->text(), QStringLiteral("23/500"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "feedback_dialog", "filled");
        {
            // The submit button under the scrolling form is exactly as wide as its fields.
            auto *submit = m_window->findChild<QWidget *>(QStringLiteral("feedbackSubmit"));
            auto *field = m_window->findChild<QWidget *>(QStringLiteral("feedbackContent"));
            QVERIFY(submit && field);
            // Same left edge in window coordinates and same width.
            QCOMPARE(submit->mapTo(m_window.get(), QPoint(0, 0)).x(), field->mapTo(m_window.get(), QPoint(0, 0)).x());
            QCOMPARE(submit->width(), field->width());
        }

        // Removing one brings the add tile back.
        QTest::mouseClick(dialog->findChildren<QWidget *>(QStringLiteral("feedbackThumbnailRemove")).at(1),
                          Qt::LeftButton);
        QTRY_COMPARE(dialog->form()->images().size(), 3);
        QVERIFY(!dialog->form()->images().contains(b));
        QTRY_VERIFY(child(dialog, "feedbackAddPicture"));

        // A cancelled chooser changes nothing; a failing one says so, in
        // words for the user (its own go to the log).
        m_chosen.clear();
        QTest::mouseClick(child(dialog, "feedbackAddPicture"), Qt::LeftButton);
        // An empty answer changes nothing visible to wait for, so a short wait lets the chooser
        // coroutine finish before the count is checked.
        QTest::qWait(20);
        QCOMPARE(dialog->form()->images().size(), 3);
        m_chooserFails = true;
        QTest::mouseClick(child(dialog, "feedbackAddPicture"), Qt::LeftButton);
        // The dialog shows its own fixed text, not the exception's message.
        QTRY_COMPARE(snack(), QStringLiteral("选择图片失败：请稍后重试"));

        // The log option toggles from its texts too.
        QWidget *option = child(dialog, "feedbackLogOption");
        // The click lands near the option's right end, over its text rather than the box, and
        // still turns both the box and the form's flag off.
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->width() - 20, option->height() / 2));
        QVERIFY(!child<QCheckBox>(dialog, "feedbackUploadLogs")->isChecked());
        QVERIFY(!dialog->form()->uploadLogs());
    }

    void submitShowsItsStateThenThanksAndCloses()
    {
        FeedbackDialog *dialog = open();
        const QString a = picture("a.png", Qt::darkCyan);
        m_chosen = {a};
        QTest::mouseClick(child(dialog, "feedbackAddPicture"), Qt::LeftButton);
        QTRY_COMPARE(dialog->form()->images().size(), 1);
        commitText(child(dialog, "feedbackContent"), QStringLiteral("  案件列表偶尔不刷新  "));

        // Blank content first: a message and nothing sent.
        auto *content = child<QPlainTextEdit>(dialog, "feedbackContent");
        const QString typed = content->toPlainText();
        // Spaces only: the submit trims the content, refuses at once with a message and uploads
        // nothing.
        content->setPlainText(QStringLiteral("   "));
        QTest::mouseClick(child(dialog, "feedbackSubmit"), Qt::LeftButton);
        QCOMPARE(snack(), QStringLiteral("请填写反馈内容"));
        QVERIFY(requestsTo("/orvanta/v1/file/upload").empty());
        // Restores the committed text with its spaces; the body below shows it trimmed.
        content->setPlainText(typed);

        // The upload reply is held for 400 ms so the busy state can be checked and pictured while
        // the submit waits.
        m_service->script({{"path", "/orvanta/v1/file/upload"},
                           {"delayMs", 400},
                           {"body", {{"code", "10000"}, {"data", "orvanta/feedback/a.png"}}}});
        QTest::mouseClick(child(dialog, "feedbackSubmit"), Qt::LeftButton);
        // isSubmitting is true right after the click, but the widgets only follow once events are
        // processed.
        QVERIFY(dialog->form()->isSubmitting());
        QCoreApplication::processEvents(); // the dialog renders on the next turn
        auto *submit = child<ui::Button>(dialog, "feedbackSubmit");
        // While busy, input, history and the add tile are disabled. Close stays enabled so the
        // dialog can still be closed mid-submit.
        QVERIFY(submit->isBusy() && !submit->isEnabled());
        QVERIFY(!child(dialog, "feedbackHistory")->isEnabled());
        QVERIFY(!child(dialog, "feedbackContent")->isEnabled());
        QVERIFY(!child(dialog, "feedbackLogOption")->isEnabled());
        QVERIFY(!child(dialog, "feedbackAddPicture")->isEnabled());
        QVERIFY(child(dialog, "dialogClose")->isEnabled());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "feedback_dialog", "submitting");

        QTRY_COMPARE(snack(), QStringLiteral("感谢您的反馈，我们已收到！"));
        QTRY_VERIFY(!m_window->findChild<FeedbackDialog *>());
        const auto sent = requestsTo("/orvanta/feedback/submit");
        QCOMPARE(sent.size(), size_t(1));
        Json body = sent[0]["json"];
        body.erase("timeStamp");
        // The client log goes along once the logger has written it (its flush is periodic).
        if (body.contains("clientLogKey")) {
            QVERIFY(body["clientLogKey"].get<std::string>().starts_with("orvanta/feedback/logs/"));
            body.erase("clientLogKey");
        }
        // Content is trimmed, materials holds the scripted key, and contact is absent since none
        // was typed. There is no sdkLogKey with no folder given to showFeedbackDialog.
        QCOMPARE(
            json::dumpString(body),
            QStringLiteral(
                R"({"content":"案件列表偶尔不刷新","materials":["orvanta/feedback/a.png"],"version":"1.4.2","platform":"linux"})"));
    }

    // A message raised inside the dialog lies above its card and barrier,
    // undimmed, at the foot of the application's view (inside the window).
    void aMessageShowsOverTheDialog()
    {
        const QSize window(1280, 720);
        // A view filling the window becomes the snack bar host's target. The guard detaches it
        // before the window, and the view with it, is destroyed in cleanup.
        auto *view = new QWidget(m_window.get());
        (new QVBoxLayout(m_window.get()))->setContentsMargins(0, 0, 0, 0);
        m_window->layout()->addWidget(view);
        SnackBarHost::instance().attach(view);
        const auto detach = qScopeGuard([] {
            SnackBarHost::instance().hideCurrent();
            SnackBarHost::instance().attach(nullptr);
        });
        FeedbackDialog *dialog = open();
        QVERIFY(dialog);
        testsupport::renderWidget(*m_window, window);
        QTest::mouseClick(child(dialog, "feedbackSubmit"), Qt::LeftButton);
        QCOMPARE(snack(), QStringLiteral("请填写反馈内容"));
        auto *bar = m_window->findChild<QLabel *>(QStringLiteral("snackBar"));
        QVERIFY(bar && bar->isVisible());
        const QRect shown = bar->geometry();
        // childAt at the bar's centre and one pixel below its top returns the bar itself, so
        // neither the dialog's card nor its barrier covers it there.
        for (const QPoint at : {shown.center(), QPoint(shown.center().x(), shown.top() + 1)})
            QCOMPARE(m_window->childAt(at), bar);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, window, "feedback_dialog", "blank_content_message",
                                  testsupport::definedBy({bar}, *m_window));
    }

    void refusedSubmitKeepsTheForm()
    {
        FeedbackDialog *dialog = open();
        commitText(child(dialog, "feedbackContent"), QStringLiteral("问题"));
        commitText(child(dialog, "feedbackContact"), QStringLiteral("13800138000"));
        // Code "50030" is a refusal. The dialog puts its failure prefix before the service's msg.
        m_service->script(
            {{"path", "/orvanta/feedback/submit"}, {"body", {{"code", "50030"}, {"msg", "反馈过于频繁"}}}});
        QTest::mouseClick(child(dialog, "feedbackSubmit"), Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("提交失败：反馈过于频繁"));
        // After the refusal the dialog stays open and leaves the submitting state, submit is
        // enabled again and the typed contact is kept.
        QVERIFY(m_window->findChild<FeedbackDialog *>());
        QVERIFY(!dialog->form()->isSubmitting());
        QVERIFY(child(dialog, "feedbackSubmit")->isEnabled());
        QCOMPARE(child<QLineEdit>(dialog, "feedbackContact")->text(), QStringLiteral("13800138000"));
    }

    void closingWhileSubmittingStillSendsSilently()
    {
        FeedbackDialog *dialog = open();
        commitText(child(dialog, "feedbackContent"), QStringLiteral("关闭后仍然提交"));
        // The submit reply is held for 300 ms so the close click lands while the request is
        // pending.
        m_service->script({{"path", "/orvanta/feedback/submit"}, {"delayMs", 300}, {"body", {{"code", "10000"}}}});
        QTest::mouseClick(child(dialog, "feedbackSubmit"), Qt::LeftButton);
        QTest::mouseClick(child(dialog, "dialogClose"), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<FeedbackDialog *>());
        // The request still reaches the service after the dialog is gone.
        QTRY_COMPARE(requestsTo("/orvanta/feedback/submit").size(), size_t(1));
        // Waits past the 300 ms delay. No message appears even though the submit completes.
        QTest::qWait(400);
        QVERIFY(snack().isEmpty());
    }

    void listOverTheDialogPagesToTheEnd()
    {
        // Two records are given: a long one with contact, three materials in one text and a time,
        // then one with no contact, no materials and an empty time. With a record count of 23 the
        // list ends with 25 items, as checked below.
        m_service->setState({{"feedbackRecords",
                              {{{"content", "导出 Word 时格式错乱，表格边框丢失。希望能保留原有的表格样式，"
                                            "否则每次都要手工调整。"},
                                {"contact", "lawyer@example.com"},
                                {"materials", "k1;k2;k3"},
                                {"createTime", "2026-12-01 09:30:00"}},
                               {{"content", "建议增加案件标签筛选"}, {"createTime", ""}}}},
                             {"feedbackRecordCount", 23}});
        FeedbackDialog *dialog = open();
        // A draft typed before opening the list; it is checked again after the list closes.
        commitText(child(dialog, "feedbackContent"), QStringLiteral("草稿内容"));
        QTest::mouseClick(child(dialog, "feedbackHistory"), Qt::LeftButton);
        MyFeedbackDialog *list = nullptr;
        QTRY_VERIFY((list = m_window->findChild<MyFeedbackDialog *>()));
        // The first page; the second may follow at once (the rows leave the list near its end).
        QTRY_VERIFY(list->controller()->items().size() >= size_t(10));
        testsupport::renderWidget(*m_window, kWindow);
        const auto rowLabel = [list](int row, const char *name) {
            QWidget *widget = list->list()->rowWidget(row);
            auto *label = widget ? widget->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
            return label && label->isVisibleTo(widget) ? label->text() : QString();
        };
        // Row 0 shows its createTime as sent and counts 3 pictures from "k1;k2;k3". Row 1's empty
        // time shows as "-".
        QCOMPARE(rowLabel(0, "feedbackRecordTime"), QStringLiteral("2026-12-01 09:30:00"));
        QCOMPARE(rowLabel(0, "feedbackRecordPictures"), QStringLiteral("含 3 张图片"));
        QCOMPARE(rowLabel(1, "feedbackRecordTime"), QStringLiteral("-"));
        QCOMPARE(rowLabel(1, "feedbackRecordPictures"), QString()); // no pictures, no contact: the time alone
        const auto contactOf = [list](int row) {
            QWidget *widget = list->list()->rowWidget(row);
            auto *contact =
                widget ? widget->findChild<ui::ElidedLabel *>(QStringLiteral("feedbackRecordContact")) : nullptr;
            return contact && contact->isVisibleTo(widget) ? contact->text() : QString();
        };
        // The contact label carries a prefix before the contact. Without a contact the label is
        // hidden, so contactOf returns empty.
        QCOMPARE(contactOf(0), QStringLiteral("联系方式：lawyer@example.com"));
        QCOMPARE(contactOf(1), QString());
        // Time, pictures, contact from the left: without a contact the
        // pictures still stand right after the time.
        int picturesWithoutContact = 0;
        // Among the first ten rows, those with pictures but no contact must have the pictures
        // label within 40 px of the time label's right edge, so a hidden contact leaves no gap. At
        // least one such row must exist for this to prove anything.
        for (int row = 0; row < 10; ++row) {
            QWidget *widget = list->list()->rowWidget(row);
            if (!widget || rowLabel(row, "feedbackRecordPictures").isEmpty() || !contactOf(row).isEmpty())
                continue;
            const QWidget *time = widget->findChild<QLabel *>(QStringLiteral("feedbackRecordTime"));
            const QWidget *pictures = widget->findChild<QLabel *>(QStringLiteral("feedbackRecordPictures"));
            QVERIFY2(pictures->x() - time->geometry().right() < 40, qPrintable(QString::number(row)));
            ++picturesWithoutContact;
        }
        QVERIFY(picturesWithoutContact > 0);
        // Ten short rows leave the list near its end, which asks for the next
        // page: the picture waits for it rather than catch the spinner or not.
        QTRY_VERIFY(!list->controller()->isLoadingMore());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "my_feedback_dialog", "list");

        QScrollBar *bar = list->list()->verticalScrollBar();
        // Scrolling to the bottom asks for the next page. Each loaded page is rendered so its rows
        // exist before the next scroll.
        for (int page = 2; page <= 3; ++page) {
            bar->setValue(bar->maximum());
            QTRY_COMPARE(list->controller()->page(), page);
            QCoreApplication::processEvents(); // the list renders the page on the next turn
            testsupport::renderWidget(*m_window, kWindow);
        }
        QCOMPARE(list->controller()->items().size(), size_t(25));
        // With all 25 loaded, scrolling to the end shows only the all-loaded footer text.
        bar->setValue(bar->maximum());
        testsupport::renderWidget(*m_window, kWindow);
        QCOMPARE(visibleTexts(list, "feedbackListFooterText"), QStringList{QStringLiteral("已加载全部")});
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "my_feedback_dialog", "all_loaded");
        std::vector<int> pages;
        for (const Json &r : requestsTo("/orvanta/feedback/list"))
            pages.push_back(r["json"].value("pageNum", 0));
        // Each page was requested exactly once, in order.
        QCOMPARE(pages, (std::vector<int>{1, 2, 3}));

        // Closing the list returns to the form as it was.
        QTest::mouseClick(child(list, "dialogClose"), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<MyFeedbackDialog *>());
        // Closing the list leaves the form's draft as it was.
        QCOMPARE(child<QPlainTextEdit>(dialog, "feedbackContent")->toPlainText(), QStringLiteral("草稿内容"));
    }

    void listStates()
    {
        FeedbackDialog *dialog = open();
        // The list fails with code "50000". The error label shows the prefix with the service's
        // msg, and a retry button appears.
        m_service->script({{"path", "/orvanta/feedback/list"}, {"body", {{"code", "50000"}, {"msg", "服务繁忙"}}}});
        QTest::mouseClick(child(dialog, "feedbackHistory"), Qt::LeftButton);
        MyFeedbackDialog *list = nullptr;
        QTRY_VERIFY((list = m_window->findChild<MyFeedbackDialog *>()));
        QTRY_COMPARE(child<QLabel>(list, "myFeedbackError")->text(), QStringLiteral("加载失败：服务繁忙"));
        QTRY_VERIFY(child(list, "myFeedbackRetry")->isVisibleTo(list));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "my_feedback_dialog", "error");

        // The retry is answered normally this time. The reset service holds no records, so the
        // empty state is shown.
        QTest::mouseClick(child(list, "myFeedbackRetry"), Qt::LeftButton);
        QTRY_VERIFY(child(list, "myFeedbackEmpty")->isVisibleTo(list));
        QCOMPARE(child<QLabel>(list, "myFeedbackEmpty")->text(), QStringLiteral("暂无反馈记录"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "my_feedback_dialog", "empty");
    }
};

ORVANTA_TEST_MAIN(TestFeedbackDialog)
#include "test_feedback_dialog.moc"
