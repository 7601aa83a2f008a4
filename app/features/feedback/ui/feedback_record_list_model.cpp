/*
 * Lists FeedbackItem records followed by one footer row. setRecords turns a longer list that
 * starts with the current records into row inserts, and any other change into a full reset, so
 * views keep their rows while pages load.
 */
#include "features/feedback/ui/feedback_record_list_model.h"

#include "ui/lists/keyed_list_model.h"

FeedbackRecordListModel::FeedbackRecordListModel(QObject *parent) : QAbstractListModel(parent) {}

int FeedbackRecordListModel::rowCount(const QModelIndex &parent) const
{
    // The footer row is always present, so an empty list still has one row.
    return parent.isValid() ? 0 : int(m_records.size()) + 1;
}

QVariant FeedbackRecordListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    // The footer sits just past the last record: with 3 records it is row 3.
    const bool footer = index.row() == int(m_records.size());
    switch (role) {
    case ui::kRowKeyRole:
        // Records have no id: their position is their key (pages only append).
        return footer ? QStringLiteral("footer") : QStringLiteral("record-%1").arg(index.row());
    case IsFooterRole:
        return footer;
    case FooterTextRole:
        return footer ? QVariant(m_footer) : QVariant();
    case Qt::DisplayRole:
        return footer ? m_footer : m_records.at(std::size_t(index.row())).content;
    default:
        return QVariant();
    }
}

void FeedbackRecordListModel::setRecords(const std::vector<FeedbackItem> &records, const QString &footerText)
{
    const int before = int(m_records.size());
    const int after = int(records.size());
    // Appended means the new list starts with all current records. For example, 10 then 20
    // matching rows inserts rows 10–19, while a shorter or differing list resets the model.
    const bool appended = after >= before && std::equal(m_records.begin(), m_records.end(), records.begin());
    if (!appended) {
        beginResetModel();
        m_records = records;
        m_footer = footerText;
        endResetModel();
        return;
    }
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        m_records.insert(m_records.end(), records.begin() + before, records.end());
        endInsertRows();
    }
    if (footerText != m_footer) {
        m_footer = footerText;
        // After any insert, row `after` is the footer, so only its row is marked changed.
        const QModelIndex footer = index(after);
        Q_EMIT dataChanged(footer, footer);
    }
}
