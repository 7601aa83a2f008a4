// The expert store's widgets against the stand-in service: the grid, search,
// tags and sort, a card's hover and update pill, the detail dialog, the error
// view, and their screenshots.
#include "core/navigation/navigation_item.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/expert/controllers/expert_store_controller.h"
#include "features/expert/expert_test_support.h"
#include "features/expert/providers/expert_providers.h"
#include "features/expert/public/expert_avatar.h"
#include "features/expert/services/expert_paths.h"
#include "features/expert/ui/expert_card.h"
#include "features/expert/ui/expert_detail_dialog.h"
#include "features/expert/ui/expert_grid.h"
#include "features/expert/ui/expert_store_view.h"
#include "support/guarded_text.h"
#include "support/screenshot.h"
#include "support/scroll_bar_shown.h"
#include "support/standin_service_process.h"
#include "support/test_main.h"
#include "ui/shell/snack_bar_host.h"
#include "ui/widgets/chip.h"
#include "ui/widgets/network_image.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using testsupport::await;

namespace {

// Size of the test window, and of the screenshots taken of the whole window.
const QSize kWindow(1100, 860);

// Returns expert ids, not titles, in the grid's card order.
QStringList cardTitles(const ExpertStoreView &view)
{
    QStringList ids;
    for (const ExpertCard *card : view.grid()->cards())
        ids << card->expert().expertId;
    return ids;
}

// Returns null when the grid has no card for that id.
ExpertCard *cardOf(const ExpertStoreView &view, const QString &id)
{
    for (ExpertCard *card : view.grid()->cards())
        if (card->expert().expertId == id)
            return card;
    return nullptr;
}

// Hidden chips are skipped, so a chip with the same name and text that is not on screen is never
// clicked.
ui::Chip *chipWithText(QWidget &root, const QString &objectName, const QString &text)
{
    for (ui::Chip *chip : root.findChildren<ui::Chip *>(objectName))
        if (chip->text() == text && chip->isVisible())
            return chip;
    return nullptr;
}

// Avatars come from the network: wait until none is still loading.
void waitForAvatars(QWidget &root)
{
    // The lambda is called afresh on each poll, and avatars get up to ten seconds to settle.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (ui::NetworkImage *image : root.findChildren<ui::NetworkImage *>())
                if (image->state() == ui::NetworkImage::State::loading)
                    return false;
            return true;
        }(),
        10000);
}

// Moves the pointer over the widget, so it stays hovered while the test renders.
void hover(QWidget *widget) { QTest::mouseMove(widget, QPoint(20, 20)); }

} // namespace

class TestExpertStoreView : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::StandinServiceProcess> m_service;
    // Owns the window; the view, parented to it, is destroyed with it.
    std::unique_ptr<QWidget> m_window;
    // A non-owning pointer into m_window, cleared in cleanup so no test uses a dead view.
    ExpertStoreView *m_view = nullptr;

    void openStore()
    {
        // The frame shows the store while the expert tab is current.
        currentNavigationProvider().set(NavigationItem::expert);
        // A new window per test, so no widget state carries over between tests.
        m_window = std::make_unique<QWidget>();
        m_window->resize(kWindow);
        auto *column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The view starts on the same tab that the navigation provider was just set to.
        m_view = new ExpertStoreView(NavigationItem::expert, experttest::startChatWithExpert, m_window.get());
        column->addWidget(m_view);
        // Attaching the snack bar host lets tests read its current message after updates.
        SnackBarHost::instance().attach(m_window.get());
        m_window->show();
        // Rendering, hover and scroll-bar checks need the window actually exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void waitForList()
    {
        // Waits until the list has data and no fetch is running, then until the grid has built its
        // cards from it.
        QTRY_VERIFY(expertListProvider().state().hasData() && !expertListProvider().state().loading);
        QTRY_VERIFY(!m_view->grid()->cards().isEmpty());
    }

private Q_SLOTS:
    void initTestCase() { experttest::startService(m_service); }

    void init()
    {
        // Resets the service and the test state before every test, then opens a fresh store.
        experttest::resetAll(*m_service);
        openStore();
    }

    void cleanup()
    {
        // Destroying the window destroys the view; m_view must not be used after this.
        m_window.reset();
        m_view = nullptr;
    }

    void storeShowsTheCatalogue()
    {
        waitForList();
        // The service's five experts, in the order the grid shows them with no filter or sort.
        QCOMPARE(cardTitles(*m_view), (QStringList{"contract-reviewer", "labor-advisor", "criminal-defense",
                                                   "ip-counsel", "family-mediator"}));
        // The count chip shows how many experts are listed.
        QCOMPARE(m_view->findChild<ui::Chip *>(QStringLiteral("expertCount"))->text(), QStringLiteral("5"));
        QStringList tags;
        for (ui::Chip *chip : m_view->findChildren<ui::Chip *>(QStringLiteral("expertTagChip")))
            if (chip->isVisible())
                tags << chip->text();
        // Only visible tag chips are counted; 全部 comes first, then the catalogue's tags.
        QCOMPARE(tags, (QStringList{"全部", "合同", "商事", "劳动", "仲裁", "刑事", "知识产权", "婚姻家事"}));
        // Screenshots wait for avatars, so no image is caught still loading.
        waitForAvatars(*m_view);
        // Everything fits: no bar.
        auto *area = m_view->findChild<QScrollArea *>(QStringLiteral("expertListArea"));
        QVERIFY(!testsupport::shownVerticalBar(area));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "expert_store", "default");

        // In a short window the list scrolls as one piece and its bar shows
        // from the first look; taller again, it goes.
        const QSize shortWindow(kWindow.width(), 520);
        m_window->resize(shortWindow);
        QTRY_VERIFY(testsupport::shownVerticalBar(area));
        // The bar starts at the top.
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, shortWindow, "expert_store", "short_window");
        m_window->resize(kWindow);
        // Back at full size the bar is hidden again.
        QTRY_VERIFY(!testsupport::shownVerticalBar(area));
    }

    void searchTagsAndSort()
    {
        waitForList();
        auto *search = m_view->findChild<QLineEdit *>(QStringLiteral("expertSearch"));
        // The padded query matches only ip-counsel once trimmed.
        search->setText(QStringLiteral(" 商标 "));
        QTRY_COMPARE(cardTitles(*m_view), QStringList{"ip-counsel"});
        // Clearing the search leaves only the tag and sort below in effect.
        search->clear();

        QTest::mouseClick(chipWithText(*m_view, QStringLiteral("expertTagChip"), QStringLiteral("商事")),
                          Qt::LeftButton);
        // The 商事 tag keeps contract-reviewer and ip-counsel.
        QTRY_COMPARE(cardTitles(*m_view), (QStringList{"contract-reviewer", "ip-counsel"}));
        QTest::mouseClick(m_view->findChild<ui::Chip *>(QStringLiteral("expertSortHottest")), Qt::LeftButton);
        // Hottest puts ip-counsel first, so its used count is the higher of the two.
        QTRY_COMPARE(cardTitles(*m_view), (QStringList{"ip-counsel", "contract-reviewer"}));
        waitForAvatars(*m_view);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "expert_store", "tag_hottest");

        // Clicking the selected tag again clears it, and all five cards return.
        QTest::mouseClick(chipWithText(*m_view, QStringLiteral("expertTagChip"), QStringLiteral("商事")),
                          Qt::LeftButton);
        QTRY_COMPARE(cardTitles(*m_view).size(), 5);

        search->setText(QStringLiteral("没有这个专家"));
        // With nothing matching, the empty panel shows and the count chip reads 0.
        QTRY_VERIFY(m_view->findChild<QWidget *>(QStringLiteral("expertEmptyPanel"))->isVisible());
        QCOMPARE(m_view->findChild<ui::Chip *>(QStringLiteral("expertCount"))->text(), QStringLiteral("0"));
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "expert_store", "no_match");
    }

    // While the list is on its way.
    void aListOnItsWay()
    {
        // Closes the window opened by init and resets the providers, so the store must fetch its
        // list anew under the script below.
        cleanup();
        ProviderScope::current().reset();
        // Up to 100 list requests are each held 2500 ms before passing through to the normal
        // reply, long enough to photograph the loading state.
        m_service->script({{"path", "/orvanta/expert/list"}, {"times", 100}, {"delayMs", 2500}, {"passThrough", true}});
        openStore();
        QTRY_VERIFY(expertListProvider().state().loading);
        // While loading, no cards are built yet.
        QVERIFY(m_view->grid()->cards().isEmpty());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "expert_store", "loading");
        // The delayed fetch ends and the list arrives before the test finishes.
        waitForList();
    }

    void aFailedListShowsTheErrorAndRetries()
    {
        cleanup();
        // The providers are reset so the store fetches the list again under the failing script.
        ProviderScope::current().reset();
        // Every fetch fails until the service is reset (opening the tab may fetch twice).
        m_service->script({{"path", "/orvanta/expert/list"},
                           {"times", 100},
                           {"body", {{"code", "50000"}, {"msg", "专家服务维护中"}}}});
        openStore();
        auto *text = m_view->findChild<QLabel *>(QStringLiteral("expertErrorText"));
        // The error text joins a fixed prefix with the msg field of the failing reply.
        QTRY_COMPARE(text->text(), QStringLiteral("加载专家失败：专家服务维护中"));
        QVERIFY(text->isVisible());
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "expert_store", "error");
        // Clearing the script lets the retry reach the normal list.
        m_service->reset();
        QTest::mouseClick(m_view->findChild<QAbstractButton *>(QStringLiteral("expertRetry")), Qt::LeftButton);
        waitForList();
        // Once the list loads, the error text is hidden.
        QVERIFY(!text->isVisible());
    }

    // Hidden, the summon button takes no clicks: a click there opens the
    // detail dialog. Hovered, it summons.
    void cardHoverAndSummon()
    {
        waitForList();
        ExpertCard *card = cardOf(*m_view, QStringLiteral("criminal-defense"));
        QVERIFY(card);
        QAbstractButton *summon = card->summonButton();
        // The summon button's centre in card coordinates, since the button's geometry is relative
        // to the card.
        const QPoint spot = summon->geometry().center();
        // The pointer was never moved onto the card, so the hidden button takes no click and the
        // card opens the detail dialog.
        QTest::mouseClick(card, Qt::LeftButton, {}, spot);
        QTRY_VERIFY(m_window->findChild<ExpertDetailDialog *>());
        // That click did not summon.
        QVERIFY(!pendingDraftExpertProvider().value());
        // The dialog must be gone before the hover steps, or it would sit over the card.
        m_window->findChild<ExpertDetailDialog *>()->reject();
        QTRY_VERIFY(!m_window->findChild<ExpertDetailDialog *>());

        // The hovered card on its own, as a window under the pointer.
        {
            // A standalone card built from the same expert, sized as in the grid.
            ExpertCard alone(cardOf(*m_view, QStringLiteral("criminal-defense"))->expert(), false);
            alone.resize(332, 148);
            alone.show();
            QVERIFY(QTest::qWaitForWindowExposed(&alone));
            // A card of its own asks for its avatar again: the picture waits for it.
            waitForAvatars(alone);
            // A card of its own loads its avatar again (at once when cached).
            waitForAvatars(alone);
            hover(&alone);
            // The hover state comes from the pointer moved over the card just above.
            QTRY_VERIFY(alone.isHovered());
            // The fade started before the freeze runs to its end.
            auto *fade = qobject_cast<QGraphicsOpacityEffect *>(alone.summonButton()->graphicsEffect());
            // The summon button fades through an opacity effect.
            QVERIFY(fade);
            // Waiting for full opacity keeps the screenshot from catching the fade midway.
            QTRY_COMPARE(fade->opacity(), 1.0);
            ORVANTA_VERIFY_SCREENSHOT(alone, QSize(332, 148), "expert_card", "hover",
                                      testsupport::definedBy({alone.summonButton()}, alone));
        }

        // The grid card is looked up again after the dialog and the standalone card.
        card = cardOf(*m_view, QStringLiteral("criminal-defense"));
        hover(card);
        QTRY_VERIFY(card->isHovered());
        // Hovered, the summon button is visible and now takes the click.
        QVERIFY(card->summonButton()->isVisible());
        QTest::mouseClick(card->summonButton(), Qt::LeftButton);
        // The summon switches to the chat tab with this expert as the draft and no prompt.
        QTRY_COMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        QVERIFY(pendingDraftExpertProvider().value());
        QCOMPARE(pendingDraftExpertProvider().value()->expertId, QStringLiteral("criminal-defense"));
        QVERIFY(!pendingDraftPromptProvider().value());
    }

    // A role file on disk for an older version shows the pill; updating removes it.
    void updatePill()
    {
        waitForList();
        auto repository = expertRepositoryProvider().value();
        // A copy of the expert is kept, because the refresh below may replace the card.
        const Expert labor = cardOf(*m_view, QStringLiteral("labor-advisor"))->expert();
        // Writes the file for the current version; the service then reports version 3 for this
        // expert, so the file on disk is outdated.
        await(repository->ensureRoleMarkdown(labor));
        m_service->setState({{"expertOverrides", {{"labor-advisor", {{"version", "3"}}}}}});
        // Refresh fetches the list again with the overridden version.
        QTest::mouseClick(m_view->findChild<QAbstractButton *>(QStringLiteral("expertRefresh")), Qt::LeftButton);
        // The card is looked up afresh on each poll, since the refresh may rebuild the grid.
        QTRY_VERIFY(cardOf(*m_view, QStringLiteral("labor-advisor")) &&
                    cardOf(*m_view, QStringLiteral("labor-advisor"))->updatePill());
        ExpertCard *card = cardOf(*m_view, QStringLiteral("labor-advisor"));
        QCOMPARE(card->updatePill()->toolTip(), QStringLiteral("有新版本，点击更新"));
        ORVANTA_VERIFY_SCREENSHOT(*card, QSize(332, 148), "expert_card", "update");
        QTest::mouseClick(card->updatePill(), Qt::LeftButton);
        // The pill's message names the expert by name, 周顾问, not by id.
        QTRY_COMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("已更新「周顾问」到最新版本"));
        // The file for version 3 is now on disk, so the card has no pill.
        QTRY_VERIFY(!cardOf(*m_view, QStringLiteral("labor-advisor"))->updatePill());
    }

    void detailDialog()
    {
        waitForList();
        waitForAvatars(*m_view);
        const Expert reviewer = cardOf(*m_view, QStringLiteral("contract-reviewer"))->expert();
        auto repository = expertRepositoryProvider().value();
        Expert older = reviewer;
        // An older version on disk makes the dialog offer its update button.
        older.version = QStringLiteral("0.9");
        await(repository->ensureRoleMarkdown(older));

        // A plain click on the card, with no hover, opens the detail dialog.
        QTest::mouseClick(cardOf(*m_view, QStringLiteral("contract-reviewer")), Qt::LeftButton, {}, QPoint(100, 40));
        QTRY_VERIFY(m_window->findChild<ExpertDetailDialog *>());
        auto *dialog = m_window->findChild<ExpertDetailDialog *>();
        QStringList chips;
        for (ui::Chip *chip : dialog->findChildren<ui::Chip *>(QStringLiteral("expertMetaChip")))
            chips << chip->text();
        // The meta chips hold the version with a v prefix and the used count.
        QCOMPARE(chips, (QStringList{"v1.0.0", "128 次召唤"}));
        QVERIFY(dialog->findChild<QAbstractButton *>(QStringLiteral("expertUpdateButton")));
        waitForAvatars(*dialog);
        ORVANTA_VERIFY_SCREENSHOT(*m_window, kWindow, "expert_detail", "default");

        // Update in the dialog: the button goes once the current version is on disk.
        QTest::mouseClick(dialog->findChild<QAbstractButton *>(QStringLiteral("expertUpdateButton")), Qt::LeftButton);
        // The dialog's message does not name the expert, unlike the card's pill.
        QTRY_COMPARE(SnackBarHost::instance().currentMessage(), QStringLiteral("已更新到最新版本"));
        // Once the current version is on disk the update button is removed.
        QTRY_VERIFY(!dialog->findChild<QAbstractButton *>(QStringLiteral("expertUpdateButton")));

        // A recommended question closes the dialog and summons with it, unsent.
        auto *question = dialog->findChildren<QWidget *>(QStringLiteral("expertQuestion")).value(1);
        QVERIFY(question);
        QTest::mouseClick(question, Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<ExpertDetailDialog *>());
        QTRY_COMPARE(currentNavigationProvider().value(), NavigationItem::chat);
        QVERIFY(pendingDraftExpertProvider().value());
        // The question becomes the draft prompt, unsent.
        QCOMPARE(pendingDraftPromptProvider().value(),
                 std::optional<QString>(QStringLiteral("租赁合同里哪些条款对承租人不利？")));
        QCOMPARE(pendingDraftExpertProvider().value()->expertId, QStringLiteral("contract-reviewer"));
        // The summon moves chat to the draft session.
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);
    }

    // Without expertise or questions the dialog shows neither section; an empty
    // version shows no version chip.
    void sparseDetail()
    {
        waitForList();
        Expert family = cardOf(*m_view, QStringLiteral("family-mediator"))->expert();
        family.recommendQuestions.clear();
        family.expertise.clear();
        family.version.clear();
        // A count of zero still gets its chip.
        family.usedCount = 0;
        // The returned task is awaited only after the dialog is closed below.
        auto shown = showExpertDetailDialog(m_view, family, {}, {}, expertRepositoryProvider().value());
        QTRY_VERIFY(m_window->findChild<ExpertDetailDialog *>());
        auto *dialog = m_window->findChild<ExpertDetailDialog *>();
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        // Neither section heading is shown, since both lists are empty.
        QVERIFY(!texts.contains(QStringLiteral("推荐问题")));
        QVERIFY(!texts.contains(QStringLiteral("擅长领域")));
        QStringList chips;
        for (ui::Chip *chip : dialog->findChildren<ui::Chip *>(QStringLiteral("expertMetaChip")))
            chips << chip->text();
        // Only the used-count chip remains, because the version is empty.
        QCOMPARE(chips, QStringList{"0 次召唤"});
        dialog->findChild<QAbstractButton *>(QStringLiteral("dialogClose"))->click();
        await(std::move(shown));
        // Closing with the close button summons nobody.
        QVERIFY(!pendingDraftExpertProvider().value());
    }

    // A picture that fails to load gives way to the letter badge.
    // A description of megabytes shows as the same prose of a few pages does,
    // with and without a title (one line or two), and only its start is
    // read: the rest of it cannot be.
    void aCardOfAnyLengthReadsItsStart()
    {
        const QString prose = QStringLiteral("擅长劳动争议与工伤认定。Handles labour disputes.");
        const testsupport::GuardedText huge(prose, 64 * 1024, 8 * 1024 * 1024);
        // Renders the description on a card without and with a title, at widths 240, 320 and 240
        // again: six images in all, and returning to 240 checks that a card narrowed after
        // widening draws as before.
        const auto pictures = [](const QString &description) {
            QList<QImage> shown;
            for (const QString &title : {QString(), QStringLiteral("劳动法顾问")}) {
                Expert expert;
                expert.expertId = QStringLiteral("labor");
                expert.expertName = QStringLiteral("张律师");
                expert.expertTitle = title;
                expert.expertDesc = description;
                ExpertCard card(expert, false);
                for (const int width : {240, 320, 240}) {
                    card.resize(width, card.height());
                    shown << card.grab().toImage();
                }
            }
            return shown;
        };
        // The huge text must render exactly as 40000 repetitions of the prose, image by image and
        // in order.
        QCOMPARE(pictures(huge.text()), pictures(testsupport::repeatedText(prose, 40000)));
    }

    void avatarFallsBackToTheBadge()
    {
        Expert e = experttest::expert(QStringLiteral("a"), QString());
        e.expertName = QStringLiteral("b");
        // A path the service does not serve, so the image load fails.
        e.avatarUrl = m_service->baseUrl() + QStringLiteral("experts/avatars/missing.jpg");
        ExpertAvatar avatar(e, 56);
        // The render waits for the failed state, so the fallback is what gets drawn.
        QTRY_COMPARE(avatar.image()->state(), ui::NetworkImage::State::failed);
        const QImage shot = testsupport::renderWidget(avatar, QSize(56, 56));
        // Index 7 of "a|b": the pink gradient at the middle of the left edge.
        const QColor left = shot.pixelColor(2, 28);
        // On failure the message prints the sampled colour.
        QVERIFY2(left.red() > 200 && left.green() < 100, qPrintable(left.name()));
    }
};

ORVANTA_TEST_MAIN(TestExpertStoreView)
#include "test_expert_store_view.moc"
