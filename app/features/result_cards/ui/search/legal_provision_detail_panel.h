#pragma once
// The body of a fact_search card: the pages of the provision search task
// named by the card's task id, polled every 4 seconds while the task runs,
// narrowed by the service's filter and extended as the list is scrolled. A
// provision with a law id opens the law's full text at its article.
#include "features/result_cards/ui/search/result_card_paged_search_panel.h"
#include "ui/look/theme.h"

#include <chrono>

class LegalProvisionDetailPanel : public ResultCardPagedSearchPanel<LegalProvisionPage> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{4000};

    explicit LegalProvisionDetailPanel(QString taskId, QWidget *parent = nullptr);
    ~LegalProvisionDetailPanel() override;

    // Panels made afterwards poll at this interval (tests).
    static void setPollIntervalForTesting(std::chrono::milliseconds interval);

    // Pages: the total over 10, rounded up; more while the page is below that.
    static bool mayHaveMorePages(const Poller &poller);
    // The badge colours of a validity text (text colour, fill).
    static std::pair<theme::Color, theme::Color> validityColors(const QString &validity);
    // Level, issuing body, "<date> 发布", "<date> 实施", without the blank ones, joined by "  |  ".
    // The facts under the name: level, issuing body, publish and implement dates.
    static QStringList metaParts(const LegalProvisionItem &item);
    // "<label>: <text>" (the label part only when there is one).
    static QString excerpt(const LegalProvisionItem &item);

Q_SIGNALS:
    void provisionOpened(const QString &lawId, const QString &lawName, const QString &articleLabel);

protected:
    QWidget *createItemRow(QWidget *parent) override;
    void bindItemRow(QWidget *row, int index) override;

private:
    void openProvision(const LegalProvisionItem &item);
};
