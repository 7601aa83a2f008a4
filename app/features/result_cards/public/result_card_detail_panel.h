#pragma once
// The detail of the selected result card, filling the right sidebar's content
// area: a header (the type's icon tile, the title or the type's label, the
// summary) over a divider and the body of the card's type. The body belongs
// to one card: showing another card discards it with its state (timers,
// loaded pages, chosen filters) and builds a fresh one; showing the same card
// again keeps it. The host passes the open session's workspace folder, which
// the file-based bodies read relative paths against.
#include "features/result_cards/models/result_card_data.h"

#include <QPointer>
#include <QWidget>

namespace ui {
class ElidedLabel;
class IconTile;
} // namespace ui

class ResultCardDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit ResultCardDetailPanel(const ResultCardData &card, QString workspaceDir = QString(),
                                   QWidget *parent = nullptr);

    void setCard(const ResultCardData &card);
    const ResultCardData &card() const { return m_card; }
    void setWorkspaceDir(const QString &dir);
    QWidget *body() const { return m_body; }

    // The detail's value under `key` as trimmed text when the detail is an
    // object holding a non-null value there; otherwise "".
    static QString detailString(const ResultCardData &card, const char *key);

private:
    void updateHeader();
    QWidget *buildBody();

    ResultCardData m_card;
    QString m_workspaceDir;
    ui::IconTile *m_tile = nullptr;
    ui::ElidedLabel *m_title = nullptr;
    ui::ElidedLabel *m_summary = nullptr;
    QPointer<QWidget> m_body;
};
