#pragma once
// The body of a case_search card: the pages of the similar-case search task
// named by the card's fetch id, polled every second while the task runs,
// narrowed by the service's filter and extended as the list is scrolled. A
// case with an id opens the case detail dialog.
#include "features/result_cards/ui/search/result_card_paged_search_panel.h"

#include <chrono>

class CaseSearchDetailPanel : public ResultCardPagedSearchPanel<CaseSearchPage> {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    // The task id is the card's fetch id.
    explicit CaseSearchDetailPanel(QString fetchId, QWidget *parent = nullptr);
    ~CaseSearchDetailPanel() override;

    // Panels made afterwards poll at this interval (tests).
    static void setPollIntervalForTesting(std::chrono::milliseconds interval);

    // End-of-list rule: the latest page had no end flag, and a known total is not reached yet.
    static bool mayHaveMorePages(const Poller &poller);

Q_SIGNALS:
    void caseOpened(const QString &caseId, const QString &caseName);

protected:
    QWidget *createItemRow(QWidget *parent) override;
    void bindItemRow(QWidget *row, int index) override;

private:
    void openCase(const CaseSearchItem &item);
};
