// The case dialog's rules: tag parsing, the enabled rule, the folder choice
// and the draft it answers with.
#include "features/chat/controllers/case_form.h"
#include "support/case_test_support.h"
#include "support/test_main.h"

// Checks CaseForm, the state behind the case dialog, with no widgets at all. It covers how
// parseCaseTags splits tag text, the title and button text for create and for edit, when canSubmit
// holds, how chooseFolder treats empty or blank picks, and the CaseDraft that draft() builds. Edit
// mode starts from a CaseInfo, so its name, folder and tags are present from the start.
// unchangedTagsKeepStoredTags shows that a tag field left as it was loaded gives back the stored
// list instead of a fresh parse.
class TestCaseForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseTags_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("hint text") << "合同纠纷, 采购, 2026" << QStringList{"合同纠纷", "采购", "2026"};
        // Both the ASCII and the full-width comma split, and blanks around each part are trimmed.
        QTest::newRow("mixed commas") << "甲，乙,丙 ， 丁" << QStringList{"甲", "乙", "丙", "丁"};
        QTest::newRow("empty parts dropped") << "a,,b, ,，c" << QStringList{"a", "b", "c"};
        QTest::newRow("only commas and blanks") << " ,，, " << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        // Repeated tags are neither removed nor sorted.
        QTest::newRow("duplicates stay, order kept") << "b,a,b" << QStringList{"b", "a", "b"};
        // Only the ends are trimmed, so a blank inside a tag stays.
        QTest::newRow("inner blanks kept") << " 劳动 争议 " << QStringList{"劳动 争议"};
    }
    void parseTags()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, tags);
        QCOMPARE(parseCaseTags(text), tags);
    }

    void createMode()
    {
        CaseForm form;
        QVERIFY(!form.isEditing());
        QCOMPARE(form.title(), QStringLiteral("新建案件"));
        QCOMPARE(form.submitText(), QStringLiteral("创建"));
        QVERIFY(form.nameText().isEmpty() && form.tagsText().isEmpty() && !form.chosenFolder());
        QVERIFY(!form.canSubmit() && !form.draft());

        form.setNameText(QStringLiteral("   "));
        form.chooseFolder(QStringLiteral("/ws/甲"));
        QVERIFY2(!form.canSubmit(), "a name of blanks keeps the button disabled");
        form.setNameText(QStringLiteral("  甲公司 vs 乙公司  "));
        QVERIFY(form.canSubmit());
        // An empty pick leaves the previously chosen folder in place.
        form.chooseFolder(QString()); // the picker was cancelled
        QCOMPARE(form.chosenFolder().value_or(QString()), QStringLiteral("/ws/甲"));
        form.setTagsText(QStringLiteral("合同, 采购"));
        const std::optional<CaseDraft> draft = form.draft();
        QVERIFY(draft);
        // The draft carries the name with its outer blanks trimmed.
        QCOMPARE(draft->name, QStringLiteral("甲公司 vs 乙公司"));
        QCOMPARE(draft->workspaceDir, QStringLiteral("/ws/甲"));
        QCOMPARE(draft->tags, (QStringList{"合同", "采购"}));

        // A folder of blanks counts as none.
        CaseForm blankFolder;
        blankFolder.setNameText(QStringLiteral("a"));
        blankFolder.chooseFolder(QStringLiteral("  "));
        // A blank folder counts as none, so a name alone cannot submit.
        QVERIFY(!blankFolder.canSubmit());
    }

    void editMode()
    {
        CaseInfo info = casestest::makeCase(QStringLiteral("c1"));
        info.tags = {QStringLiteral("甲"), QStringLiteral("乙")};
        CaseForm form(info);
        QVERIFY(form.isEditing());
        QCOMPARE(form.title(), QStringLiteral("编辑案件"));
        QCOMPARE(form.submitText(), QStringLiteral("保存"));
        QCOMPARE(form.nameText(), info.name);
        QCOMPARE(form.tagsText(), QStringLiteral("甲, 乙"));
        QCOMPARE(form.chosenFolder().value_or(QString()), info.workspaceDir);
        QVERIFY2(form.canSubmit(), "the folder is present from the start");
        QCOMPARE(form.draft()->tags, (QStringList{"甲", "乙"}));

        form.setNameText(QString());
        QVERIFY(!form.canSubmit());
    }

    // A stored tag holding a comma comes back whole when the field is left as it was.
    void unchangedTagsKeepStoredTags()
    {
        CaseInfo info = casestest::makeCase(QStringLiteral("c1"));
        info.tags = {QStringLiteral("甲,乙"), QStringLiteral("丙")};
        CaseForm form(info);
        // Joining gives "甲,乙, 丙". Parsing that text would give three tags, so the stored two-tag
        // list is kept only while the text is unchanged.
        QCOMPARE(form.tagsText(), QStringLiteral("甲,乙, 丙"));
        QCOMPARE(form.draft()->tags, info.tags);

        // Any change of the field parses it afresh.
        form.setTagsText(QStringLiteral("甲,乙, 丙, 丁"));
        QCOMPARE(form.draft()->tags, (QStringList{"甲", "乙", "丙", "丁"}));
        // Setting the text back to its loaded value brings back the stored tags rather than the
        // three parsed ones.
        form.setTagsText(QStringLiteral("甲,乙, 丙"));
        QCOMPARE(form.draft()->tags, info.tags);
    }
};

ORVANTA_TEST_MAIN(TestCaseForm)
#include "test_case_form.moc"
