// The question overlay as a widget: picks, free text, progress, the buttons
// while an answer is sent, a failed send, collapsing, and its picture.
#include "features/chat/models/ask_user_question_parser.h"
#include "features/chat/ui/question/chat_ask_user_question_overlay.h"
#include "support/async_wait.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "support/test_main.h"
#include "ui/look/motion.h"
#include "ui/widgets/button.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

// Builds one question item: every option string is wrapped as an AskUserQuestionOption in the
// given order. By default the item has no options, is single-select and has no header.
AskUserQuestionItem question(const QString &text, QStringList options = {}, bool multi = false,
                             std::optional<QString> header = std::nullopt)
{
    AskUserQuestionItem item;
    item.question = text;
    item.header = std::move(header);
    for (const QString &o : options)
        item.options << AskUserQuestionOption{o};
    item.multiSelect = multi;
    return item;
}

// Three questions cover every kind of answer. The first is single-select with two options and a
// header, the second is multi-select with three options, and the third has no options, so the
// tests answer it through textField(2).
AskUserQuestionData threeQuestions()
{
    AskUserQuestionData data;
    data.items << question(QStringLiteral("您代表合同的哪一方？"), {QStringLiteral("出租方"), QStringLiteral("承租方")},
                           false, QStringLiteral("立场"))
               << question(QStringLiteral("需要重点审查哪些条款？"),
                           {QStringLiteral("租金"), QStringLiteral("押金"), QStringLiteral("违约责任")}, true)
               << question(QStringLiteral("还有什么补充？"));
    return data;
}

// Clicks 20 pixels in from the tile's left edge at half its height, so the click lands inside the
// tile whatever width the layout gives it.
void tap(QWidget *tile) { QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, tile->height() / 2)); }

} // namespace

class TestChatQuestionOverlay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Frozen animations make expanding and collapsing take effect at once.
    // collapsingIsAnimatedFromTheTop unfreezes them for its own checks and freezes them again at
    // its end.
    void initTestCase() { ui::setAnimationsFrozen(true); }

    void answeringEnablesDoneAndSubmitsTheText()
    {
        QStringList sent;
        // The constructor takes the questions, then the skip action, then the submit action, as
        // skipCallsTheSkipAction shows; each action returns a QCoro task. This submit action
        // records the text it is given.
        ChatAskUserQuestionOverlay overlay(
            threeQuestions(), []() -> QCoro::Task<> { co_return; },
            [&sent](QString text) -> QCoro::Task<> {
                sent << text;
                co_return;
            });
        overlay.resize(820, 600);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QCOMPARE(overlay.progressText(), QStringLiteral("0 / 3"));
        QVERIFY(!overlay.submitButton()->isEnabled());

        tap(overlay.optionTiles(0)[1]);
        // The first question is single-select, so a second tap on option 1 must not clear it.
        tap(overlay.optionTiles(0)[1]); // tapping the picked choice keeps it
        // The second question is multi-select, so tapping option 2 and then option 0 leaves both
        // picked, and progress counts two answered questions.
        tap(overlay.optionTiles(1)[2]);
        tap(overlay.optionTiles(1)[0]);
        QCOMPARE(overlay.progressText(), QStringLiteral("2 / 3"));
        QVERIFY(!overlay.submitButton()->isEnabled());
        // A text of only spaces does not count as an answer, so progress stays at 2 / 3 and Done
        // stays disabled.
        overlay.textField(2)->setPlainText(QStringLiteral("   "));
        QVERIFY(!overlay.submitButton()->isEnabled());
        overlay.textField(2)->setPlainText(QStringLiteral("  押金退还期限  "));
        QCOMPARE(overlay.progressText(), QStringLiteral("3 / 3"));
        QVERIFY(overlay.submitButton()->isEnabled());

        QTest::mouseClick(overlay.submitButton(), Qt::LeftButton);
        QTRY_COMPARE(sent.size(), 1);
        // Each question becomes a line "· q-N → answer". Multi-select picks appear in option order
        // (租金, then 违约责任), even though option 2 was tapped first, and the free text is trimmed of
        // its padding.
        QCOMPARE(sent.front(), QStringLiteral("· q-0 → 承租方\n· q-1 → 租金, 违约责任\n· q-2 → 押金退还期限"));
        // The submitting flag clears only once the submit task finishes, so the check retries
        // until then.
        QTRY_VERIFY(!overlay.isSubmitting());
    }

    void buttonsWaitForTheSendAndComeBackAfterAFailure()
    {
        // The submit action waits 50 ms on a timer and then throws while fail is true. The send is
        // therefore still running during the checks that follow.
        bool fail = true;
        ChatAskUserQuestionOverlay overlay(
            threeQuestions(), []() -> QCoro::Task<> { co_return; },
            [&fail](QString) -> QCoro::Task<> {
                QTimer timer;
                timer.start(50);
                co_await timer;
                if (fail)
                    throw std::runtime_error("engine gone");
            });
        tap(overlay.optionTiles(0)[0]);
        tap(overlay.optionTiles(1)[1]);
        overlay.textField(2)->setPlainText(QStringLiteral("无"));

        // submit() is called directly so the test holds the task. It runs up to the timer wait at
        // once, which is why isSubmitting is already true on the next line.
        QCoro::Task<> sending = overlay.submit();
        QVERIFY(overlay.isSubmitting());
        QVERIFY(!overlay.submitButton()->isEnabled());
        QVERIFY(!overlay.skipButton()->isEnabled());
        // While busy, the Done button keeps its label and shows its busy state instead of changing
        // its text.
        QCOMPARE(overlay.submitButton()->text(), QStringLiteral("完成"));
        QVERIFY(overlay.submitButton()->isBusy());
        // Taps while sending change nothing.
        tap(overlay.optionTiles(0)[1]);
        QVERIFY(overlay.answers().isPicked(0, 0));
        // Awaiting the failed task rethrows the action's exception. After the failure both buttons
        // come back, and every pick and the free text are kept for a retry.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::await(std::move(sending)));
        QVERIFY(!overlay.isSubmitting());
        QVERIFY(overlay.submitButton()->isEnabled() && overlay.skipButton()->isEnabled());
        QVERIFY(overlay.answers().isPicked(0, 0) && overlay.answers().isPicked(1, 1));
        QCOMPARE(overlay.textField(2)->toPlainText(), QStringLiteral("无"));
        fail = false;
        // With fail cleared, the same answers are sent again and the send completes without an
        // exception.
        testsupport::await(overlay.submit());
        QVERIFY(!overlay.isSubmitting());
    }

    void skipCallsTheSkipAction()
    {
        int skipped = 0;
        ChatAskUserQuestionOverlay overlay(
            threeQuestions(),
            [&skipped]() -> QCoro::Task<> {
                ++skipped;
                co_return;
            },
            [](QString) -> QCoro::Task<> { co_return; });
        overlay.resize(820, 600);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QTest::mouseClick(overlay.skipButton(), Qt::LeftButton);
        // QTRY gives the skip action time to run after the click returns, and the count proves it
        // ran exactly once.
        QTRY_COMPARE(skipped, 1);
    }

    void collapsingKeepsTheAnswers()
    {
        ChatAskUserQuestionOverlay overlay(
            threeQuestions(), []() -> QCoro::Task<> { co_return; }, [](QString) -> QCoro::Task<> { co_return; });
        overlay.resize(820, 600);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        // The toggle is found by its object name. Its tooltip names what the next click will do,
        // so it changes with each collapse and expand.
        auto *toggle = overlay.findChild<QAbstractButton *>(QStringLiteral("chatQuestionToggle"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("收起问答区"));
        tap(overlay.optionTiles(0)[0]);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!overlay.isExpanded());
        QCOMPARE(toggle->toolTip(), QStringLiteral("展开问答区"));
        QVERIFY(!overlay.optionTiles(0)[0]->isVisible());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(overlay.isExpanded());
        // Collapsing only hides the questions: the pick and the 1 / 3 progress survive a collapse
        // and a re-expand.
        QVERIFY(overlay.answers().isPicked(0, 0));
        QCOMPARE(overlay.progressText(), QStringLiteral("1 / 3"));
    }

    void collapsingIsAnimatedFromTheTop()
    {
        ui::setAnimationsFrozen(false);
        ChatAskUserQuestionOverlay overlay(
            threeQuestions(), []() -> QCoro::Task<> { co_return; }, [](QString) -> QCoro::Task<> { co_return; });
        overlay.resize(820, 600);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QWidget *tile = overlay.optionTiles(0)[0];
        // The open height and the tile's position are taken before collapsing, for comparison
        // while the animation runs.
        const int openHeight = overlay.sizeHint().height();
        const QPoint tileAt = tile->mapTo(&overlay, QPoint());
        overlay.setExpanded(false);
        // Still shown while it closes; the questions do not move while they go.
        QVERIFY(tile->isVisible());
        // Partway through the animation the height has shrunk but the tile is still shown, and it
        // has not moved relative to the overlay. The collapse therefore closes from the top
        // without sliding the questions.
        QTRY_VERIFY(overlay.sizeHint().height() < openHeight && tile->isVisible());
        QCOMPARE(tile->mapTo(&overlay, QPoint()), tileAt);
        QTRY_VERIFY(!tile->isVisible());
        const int closedHeight = overlay.sizeHint().height();
        overlay.setExpanded(true);
        // Expanding shows the tiles at once, and the height then grows back to the exact open
        // height.
        QVERIFY(tile->isVisible());
        QTRY_COMPARE(overlay.sizeHint().height(), openHeight);
        QVERIFY(closedHeight < openHeight);
        ui::setAnimationsFrozen(true);
    }

    void pictures()
    {
        AskUserQuestionData data = threeQuestions();
        // The placeholder gives the free-text field visible hint text in the pictures.
        data.items[2].placeholder = QStringLiteral("例如：付款方式、违约金比例");
        ChatAskUserQuestionOverlay overlay(
            data, []() -> QCoro::Task<> { co_return; }, [](QString) -> QCoro::Task<> { co_return; });
        tap(overlay.optionTiles(0)[1]);
        tap(overlay.optionTiles(1)[0]);
        tap(overlay.optionTiles(1)[2]);
        // With 600 pixels available the whole list fits, so the overlay takes its own height and
        // the list shows no scroll bar.
        overlay.setAvailableHeight(600);
        // At the height the chat gives it: its own.
        ORVANTA_VERIFY_SCREENSHOT(overlay, QSize(820, overlay.sizeHint().height()), "chat_question_overlay",
                                  "expanded");
        auto *list = overlay.findChild<QScrollArea *>(QStringLiteral("chatQuestionList"));
        QVERIFY(!testsupport::shownVerticalBar(list));
        // A short chat leaves less room than the questions need: the list
        // scrolls, and its bar shows so the last question is not missed.
        const int roomy = overlay.sizeHint().height();
        overlay.setAvailableHeight(300);
        QTRY_VERIFY(overlay.sizeHint().height() < roomy);
        ORVANTA_VERIFY_SCREENSHOT(overlay, QSize(820, overlay.sizeHint().height()), "chat_question_overlay",
                                  "short_room");
        // The list gets the available room less 70 pixels, 300 − 70 = 230 here; the rest of the
        // overlay takes those 70.
        QCOMPARE(list->height(), 300 - 70);
        QVERIFY(testsupport::shownVerticalBar(list));
        overlay.setAvailableHeight(600);
        // Giving the room back hides the bar again, once the layout has settled.
        QTRY_VERIFY(!testsupport::shownVerticalBar(list));
        overlay.setExpanded(false);
        ORVANTA_VERIFY_SCREENSHOT(overlay, QSize(820, overlay.sizeHint().height()), "chat_question_overlay",
                                  "collapsed");
    }

    // Arguments with one good question and one element that is no object:
    // the second shows as its parse error.
    void aParseErrorItem()
    {
        // The first element parses as a normal question. The bare 3 is not an object, so it
        // becomes a second item whose header is the parse-error label, and the overlay must render
        // both.
        const AskUserQuestionData data = AskUserQuestionParser::parse(Json::parse(
            R"({"questions": [{"question": "押金是否已经退还？", "header": "押金", "options": ["已全额退还", "部分退还", "未退还"]}, 3]})"));
        QCOMPARE(data.items.size(), 2);
        QCOMPARE(data.items[1].header.value_or(QString()), QStringLiteral("解析错误"));
        ChatAskUserQuestionOverlay overlay(
            data, []() -> QCoro::Task<> { co_return; }, [](QString) -> QCoro::Task<> { co_return; });
        tap(overlay.optionTiles(0)[2]);
        overlay.setAvailableHeight(600);
        ORVANTA_VERIFY_SCREENSHOT(overlay, QSize(820, overlay.sizeHint().height()), "chat_question_overlay",
                                  "parse_error_item");
    }
};

ORVANTA_TEST_MAIN(TestChatQuestionOverlay)
#include "test_chat_question_overlay.moc"
