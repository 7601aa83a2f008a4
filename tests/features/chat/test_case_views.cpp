// The case card with its knowledge status banner, and the empty case guide.
#include "features/cases/providers/cases_providers.h"
#include "features/chat/providers/chat_state_providers.h"
#include "features/chat/ui/cases/case_create_edit_dialog.h"
#include "features/chat/ui/cases/case_info_card.h"
#include "features/chat/ui/cases/case_row.h"
#include "features/chat/ui/cases/case_session_row.h"
#include "features/chat/ui/cases/empty_case_guide.h"
#include "features/chat/ui/cases/lumeo_knowledge_status_banner.h"
#include "support/async_wait.h"
#include "support/case_test_support.h"
#include "support/screenshot.h"
#include "support/test_main.h"
#include "ui/widgets/button.h"
#include "ui/widgets/elided_label.h"

#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

using testsupport::await;

namespace {

// The default card size for the screenshot checks; some checks pass a taller or shorter size of
// the same width.
const QSize kCard(380, 210);

// Every state gets the same workspace folder "/ws/a". A detail is passed only when a row gives
// one, and failed is the count of files left out of the index.
LumeoKnowledgeUiState uiState(bool busy, const QString &label, std::optional<QString> detail = std::nullopt,
                              qint64 failed = 0)
{
    LumeoKnowledgeUiState s;
    s.busy = busy;
    s.label = label;
    s.workspaceDir = QStringLiteral("/ws/a");
    s.detail = std::move(detail);
    s.failedFileCount = failed;
    return s;
}

// A long name, a deep folder path of non-ASCII parts and four tags give the card's layout and
// elision something to work on.
CaseInfo sampleCase()
{
    CaseInfo info = casestest::makeCase(QStringLiteral("c1"));
    info.name = QStringLiteral("甲公司 vs 乙公司·买卖合同纠纷（一审）");
    info.workspaceDir = QStringLiteral("/home/用户/案件/甲公司-买卖合同纠纷/一审材料");
    info.tags = {QStringLiteral("合同纠纷"), QStringLiteral("采购"), QStringLiteral("2026"), QStringLiteral("一审")};
    return info;
}

// Records the addresses handed to the system opener.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestCaseViews : public QObject {
    Q_OBJECT
private:
    // A fresh case store is made in init and dropped in cleanup, so each test starts from its own
    // cases.
    std::unique_ptr<casestest::ScopedCaseStore> m_cases;

private Q_SLOTS:
    void init() { m_cases = std::make_unique<casestest::ScopedCaseStore>(); }

    void cleanup()
    {
        // Drops the folder picker hook that emptyGuide installs, so no later test gets its canned
        // folder.
        CaseCreateEditDialog::setFolderPickerForTesting({});
        m_cases.reset();
    }

    void bannerStates_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("detailShown");
        QTest::addColumn<bool>("noteShown");
        // The columns are: busy, detail text, failed count and missing folder as input, then
        // whether the detail line and the failed-files note are expected.
        QTest::newRow("idle, nothing failed") << false << "" << qint64(0) << false << false << false;
        QTest::newRow("idle with a detail") << false << "/ws/a/x.md" << qint64(0) << false << true << false;
        QTest::newRow("idle with failed files") << false << "" << qint64(3) << false << false << true;
        // When busy, the detail still shows but the failed note is hidden, even with three failed
        // files.
        QTest::newRow("busy never shows the note") << true << "/ws/a/x.md" << qint64(3) << false << true << false;
        // A detail of blanks is passed on, because it is not empty, yet the banner shows no detail
        // line for it.
        QTest::newRow("a detail of blanks") << true << "   " << qint64(0) << false << false << false;
        // A missing folder replaces the failed note with advice, even with three failed files.
        QTest::newRow("folder missing: what to do, no note") << false << "" << qint64(3) << true << false << false;
    }
    void bannerStates()
    {
        QFETCH(bool, busy);
        QFETCH(QString, detail);
        QFETCH(qint64, failed);
        QFETCH(bool, missing);
        QFETCH(bool, detailShown);
        QFETCH(bool, noteShown);
        LumeoKnowledgeStatusBanner banner;
        QVERIFY2(banner.isHidden(), "no folder indexed: no banner");
        LumeoKnowledgeUiState state = uiState(busy, QStringLiteral("知识库已就绪"),
                                              detail.isEmpty() ? std::nullopt : std::optional<QString>(detail), failed);
        state.folderMissing = missing;
        banner.setState(state);
        QVERIFY(!banner.isHidden());
        QCOMPARE(banner.isDetailShown(), detailShown);
        QCOMPARE(banner.isFailedNoteShown(), noteShown);
        // The note's paragraph stays closed until the toggle is tapped, in every row.
        QVERIFY(!banner.isNoteParagraphShown());
        // The spinner and the progress bar show only when busy. The check mark hides when busy or
        // when the folder is missing. The missing-folder widget shows only in that case.
        QCOMPARE(banner.findChild<QWidget *>(QStringLiteral("knowledgeSpinner"))->isHidden(), !busy);
        QCOMPARE(banner.findChild<QWidget *>(QStringLiteral("knowledgeBar"))->isHidden(), !busy);
        QCOMPARE(banner.findChild<QWidget *>(QStringLiteral("knowledgeCheck"))->isHidden(), busy || missing);
        QCOMPARE(banner.findChild<QWidget *>(QStringLiteral("knowledgeFolderMissing"))->isHidden(), !missing);
        QCOMPARE(banner.adviceText(), missing ? QStringLiteral("请编辑案件，重新选择工作目录") : QString());
        // Clearing the state hides the banner again, the same as a banner that was never given
        // one.
        banner.setState(std::nullopt);
        QVERIFY(banner.isHidden());
    }

    // The note opens on a tap, keeps its flag while busy hides it, and shows again when idle.
    void bannerFailedNote()
    {
        LumeoKnowledgeStatusBanner banner;
        // The banner is given a width before the toggle is clicked.
        banner.resize(360, 100);
        banner.setState(uiState(false, QStringLiteral("知识库已就绪"), std::nullopt, 7));
        QTest::mouseClick(banner.noteToggle(), Qt::LeftButton);
        QVERIFY(banner.isNoteExpanded() && banner.isNoteParagraphShown());
        QCOMPARE(banner.noteParagraphText(),
                 QStringLiteral("约 7 个文件因格式暂不支持等原因未进入索引，已入库内容仍可检索。"));
        banner.setState(uiState(true, QStringLiteral("本地知识库更新中（待处理 2）"), std::nullopt, 7));
        QVERIFY(!banner.isFailedNoteShown() && !banner.isNoteParagraphShown());
        // Back to idle, the paragraph reopens without a new tap, because the flag survived the
        // busy state.
        banner.setState(uiState(false, QStringLiteral("知识库已就绪"), std::nullopt, 7));
        QVERIFY(banner.isNoteParagraphShown());
        QTest::mouseClick(banner.noteToggle(), Qt::LeftButton);
        QVERIFY(!banner.isNoteParagraphShown());
    }

    void cardPictures()
    {
        int edits = 0;
        // The edit callback only counts calls, so the button check at the end can see that it runs
        // exactly once.
        CaseInfoCard card(sampleCase(), [&edits] { ++edits; });
        QCOMPARE(card.nameText(), sampleCase().name);
        QCOMPARE(card.tagTexts(), sampleCase().tags);
        card.banner()->setState(
            uiState(true, QStringLiteral("本地知识库更新中（待处理 12）"),
                    QStringLiteral("/home/用户/案件/甲公司-买卖合同纠纷/一审材料/证据/采购合同-2026-补充协议.docx")));
        ORVANTA_VERIFY_SCREENSHOT(card, kCard, "case_info_card", "busy");
        card.banner()->setState(uiState(false, QStringLiteral("知识库已就绪"), std::nullopt, 5));
        ORVANTA_VERIFY_SCREENSHOT(card, kCard, "case_info_card", "idle_failed_note");
        // This opens the note without a mouse click. The next picture is taller so that the
        // paragraph fits.
        card.banner()->toggleNote();
        ORVANTA_VERIFY_SCREENSHOT(card, QSize(kCard.width(), 250), "case_info_card", "idle_note_open");
        // The missing-folder state is built from the case's own folder and replaces the label
        // text.
        card.banner()->setState(LumeoKnowledgeUiState::missingFolder(sampleCase().workspaceDir));
        QCOMPARE(card.banner()->labelText(), QStringLiteral("案件工作目录不存在"));
        ORVANTA_VERIFY_SCREENSHOT(card, kCard, "case_info_card", "folder_missing");

        // A case without tags has no chip row; no banner without an indexed folder.
        CaseInfo plain = sampleCase();
        plain.tags.clear();
        // The same card takes the changed case, so removing the chip row is checked on a card that
        // had one.
        card.setCaseInfo(plain);
        card.banner()->setState(std::nullopt);
        QVERIFY(card.tagRow()->isHidden());
        ORVANTA_VERIFY_SCREENSHOT(card, QSize(kCard.width(), 100), "case_info_card", "no_tags_no_index");

        // Clicking the edit button runs the callback once.
        QTest::mouseClick(card.editButton(), Qt::LeftButton);
        QCOMPARE(edits, 1);
    }

    // As narrow as the tree column beside a file preview: the badge and the
    // icon give way and the name keeps several characters; wide, all show.
    void narrowCardKeepsTheName()
    {
        CaseInfo info = sampleCase();
        info.name = QStringLiteral("张三诉李四房屋租赁合同纠纷");
        CaseInfoCard card(info, {});
        auto *name = card.findChild<ui::ElidedLabel *>(QStringLiteral("caseCardName"));
        auto *badge = card.findChild<QLabel *>(QStringLiteral("caseCardBadge"));
        // A width of 156 is the narrow case. The waits below let layout and elision settle after
        // show.
        card.resize(156, 160);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        // At least six characters of the name must remain at this width, starting with its first
        // four characters.
        QTRY_VERIFY2(name->shownText().size() >= 6, qPrintable(name->shownText()));
        QVERIFY(name->shownText().startsWith(QStringLiteral("张三诉李")));
        QVERIFY(badge->isHidden());
        // Once the card is wide again, the badge comes back and the name shows in full.
        card.resize(380, 160);
        QTRY_VERIFY(badge->isVisible());
        QCOMPARE(name->shownText(), info.name);
    }

    // A row's name follows its selection however often the row is bound and
    // restyled: the sidebar sets style sheets around rows that are already
    // shown, and a colour kept in the palette went back to an older one.
    void rowNamesKeepTheirSelectionColourWhenRestyled()
    {
        QWidget host;
        // The object name is the selector for the style sheets set in the loop.
        host.setObjectName(QStringLiteral("host"));
        auto *column = new QVBoxLayout(&host);
        auto *session = new CaseSessionRow(&host);
        auto *caseRow = new CaseRow(&host);
        column->addWidget(session);
        column->addWidget(caseRow);
        const CaseInfo info = sampleCase();
        CaseSidebarSessionRow sessionRow;
        sessionRow.session.sessionKey = QStringLiteral("s1");
        sessionRow.session.displayName = QStringLiteral("租赁合同审阅要点整理");
        // Binds both rows again with the same selection each time, as the sidebar does when it
        // rebinds shown rows.
        const auto bindBoth = [&](bool selected) {
            sessionRow.selected = selected;
            session->bind(info.id, sessionRow);
            caseRow->bind(CaseSidebarCaseRow{info, false, selected, CaseSidebarCaseRow::Sessions::hidden, {}});
        };
        bindBoth(false);
        host.resize(300, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Counts pixels whose red exceeds their blue by more than 60, as the sign of a selected
        // row's name colour.
        const auto redPixels = [](QWidget *label) {
            const QImage image = label->grab().toImage();
            int red = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    red += c.red() - c.blue() > 60;
                }
            return red;
        };
        // Going true, false, true makes the name go back to the selected colour after a plain
        // bind.
        for (const bool selected : {true, false, true}) {
            bindBoth(selected);
            // Each bind is followed by a new style sheet on the host, which restyles rows that are
            // already shown.
            host.setStyleSheet(QStringLiteral("QWidget#host { background: %1; }")
                                   .arg(selected ? QStringLiteral("white") : QStringLiteral("#FAFAFA")));
            // Lets the style change and repaint run before the labels are grabbed.
            QCoreApplication::processEvents();
            for (const char *name : {"caseSessionLabel", "caseName"}) {
                QWidget *label = host.findChild<QWidget *>(QLatin1String(name));
                QVERIFY2(label, name);
                QVERIFY2((redPixels(label) > 0) == selected, qPrintable(QStringLiteral("%1 %2 %3x%4")
                                                                            .arg(QLatin1String(name))
                                                                            .arg(selected)
                                                                            .arg(label->width())
                                                                            .arg(label->height())));
            }
        }
    }

    // Tooltips of the rows' and the card's labels keep the tooltip's own
    // colours (light text on dark), selected rows' red labels included.
    void labelTooltipsKeepTheirColours()
    {
        CaseInfo info = sampleCase();
        CaseSessionRow session;
        CaseSidebarSessionRow sessionRow;
        sessionRow.session.sessionKey = QStringLiteral("s1");
        sessionRow.session.displayName = QStringLiteral("租赁合同审阅要点整理");
        sessionRow.selected = true;
        session.bind(info.id, sessionRow);
        CaseRow caseRow;
        caseRow.bind(CaseSidebarCaseRow{info, false, true, CaseSidebarCaseRow::Sessions::hidden, {}});
        CaseInfoCard card(info, {});
        // Covers the session row's label, the case row's label and the card's name label, the
        // first two bound as selected.
        const std::vector<std::pair<QWidget *, const char *>> labels{
            {&session, "caseSessionLabel"}, {&caseRow, "caseName"}, {&card, "caseCardName"}};
        for (const auto &[host, name] : labels) {
            host->resize(300, 120);
            host->show();
            QVERIFY(QTest::qWaitForWindowExposed(host));
            auto *label = host->findChild<ui::ElidedLabel *>(QLatin1String(name));
            QVERIFY2(label && !label->toolTip().isEmpty(), name);
            QToolTip::showText(label->mapToGlobal(QPoint(4, 4)), label->toolTip(), label);
            QWidget *tip = nullptr;
            // The tooltip appears asynchronously, so this waits until a visible QTipLabel shows up
            // among the top-level widgets.
            QTRY_VERIFY([&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->inherits("QTipLabel") && w->isVisible())
                        tip = w;
                return tip != nullptr;
            }());
            const QImage image = tip->grab().toImage();
            int light = 0;
            int coloured = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Counts light pixels (lightness above 200), which stand for the tooltip's
                    // text, and red-tinted pixels measured the same way as in the restyle test.
                    light += c.lightness() > 200;
                    coloured += c.red() - c.blue() > 60;
                }
            // The tooltip must have some light text and no red at all.
            QVERIFY2(light > 10, name);
            QVERIFY2(coloured == 0, name);
            QToolTip::hideText();
            // Hides the tooltip and its host so that the next label's tooltip is found on its own.
            host->hide();
        }
    }

    void cardOpensTheFolder()
    {
        UrlRecorder recorder;
        // Routes file URLs to the recorder's "open" slot, so a click is recorded rather than
        // opening a folder.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        CaseInfoCard card(sampleCase(), {});
        card.resize(kCard);
        card.show();
        QTest::mouseClick(card.folderRow(), Qt::LeftButton);
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(sampleCase().workspaceDir)});
        CaseInfo noFolder = sampleCase();
        noFolder.workspaceDir.clear();
        card.setCaseInfo(noFolder);
        // With an empty folder, opening the workspace adds nothing, so the recorder still holds
        // only the first URL.
        card.openWorkspace();
        QCOMPARE(recorder.opened.size(), 1);
        // Removes the handler so that later tests are not routed to a recorder that is about to be
        // destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void emptyGuide()
    {
        // While the list is loading the guide speaks of a first case.
        EmptyCaseGuide guide;
        QCOMPARE(guide.messageText(),
                 QStringLiteral("案件用于绑定本地工作目录，案件下的所有对话与产出会自动归档到工作目录中。"));
        QCOMPARE(guide.buttonText(), QStringLiteral("新建第一个案件"));
        // The store made in init starts empty, so the first-case wording is expected here.
        QVERIFY(await(casesProvider().future()).isEmpty());
        ORVANTA_VERIFY_SCREENSHOT(guide, QSize(720, 520), "empty_case_guide", "no_cases");

        // Its button creates a case and enters it.
        guide.resize(720, 520);
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        // The hook answers at once with "/ws/first", so pickFolder below fills the folder without
        // a real dialog.
        CaseCreateEditDialog::setFolderPickerForTesting(
            [](QWidget *, std::function<void(QString)> done) { done(QStringLiteral("/ws/first")); });
        QTest::mouseClick(guide.button(), Qt::LeftButton);
        // The create dialog opens as a child of the guide, which is how it is found here.
        auto *dialog = guide.findChild<CaseCreateEditDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("新建案件"));
        dialog->pickFolder();
        dialog->nameField()->setText(QStringLiteral("第一个案件"));
        QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
        // The new case reaches the store asynchronously, hence the waits. It then becomes the
        // selected case on the draft chat key.
        QTRY_COMPARE(casesProvider().currentCases().size(), 1);
        QTRY_COMPARE(selectedCaseIdProvider().value().value_or(QString()), casesProvider().currentCases().first().id);
        QCOMPARE(chatSessionKeyProvider().value(), kDraftSessionKey);

        // With one case in the store, the button and the message switch to the wording for an
        // existing list.
        QTRY_COMPARE(guide.buttonText(), QStringLiteral("新建案件"));
        QCOMPARE(guide.messageText(), QStringLiteral("请从左侧案件列表中选择一个案件开始对话，或新建一个新案件。"));
        guide.hide();
        ORVANTA_VERIFY_SCREENSHOT(guide, QSize(720, 520), "empty_case_guide", "with_cases");
    }
};

ORVANTA_TEST_MAIN(TestCaseViews)
#include "test_case_views.moc"
