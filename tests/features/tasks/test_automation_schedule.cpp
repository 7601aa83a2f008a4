/*
 * Checks the schedule model: cron expressions read into a frequency label and an HH:mm time, the
 * reverse build, time-label parsing, the next-run estimate and the countdown text. Each reader is
 * table-driven, so every row is an edge case with its expected output. The tests pin TZ to a fixed
 * UTC+8 zone with no daylight saving, so local-time results do not depend on the machine. Only the
 * daylight-saving test switches the zone, and it switches back before it ends.
 */
#include "features/tasks/models/automation_schedule.h"
#include "features/tasks/models/automation_task.h"
#include "gavrin_sdk/gavrin_types.h"
#include "support/test_main.h"

#include <ctime>

// Schedule expressions, time labels, the next-run estimate and the countdown.
class TestAutomationSchedule : public QObject {
    Q_OBJECT

    static QDateTime at(const QString &text) { return QDateTime::fromString(text, Qt::ISODateWithMs); }

    // Only the schedule and enabled flag are set, since these are all the schedule functions read.
    static AutomationTask task(const QString &schedule)
    {
        GavrinAutomationJob job;
        job.schedule = schedule;
        job.enabled = true;
        return AutomationTask::fromAutomationJob(job);
    }

private Q_SLOTS:
    // The POSIX string CST-8 means UTC+8 with no daylight saving; tzset makes the C library pick
    // up the changed variable.
    void initTestCase()
    {
        qputenv("TZ", "CST-8");
        tzset();
    }

    // Only the first five whitespace-separated fields are used. The day-of-month field is not
    // considered, so a monthly expression reads as daily. Any weekday field other than 1-5 or *
    // reads as weekly. Anything unreadable becomes custom with the dashed time.
    void readingExpressions_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("time");
        QTest::newRow("workdays") << "0 9 * * 1-5"
                                  << "工作日"
                                  << "09:00";
        QTest::newRow("daily") << "30 18 * * *"
                               << "每天"
                               << "18:30";
        QTest::newRow("monday") << "0 9 * * 1"
                                << "每周"
                                << "09:00";
        QTest::newRow("wednesday") << "0 9 * * 3"
                                   << "每周"
                                   << "09:00";
        QTest::newRow("weekend list") << "0 9 * * 0,6"
                                      << "每周"
                                      << "09:00";
        QTest::newRow("monthly reads as daily") << "0 9 1 * *"
                                                << "每天"
                                                << "09:00";
        QTest::newRow("step") << "*/5 * * * *"
                              << "自定义"
                              << "--:--";
        QTest::newRow("two fields") << "0 9"
                                    << "自定义"
                                    << "--:--";
        QTest::newRow("empty") << ""
                               << "自定义"
                               << "--:--";
        // The hour wraps modulo 24: 25 gives 01.
        QTest::newRow("hour past midnight") << "5 25 * * *"
                                            << "每天"
                                            << "01:05";
        // The minute is not range-checked when reading, so 75 is shown as is.
        QTest::newRow("minute out of range") << "75 8 * * *"
                                             << "每天"
                                             << "08:75";
        QTest::newRow("negative hour") << "5 -1 * * *"
                                       << "每天"
                                       << "23:05";
        // Signs are accepted: +7 gives minute 07, and -25 wraps to -25 + 48 = 23.
        QTest::newRow("signed numbers") << "+7 -25 * * *"
                                        << "每天"
                                        << "23:07";
        // Extra blanks are skipped and fields after the fifth are ignored.
        QTest::newRow("extra blanks and fields") << "  5   8 * *   1-5  x y "
                                                 << "工作日"
                                                 << "08:05";
        QTest::newRow("hex is not a number") << "0x5 8 * * *"
                                             << "自定义"
                                             << "--:--";
        // A number too large to convert is unreadable, so the row turns custom rather than
        // wrapping.
        QTest::newRow("too large") << "5 99999999999999999999 * * *"
                                   << "自定义"
                                   << "--:--";
    }
    void readingExpressions()
    {
        QFETCH(QString, expression);
        QFETCH(QString, frequency);
        QFETCH(QString, time);
        QCOMPARE(parseAutomationExpression(expression), (AutomationScheduleView{frequency, time}));
    }

    // The hour may have one digit but the minute needs two. Hours run 0-23 and minutes 0-59. An
    // am/pm suffix, with or without a space, maps 12 am to 0 and adds 12 to pm hours below 12.
    // Only ASCII digits are read.
    void timeLabels_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("parsed"); // "" for nothing
        QTest::newRow("one-digit hour") << "8:05"
                                        << "08:05";
        QTest::newRow("one-digit minute") << "08:5"
                                          << "";
        QTest::newRow("24:00") << "24:00"
                               << "";
        QTest::newRow("minute 60") << "08:60"
                                   << "";
        QTest::newRow("blanks") << " 23:59 "
                                << "23:59";
        QTest::newRow("12:30 am") << "12:30 am"
                                  << "00:30";
        QTest::newRow("12:30 PM") << "12:30 PM"
                                  << "12:30";
        QTest::newRow("7:15pm") << "7:15pm"
                                << "19:15";
        QTest::newRow("08:60 PM") << "08:60 PM"
                                  << "";
        // An hour already past 12 is kept with a pm suffix rather than rejected.
        QTest::newRow("13:00 PM") << "13:00 PM"
                                  << "13:00";
        QTest::newRow("dashes") << "--:--"
                                << "";
        QTest::newRow("full-width digits") << "０８:００"
                                           << "";
    }
    void timeLabels()
    {
        QFETCH(QString, text);
        QFETCH(QString, parsed);
        const std::optional<TimeLabelParts> parts = parseTimeLabel(text);
        QCOMPARE(parts ? parts->hhmm() : QString(), parsed);
        // On failure the default falls back to 08:00.
        QCOMPARE(parseTimeLabelOrDefault(text).hhmm(), parsed.isEmpty() ? QStringLiteral("08:00") : parsed);
    }

    // Weekly always builds a Monday expression. Custom builds the same daily form as daily, using
    // the given time.
    void buildingExpressions_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expression");
        QTest::newRow("workdays") << "工作日"
                                  << "08:05"
                                  << "5 8 * * 1-5";
        QTest::newRow("weekly") << "每周"
                                << "09:00"
                                << "0 9 * * 1";
        QTest::newRow("daily") << "每天"
                               << "08:05"
                               << "5 8 * * *";
        QTest::newRow("custom") << "自定义"
                                << "08:00"
                                << "0 8 * * *";
        QTest::newRow("twelve-hour time") << "每天"
                                          << "7:15 pm"
                                          << "15 19 * * *";
    }
    void buildingExpressions()
    {
        QFETCH(QString, frequency);
        QFETCH(QString, time);
        QFETCH(QString, expression);
        QCOMPARE(buildAutomationExpression(frequency, time), expression);
        // What is written reads back as the label it came from (but custom).
        if (frequency != QStringLiteral("自定义"))
            QCOMPARE(parseAutomationExpression(expression).frequencyLabel, frequency);
    }

    // An unreadable time throws AutomationFormatError instead of giving an expression; the message
    // is compared as UTF-8 text.
    void buildingFailsForAnUnreadableTime()
    {
        try {
            buildAutomationExpression(QStringLiteral("每天"), QStringLiteral("--:--"));
            QFAIL("no error");
        } catch (const AutomationFormatError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("时间格式不正确，应为 HH:mm"));
        }
    }

    // The estimate is the next scheduled time strictly after now. All weekly expressions are
    // treated as Monday. An expression with no readable time, or with a minute out of range, gives
    // no estimate.
    void nextRun_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("next"); // "" for none
        // 2025-03-07 is a Friday, 2025-03-10 a Monday.
        QTest::newRow("daily later today") << "0 9 * * *"
                                           << "2025-03-07T08:00:00.000"
                                           << "2025-03-07T09:00:00.000";
        QTest::newRow("equal time counts as passed") << "0 9 * * *"
                                                     << "2025-03-07T09:00:00.000"
                                                     << "2025-03-08T09:00:00.000";
        // One millisecond past Friday's 09:00 skips the weekend to Monday.
        QTest::newRow("workdays after friday's time") << "0 9 * * 1-5"
                                                      << "2025-03-07T09:00:00.001"
                                                      << "2025-03-10T09:00:00.000";
        QTest::newRow("weekly on monday before the time") << "0 9 * * 1"
                                                          << "2025-03-10T08:59:00.000"
                                                          << "2025-03-10T09:00:00.000";
        QTest::newRow("weekly on monday after the time") << "0 9 * * 1"
                                                         << "2025-03-10T09:30:00.000"
                                                         << "2025-03-17T09:00:00.000";
        // Wednesday's expression still lands on Monday, as weekly is always Monday.
        QTest::newRow("wednesday expression runs monday") << "0 9 * * 3"
                                                          << "2025-03-07T10:00:00.000"
                                                          << "2025-03-10T09:00:00.000";
        QTest::newRow("unreadable") << "*/5 * * * *"
                                    << "2025-03-07T10:00:00.000"
                                    << "";
        QTest::newRow("minute 75") << "75 8 * * *"
                                   << "2025-03-07T10:00:00.000"
                                   << "";
    }
    void nextRun()
    {
        QFETCH(QString, schedule);
        QFETCH(QString, now);
        QFETCH(QString, next);
        const std::optional<QDateTime> estimate = estimateNextRunAt(task(schedule), at(now));
        QCOMPARE(estimate ? estimate->toString(Qt::ISODateWithMs) : QString(), next);
    }

    // Pausing does not remove the estimate; enabled false only sets the paused flag.
    void pausedTasksStillHaveANextRun()
    {
        GavrinAutomationJob job;
        job.schedule = QStringLiteral("0 9 * * *");
        job.enabled = false;
        const AutomationTask paused = AutomationTask::fromAutomationJob(job);
        QVERIFY(paused.paused);
        QVERIFY(estimateNextRunAt(paused, at("2025-03-07T08:00:00.000")).has_value());
    }

    void stepsAreFixedDaysAcrossDaylightSaving()
    {
        // In a zone with daylight saving a fixed 24-hour step lands an hour off.
        qputenv("TZ", "America/New_York");
        // The New York clocks go forward on 2025-03-09, between the Friday start and the Monday
        // result.
        tzset();
        const std::optional<QDateTime> next =
            estimateNextRunAt(task(QStringLiteral("0 9 * * 1")), QDateTime(QDate(2025, 3, 7), QTime(10, 0)));
        QCOMPARE(next->toString(Qt::ISODate), QStringLiteral("2025-03-10T10:00:00"));
        // Set back to the zone of initTestCase so later tests see the fixed offset again.
        qputenv("TZ", "CST-8");
        tzset();
    }

    // Anything under 60 seconds, including past times, reads as starting soon. Longer spans are
    // floored to whole minutes, hours or days, so 47 hours still reads as one day.
    void countdown_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("past") << qint64(-5) << "即将开始";
        QTest::newRow("59 s") << qint64(59) << "即将开始";
        QTest::newRow("59 min 59 s") << qint64(59 * 60 + 59) << "59分钟后开始";
        QTest::newRow("one hour") << qint64(3600) << "1小时后开始";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23小时后开始";
        QTest::newRow("24 h") << qint64(24 * 3600) << "1天后开始";
        QTest::newRow("47 h") << qint64(47 * 3600) << "1天后开始";
    }
    void countdown()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        const QDateTime now = at("2025-03-07T08:00:00.000");
        QCOMPARE(formatFutureText(now.addSecs(seconds), now), text);
        // With no time at all, the fixed no-time text is returned.
        QCOMPARE(formatFutureText(std::nullopt, now), QStringLiteral("暂无执行时间"));
    }

    // An empty name gets the unnamed title, but a blank name is kept as it is. The labels come
    // from parsing the schedule, and paused mirrors the disabled flag.
    void tasksFromJobs()
    {
        GavrinAutomationJob job;
        job.id = QStringLiteral("j1");
        job.schedule = QStringLiteral("5 8 * * 1-5");
        job.enabled = true;
        const AutomationTask unnamed = AutomationTask::fromAutomationJob(job);
        QCOMPARE(unnamed.title, QStringLiteral("未命名任务"));
        QCOMPARE(unnamed.frequencyLabel, QStringLiteral("工作日"));
        QCOMPARE(unnamed.timeLabel, QStringLiteral("08:05"));
        QVERIFY(!unnamed.paused);
        job.name = QStringLiteral("  ");
        QCOMPARE(AutomationTask::fromAutomationJob(job).title, QStringLiteral("  "));
    }
};

ORVANTA_TEST_MAIN(TestAutomationSchedule)
#include "test_automation_schedule.moc"
