/*
 * Builds and fills the rows of the feedback list. rowKind reads IsFooterRole to choose a footer or
 * a record, createRow makes the matching widget, and bindRow fills it from
 * FeedbackRecordListModel. The kind is chosen once per widget, and binding sets each field again,
 * so bind must set every visible part each time rather than only the parts present.
 */
#include "features/feedback/ui/feedback_record_row_factory.h"

#include "features/feedback/controllers/my_feedback_controller.h"
#include "features/feedback/ui/feedback_record_list_model.h"
#include "ui/look/icons.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Small caption label in the record-meta colour, shared by the time, picture count and footer
// text.
QLabel *metaLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    ui::setTextRole(label, {theme::font::ui(theme::font::kSmall), theme::feedback::recordMeta});
    return label;
}

// Shows a record's text, then one meta line: time, optional picture count, and optional contact.
class RecordRow : public QWidget {
public:
    explicit RecordRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feedbackRecord"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(20, 12, 20, 12);
        column->setSpacing(6);
        m_content = new QLabel(this);
        m_content->setObjectName(QStringLiteral("feedbackRecordContent"));
        m_content->setWordWrap(true);
        m_content->setTextFormat(Qt::PlainText);
        ui::setTextRole(m_content, {theme::font::ui(theme::font::kText), theme::feedback::recordText});
        column->addWidget(m_content);
        auto *meta = new QHBoxLayout;
        meta->setSpacing(4);
        m_time = metaLabel(this);
        m_time->setObjectName(QStringLiteral("feedbackRecordTime"));
        meta->addWidget(m_time);
        meta->addSpacing(10);
        m_pictureIcon = new QLabel(this);
        m_pictureIcon->setFixedSize(theme::metrics::kIconSmall, theme::metrics::kIconSmall);
        meta->addWidget(m_pictureIcon);
        m_pictures = metaLabel(this);
        m_pictures->setObjectName(QStringLiteral("feedbackRecordPictures"));
        meta->addWidget(m_pictures);
        meta->addSpacing(10);
        // The contact is elided and takes the space left on the meta line (stretch 1), so a long
        // contact shortens instead of widening the row.
        m_contact = new ui::ElidedLabel(QString(), 1, this);
        m_contact->setObjectName(QStringLiteral("feedbackRecordContact"));
        m_contact->setFont(theme::font::ui(theme::font::kSmall));
        m_contact->setColor(theme::feedback::recordMeta);
        meta->addWidget(m_contact, 1);
        // Without a contact the room left stays at the end: time, pictures and
        // contact keep their order from the left.
        meta->addStretch(0);
        column->addLayout(meta);
    }

    // The picture and contact parts are hidden or shown on every call, so binding the row again to
    // another record leaves nothing from the last one.
    void bind(const FeedbackItem &item)
    {
        m_content->setText(item.content);
        m_time->setText(MyFeedbackController::formatTime(item.createTime));
        const bool pictures = !item.materials.isEmpty();
        m_pictureIcon->setVisible(pictures);
        m_pictures->setVisible(pictures);
        if (pictures) {
            m_pictureIcon->setPixmap(ui::iconPixmap("image_outlined"_icon, theme::feedback::recordMeta,
                                                    theme::metrics::kIconSmall, devicePixelRatioF()));
            // Counts the record's materials; three give "含 3 张图片".
            m_pictures->setText(QStringLiteral("含 %1 张图片").arg(item.materials.size()));
        }
        m_contact->setVisible(!item.contact.isEmpty());
        // Cleared when the record has no contact, so no old text stays in a hidden label.
        m_contact->setText(item.contact.isEmpty() ? QString() : QStringLiteral("联系方式：") + item.contact);
    }

protected:
    // Paints only a 1 px divider along the bottom, inset 20 px on each side to line up with the
    // content margins.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(20, height() - 1, width() - 40, 1), QColor(theme::feedback::divider));
    }

private:
    QLabel *m_content;
    QLabel *m_time;
    QLabel *m_pictureIcon;
    QLabel *m_pictures;
    ui::ElidedLabel *m_contact;
};

// A fixed 44 px centred row holding either a spinner or a status text.
class FooterRow : public QWidget {
public:
    explicit FooterRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("feedbackListFooter"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(20, 12, 20, 16);
        m_spinner = new ui::Spinner(16, this);
        m_spinner->setColor(theme::palette::primary);
        row->addStretch(1);
        row->addWidget(m_spinner);
        m_text = metaLabel(this);
        m_text->setObjectName(QStringLiteral("feedbackListFooterText"));
        row->addWidget(m_text);
        row->addStretch(1);
        setFixedHeight(44);
    }

    // Exactly one of spinner and text is visible.
    void bind(const QString &text)
    {
        // No text: a further page is loading.
        m_spinner->setVisible(text.isEmpty());
        m_text->setVisible(!text.isEmpty());
        m_text->setText(text);
    }

private:
    ui::Spinner *m_spinner;
    QLabel *m_text;
};

} // namespace

// Anything not marked as the footer is treated as a record.
int FeedbackRecordRowFactory::rowKind(const QModelIndex &index) const
{
    return index.data(FeedbackRecordListModel::IsFooterRole).toBool() ? FooterKind : RecordKind;
}

// Every kind other than FooterKind gets a record row.
QWidget *FeedbackRecordRowFactory::createRow(int kind, QWidget *parent)
{
    if (kind == FooterKind)
        return new FooterRow(parent);
    return new RecordRow(parent);
}

// Does nothing for other models. dynamic_cast picks the bind that fits the widget, so a row made
// for one kind is filled only by that kind's data.
void FeedbackRecordRowFactory::bindRow(QWidget *row, const QModelIndex &index)
{
    const auto *model = qobject_cast<const FeedbackRecordListModel *>(index.model());
    if (!model)
        return;
    if (auto *footer = dynamic_cast<FooterRow *>(row))
        footer->bind(model->footerText());
    else if (auto *record = dynamic_cast<RecordRow *>(row))
        record->bind(model->record(index.row()));
}
