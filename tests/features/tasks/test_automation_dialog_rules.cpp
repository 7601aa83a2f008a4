#include "features/tasks/utils/automation_dialog_rules.h"
#include "support/test_main.h"

using namespace automation_dialog;

// The task dialog's model list, preselection, names and pop-up placement.
class TestAutomationDialogRules : public QObject {
    Q_OBJECT

    static QStringList ids(const QList<AutomationModelOption> &options)
    {
        QStringList out;
        for (const auto &o : options)
            out << o.id;
        return out;
    }

private Q_SLOTS:
    void modelList_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("absent") << "" << QStringList{};
        QTest::newRow("not json") << "[{" << QStringList{};
        QTest::newRow("not a list") << R"({"id":"a"})" << QStringList{};
        QTest::newRow("repeated and empty ids")
            << R"([{"id":"a"},{"id":" a "},{"id":""},{"name":"x"},{"id":"b"}])" << QStringList{"a", "b"};
        QTest::newRow("a number name ends the reading")
            << R"([{"id":"a","name":"A"},{"id":"b","name":5},{"id":"c"}])" << QStringList{"a"};
        QTest::newRow("non-objects skipped") << R"([1,"x",{"id":"a"}])" << QStringList{"a"};
    }
    void modelList()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, ids);
        QCOMPARE(TestAutomationDialogRules::ids(readModelOptions(stored)), ids);
    }

    void optionFieldsAreTrimmed()
    {
        const auto options = readModelOptions("[{\"id\":\" m1 \",\"name\":\" 模型 \",\"modelIconUrl\":\" http://x/a.png \"}]");
        QCOMPARE(options, (QList<AutomationModelOption>{{"m1", "模型", "http://x/a.png"}}));
    }

    void preselection_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("new task takes the stored selection") << "" << "b" << "b";
        QTest::newRow("edited task keeps its model") << "a" << "b" << "a";
        QTest::newRow("edited model no longer offered") << "gone" << "b" << "b";
        QTest::newRow("nothing usable: the first") << "gone" << "gone" << "a";
    }
    void preselection()
    {
        QFETCH(QString, current);
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        const auto options = readModelOptions(R"([{"id":"a"},{"id":"b"}])");
        QCOMPARE(chooseModel(options, current, stored), std::optional<QString>(chosen));
        QCOMPARE(chooseModel({}, current, stored), std::nullopt);
    }

    void modelIdsAndNames()
    {
        QCOMPARE(normalizeModelId(" openai-compatible/abc "), QStringLiteral("abc"));
        QCOMPARE(normalizeModelId("abc/"), QStringLiteral("abc/"));
        QCOMPARE(normalizeModelId("a/b/c"), QStringLiteral("b/c"));
        QCOMPARE(normalizeModelId(""), QString());
        const auto options = readModelOptions(R"([{"id":"a","name":"模型A","modelIconUrl":"u"},{"id":"b","name":" "}])");
        QCOMPARE(modelCompactLabel(options, std::nullopt), QStringLiteral("未选择模型"));
        QCOMPARE(modelCompactLabel(options, QStringLiteral("a")), QStringLiteral("模型A"));
        QCOMPARE(modelCompactLabel(options, QStringLiteral("b")), QStringLiteral("b"));
        QCOMPARE(modelCompactLabel(options, QStringLiteral("z")), QStringLiteral("z"));
        QCOMPARE(modelIconUrl(options, QStringLiteral("a")), QStringLiteral("u"));
        QCOMPARE(modelIconUrl(options, QStringLiteral("z")), QString());
    }

    void folderNamesAndFrequencies()
    {
        QCOMPARE(displayWorkspaceName(QStringLiteral("/home/u/Orvanta/2025-03-07-08-00-00")),
                 QStringLiteral("2025-03-07-08-00-00"));
        QCOMPARE(displayWorkspaceName(QStringLiteral("/home/u/cases/")), QStringLiteral("cases"));
        QCOMPARE(displayWorkspaceName(QString()), QString());
        QCOMPARE(displayWorkspaceName(std::nullopt), QString());
        QCOMPARE(scheduleOptions("每天"), (QStringList{"每天", "工作日", "每周"}));
        QCOMPARE(scheduleOptions("自定义"), (QStringList{"自定义", "每天", "工作日", "每周"}));
        QCOMPARE(scheduleOptions(""), (QStringList{"每天", "工作日", "每周"}));
    }

    void popupPlacement_data()
    {
        QTest::addColumn<QRect>("field");
        QTest::addColumn<bool>("aboveField");
        QTest::addColumn<bool>("leftAligned");
        QTest::addColumn<QPoint>("topLeft");
        // A 220 x 282 pop-up in an 800 x 600 window.
        QTest::newRow("below, right edges aligned") << QRect(400, 100, 120, 36) << false << false << QPoint(300, 142);
        QTest::newRow("near the bottom opens above") << QRect(400, 500, 120, 36) << false << false << QPoint(300, 212);
        QTest::newRow("near the left edge stays 12 in") << QRect(0, 100, 120, 36) << false << false << QPoint(12, 142);
        QTest::newRow("left edges aligned") << QRect(30, 100, 120, 36) << false << true << QPoint(30, 142);
        QTest::newRow("bottom on the field's top") << QRect(400, 400, 120, 36) << true << false << QPoint(300, 112);
        QTest::newRow("no room above or below") << QRect(400, 280, 120, 36) << false << false << QPoint(300, 306);
    }
    void popupPlacement()
    {
        QFETCH(QRect, field);
        QFETCH(bool, aboveField);
        QFETCH(bool, leftAligned);
        QFETCH(QPoint, topLeft);
        QCOMPARE(resolvePopupPosition(field, QSize(800, 600), QSize(220, 282), aboveField, leftAligned), topLeft);
    }

    void popupWithoutAField()
    {
        QCOMPARE(resolvePopupPosition(std::nullopt, QSize(800, 600), QSize(220, 282)), QPoint(290, 159));
        // The smallest window still leaves the pop-up inside.
        QCOMPARE(resolvePopupPosition(QRect(400, 450, 120, 36), QSize(480, 480), QSize(220, 282)), QPoint(248, 162));
    }
};

ORVANTA_TEST_MAIN(TestAutomationDialogRules)
#include "test_automation_dialog_rules.moc"
