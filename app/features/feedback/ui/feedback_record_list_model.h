#pragma once
// The rows of the feedback list: one per loaded record, then the footer row
// ("上拉加载更多", "已加载全部", or a spinner while a further page loads).
#include "features/feedback/models/feedback_item.h"

#include <QAbstractListModel>
#include <vector>

class FeedbackRecordListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        FooterTextRole,
        IsFooterRole
    };

    explicit FeedbackRecordListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Records are only ever appended or replaced as a whole (a reload).
    void setRecords(const std::vector<FeedbackItem> &records, const QString &footerText);

    const FeedbackItem &record(int row) const { return m_records.at(std::size_t(row)); }
    QString footerText() const { return m_footer; }

private:
    std::vector<FeedbackItem> m_records;
    QString m_footer;
};
