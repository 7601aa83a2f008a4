#pragma once
// One case of a similar-case search: its header, its titled sections with the
// service's AI summary, and the similar cases the service recommends. Tapping
// a similar case shows that case in the same dialog, from the top.
#include "features/result_cards/models/legal_data_records.h"
#include "features/result_cards/ui/result_card_detail_dialog_shell.h"

#include <optional>
#include <qcoro/qcorotask.h>

class CaseSearchDetailDialog : public ResultCardDetailDialogShell {
    Q_OBJECT
public:
    CaseSearchDetailDialog(const QString &caseId, const QString &caseName, QWidget *parent = nullptr);

    // Opens the dialog over `parent`'s window; completes when it closes.
    static QCoro::Task<> show(QWidget *parent, QString caseId, QString caseName);

    QString currentCaseId() const { return m_currentCaseId; }
    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    bool isSimilarLoading() const { return m_similarLoading; }
    const std::optional<CaseDetailInfo> &detail() const { return m_detail; }
    const QList<SimilarCaseItem> &similarCases() const { return m_similar; }

    void load();
    void openSimilar(const SimilarCaseItem &item);

private:
    QCoro::Task<> run(int generation);
    void render();
    QString title() const;
    QWidget *buildDetail(const CaseDetailInfo &detail);
    QWidget *buildSimilar();

    QString m_currentCaseId;
    QString m_fallbackName;
    std::optional<CaseDetailInfo> m_detail;
    QList<SimilarCaseItem> m_similar;
    bool m_loading = false;
    bool m_error = false;
    bool m_similarLoading = false;
    int m_generation = 0;
};
