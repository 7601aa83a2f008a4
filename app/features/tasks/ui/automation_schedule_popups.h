#pragma once
// The pop-ups of the task dialog's plan fields: the frequency list and the
// hour/minute picker with "此刻" and "确定". Both answer through
// AutomationPopupPanel::chosen.
#include "features/tasks/ui/automation_popup_panel.h"

#include <QStringList>
#include <QTime>
#include <functional>

class QListWidget;
class QVariantAnimation;

// One 36-high row per frequency label, the selected one on a grey fill.
class AutomationSchedulePopup : public AutomationPopupPanel {
    Q_OBJECT
public:
    static constexpr int kWidth = 120;
    static constexpr int kRowHeight = 36;

    AutomationSchedulePopup(const QStringList &options, const QString &selected, QWidget *parent = nullptr);
    // As high as its rows plus the border.
    static int heightFor(int optionCount) { return optionCount * kRowHeight + 2; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Two lists (hours "00"-"23", minutes "00"-"59") that start scrolled to the
// given time; "此刻" moves both to the clock's time, "确定" answers "HH:mm".
class AutomationTimePopup : public AutomationPopupPanel {
    Q_OBJECT
public:
    using Clock = std::function<QTime()>;
    static constexpr int kWidth = 220;
    static constexpr int kHeight = 282;
    static constexpr int kItemHeight = 30;
    static constexpr int kListBoxHeight = 216;
    static constexpr int kScrollMs = 220;

    // `time` as "HH:mm" (read leniently, "08:00" when unreadable).
    AutomationTimePopup(const QString &time, Clock clock, QWidget *parent = nullptr);

    QString hour() const { return m_hour; }
    QString minute() const { return m_minute; }
    QListWidget *hourList() const { return m_hours; }
    QListWidget *minuteList() const { return m_minutes; }

    // "此刻": the clock's hour and minute, both lists scrolled to them.
    void takeCurrentTime();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QListWidget *makeList(int count, const QString &name);
    void select(QListWidget *list, const QString &value, bool animated);

    Clock m_clock;
    QString m_hour;
    QString m_minute;
    QListWidget *m_hours = nullptr;
    QListWidget *m_minutes = nullptr;
    bool m_scrolled = false;
};
