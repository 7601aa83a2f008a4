#pragma once
// The body of a case_search card: the pages of the similar-case search task
// named by the card's fetch id, polled every second while the task runs,
// narrowed by the service's filter and extended as the list is scrolled. A
// case with an id opens the case detail dialog.
#include "features/chat/ui/result_card_detail/search/result_card_search_panel.h"

#include <chrono>
#include <memory>

class CaseSearchDetailPanel : public ResultCardSearchPanel {
    Q_OBJECT
public:
    using Poller = ResultCardPagedPoller<CaseSearchPage>;
    static constexpr std::chrono::milliseconds kPollInterval{1000};

    explicit CaseSearchDetailPanel(QString fetchId, QWidget *parent = nullptr);
    ~CaseSearchDetailPanel() override;

    QString fetchId() const { return m_fetchId; }
    // Panels made afterwards poll at this interval (tests).
    static void setPollIntervalForTesting(std::chrono::milliseconds interval);

    // A rebuild with another fetch id starts over.
    void setFetchId(const QString &fetchId);
    Poller &casePoller() { return *m_poller; }

    // End-of-list rule: the latest page had no end flag, and a known total is not reached yet.
    static bool mayHaveMorePages(const Poller &poller);

Q_SIGNALS:
    void caseOpened(const QString &caseId, const QString &caseName);

protected:
    int itemCount() const override;
    bool mayHaveMore() const override;
    void toggleFilter(const QString &key) override;
    void retry() override;
    void nearEnd() override;
    QWidget *createItemRow(QWidget *parent) override;
    void bindItemRow(QWidget *row, int index) override;

private:
    void openCase(const CaseSearchItem &item);

    QString m_fetchId;
    std::unique_ptr<Poller> m_poller;
};
