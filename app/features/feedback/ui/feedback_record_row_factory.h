#pragma once
// The row widgets of the feedback list: a record (its whole text, then a grey
// line with the time, the picture count and the contact) and the footer.
#include "ui/lists/recycling_list_view.h"

class FeedbackRecordRowFactory : public ui::RowWidgetFactory {
public:
    enum Kind {
        RecordKind = 0,
        FooterKind = 1
    };

    int rowKind(const QModelIndex &index) const override;
    QWidget *createRow(int kind, QWidget *parent) override;
    void bindRow(QWidget *row, const QModelIndex &index) override;
};
