#pragma once
// The full text of one law: its metadata and all its articles, scrolled to
// the article a provision cites, with a case-insensitive full-text search
// whose counter "i/n" and up/down arrows move through the hits and wrap.
#include "features/result_cards/models/legal_data_records.h"
#include "features/result_cards/ui/result_card_detail_dialog_shell.h"
#include "features/result_cards/ui/search/legal_content_search.h"
#include "ui/widgets/icon_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <optional>
#include <qcoro/qcorotask.h>

class LegalProvisionContentDialog : public ResultCardDetailDialogShell {
    Q_OBJECT
public:
    LegalProvisionContentDialog(const QString &lawId, const QString &lawName, const QString &articleLabel,
                                QWidget *parent = nullptr);

    static QCoro::Task<> show(QWidget *parent, QString lawId, QString lawName, QString articleLabel);

    bool isLoading() const { return m_loading; }
    bool hasError() const { return m_error; }
    const std::optional<LegalProvisionContent> &content() const { return m_content; }
    const LegalContentSearch &search() const { return m_search; }
    QLineEdit *searchField() const { return m_field; }
    QScrollArea *articleScroll() const { return m_scroll; }
    // The article block of `index` (for scrolling and tests).
    QWidget *articleBlock(int index) const;
    // The article scrolled to after loading, or -1.
    int locatedArticle() const { return m_located; }

    void load();
    void setQuery(const QString &query);
    void goNext();
    void goPrevious();

private:
    QCoro::Task<> run();
    void render();
    QWidget *buildContent(const LegalProvisionContent &content);
    void refreshHighlights();
    void scrollToArticle(int index, double fraction, int durationMs);

    QString m_lawId;
    QString m_lawName;
    QString m_articleLabel;
    std::optional<LegalProvisionContent> m_content;
    bool m_loading = false;
    bool m_error = false;
    LegalContentSearch m_search;
    int m_located = -1;
    QPointer<QLineEdit> m_field;
    QPointer<QLabel> m_counter;
    QPointer<ui::IconButton> m_up;
    QPointer<ui::IconButton> m_down;
    QPointer<QScrollArea> m_scroll;
    QList<QPointer<QWidget>> m_blocks;
};
