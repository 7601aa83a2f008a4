/*
 * Shows the active opened file: a tab bar over a stacked content area holding a note page, a blank
 * loading page, a read-only text view and an image view. Changes to the opened-files or
 * active-index provider call render, which always refreshes the tabs and starts reload only when
 * the active path changed or the placeholder is up. Reload bumps m_generation and runs load as a
 * detached coroutine. When the loader answers, a result whose generation no longer matches is
 * dropped, so only the latest request can change the page. In this file, only showState switches
 * the stacked page and records m_shown, which render's early return reads.
 */
#include "features/chat/ui/files/file_preview_panel.h"

#include "core/state/watch.h"
#include "core/util/async.h"
#include "features/chat/controllers/right_sidebar_actions.h"
#include "features/chat/providers/right_sidebar_state.h"
#include "features/chat/ui/files/file_preview_tab_bar.h"
#include "features/chat/ui/files/image_preview_view.h"
#include "ui/look/icons.h"
#include "ui/look/line_height.h"
#include "ui/look/text_field_style.h"
#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/divider.h"

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
// Document margin around the preview text, in pixels.
constexpr int kTextPadding = 12;
constexpr int kNoteIconSize = 40;
// Line-height factor applied to every block of a text preview, together with the small font size.
constexpr double kLineHeight = 1.6;
} // namespace

FilePreviewPanel::FilePreviewPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filePreviewPanel"));
    // A minimum width of 0 lets the enclosing layout shrink the panel completely.
    setMinimumWidth(0);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_tabs = new FilePreviewTabBar(this);
    column->addWidget(m_tabs);
    column->addWidget(ui::horizontalDivider(this));

    auto *content = new QWidget(this);
    // Pages are added below in the order note, blank, text, image; showState switches by widget,
    // not by index, so this order carries no meaning.
    m_stack = new QStackedLayout(content);
    column->addWidget(content, 1);

    m_notePage = new QWidget(content);
    auto *noteColumn = new QVBoxLayout(m_notePage);
    noteColumn->setSpacing(8);
    // The stretches above and below keep the icon and the note centred vertically.
    noteColumn->addStretch(1);
    m_noteIcon = new QLabel(m_notePage);
    m_noteIcon->setAlignment(Qt::AlignCenter);
    m_noteIcon->setPixmap(ui::iconPixmap("insert_drive_file_outlined"_icon, theme::palette::borderStrong, kNoteIconSize,
                                         devicePixelRatioF()));
    noteColumn->addWidget(m_noteIcon);
    m_note = new QLabel(m_notePage);
    m_note->setObjectName(QStringLiteral("filePreviewNote"));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    ui::setTextRole(m_note, {theme::font::ui(theme::font::kBody), theme::palette::greyNote});
    noteColumn->addWidget(m_note);
    noteColumn->addStretch(1);

    m_blank = new QWidget(content);

    m_text = new QTextEdit(content);
    m_text->setObjectName(QStringLiteral("filePreviewText"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    // Long unbroken runs such as paths still wrap, because the horizontal scroll bar is turned off
    // below.
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setFont(theme::font::mono(theme::font::kSmall));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->document()->setDocumentMargin(kTextPadding);
    m_text->setStyleSheet(ui::textFieldStyle({.border = std::nullopt,
                                              .focusBorder = std::nullopt,
                                              .text = theme::palette::textBody,
                                              .radius = 0,
                                              .sidePadding = 0},
                                             QStringLiteral("QTextEdit")));

    m_image = new ImagePreviewView(content);

    m_stack->addWidget(m_notePage);
    m_stack->addWidget(m_blank);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_image);

    // same is worked out before activatePreviewTab can change the active index. When the tapped
    // tab was already active, render would find the same path and return early, so reload is
    // called here to read the file again.
    connect(m_tabs, &FilePreviewTabBar::tabActivated, this, [this](int index) {
        const bool same = effectiveActivePreviewIndex(activePreviewFileIndexProvider().value(),
                                                      int(openedFilesProvider().value().size())) == index;
        activatePreviewTab(index);
        if (same)
            reload();
    });
    connect(m_tabs, &FilePreviewTabBar::tabCloseRequested, this, [](int index) { closePreviewTab(index); });

    // Either provider changing re-renders; render decides whether the file must be read again.
    watch(openedFilesProvider, this, [this] { render(); });
    watch(activePreviewFileIndexProvider, this, [this] { render(); });
}

QString FilePreviewPanel::noteText() const
{
    // Empty while another page is up, even though m_note may still hold an older text.
    return m_stack->currentWidget() == m_notePage ? m_note->text() : QString();
}

void FilePreviewPanel::render()
{
    const QList<OpenedFilePreview> &files = openedFilesProvider().value();
    // The stored index and the file count give the index to show, or nullopt; it is used below as
    // an index into files.
    const std::optional<int> active =
        effectiveActivePreviewIndex(activePreviewFileIndexProvider().value(), int(files.size()));
    m_tabs->setFiles(files, active);
    const QString path = active ? files.at(*active).path : QString();
    // Same path and a real page already up: nothing to read. Example: after A.txt is loaded, a
    // provider change that keeps A.txt active returns here. With no file open and the placeholder
    // up, path and m_path are both empty, but the placeholder check makes this fall through and
    // show the placeholder again.
    if (path == m_path && m_shown != Shown::placeholder)
        return;
    m_path = path;
    if (!active) {
        // The bumped generation makes any load still running drop its result, so a late answer
        // cannot replace the placeholder.
        ++m_generation;
        showState(Shown::placeholder);
        return;
    }
    reload();
}

void FilePreviewPanel::reload()
{
    const QList<OpenedFilePreview> &files = openedFilesProvider().value();
    const std::optional<int> active =
        effectiveActivePreviewIndex(activePreviewFileIndexProvider().value(), int(files.size()));
    if (!active)
        return;
    // The blank page stays up until the loader answers, so the previous file's content is not left
    // in view.
    showState(Shown::loading);
    // Each call takes a fresh generation. path and name are passed by value, so the coroutine
    // keeps its own copies even if the file list changes before it resumes.
    async::detach(load(++m_generation, files.at(*active).path, files.at(*active).name), QStringLiteral("[Preview]"));
}

QCoro::Task<> FilePreviewPanel::load(quint64 generation, QString path, QString name)
{
    // The coroutine may resume after the panel is gone; the QPointer is null then, and all access
    // after the await goes through self.
    QPointer<FilePreviewPanel> self(this);
    auto reading = FilePreviewLoader::load(path, name);
    FilePreview preview = co_await std::move(reading);
    // Another file became active meanwhile, or the panel went.
    if (!self || generation != self->m_generation)
        co_return;
    // Each kind maps to one Shown state; only image and text fill their view before the page is
    // switched.
    switch (preview.kind) {
    case FilePreview::Kind::Missing:
        self->showState(Shown::missing);
        break;
    case FilePreview::Kind::ImageFailed:
        self->showState(Shown::imageFailed);
        break;
    case FilePreview::Kind::Unsupported:
        self->showState(Shown::unsupported);
        break;
    case FilePreview::Kind::Image:
        self->m_image->setImage(preview.image);
        self->showState(Shown::image);
        break;
    case FilePreview::Kind::Text: {
        // The line height is set after the text, by selecting the whole document and merging one
        // block format into every block.
        self->m_text->setPlainText(preview.text);
        QTextCursor all(self->m_text->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat format;
        ui::setLineHeight(format, kLineHeight, theme::font::kSmall);
        all.mergeBlockFormat(format);
        self->showState(Shown::text);
        break;
    }
    }
    // Emitted for every kind that arrives for the current generation, missing and unsupported
    // included, but not for a dropped result.
    Q_EMIT self->previewShown();
}

void FilePreviewPanel::showState(Shown shown)
{
    m_shown = shown;
    switch (shown) {
    case Shown::placeholder:
    // The placeholder and unsupported states show the file icon with their note; missing and
    // imageFailed hide the icon.
    case Shown::unsupported:
        m_noteIcon->show();
        m_note->setText(shown == Shown::placeholder ? QStringLiteral("点击左侧文件以预览")
                                                    : QStringLiteral("暂不支持预览此文件格式"));
        m_stack->setCurrentWidget(m_notePage);
        break;
    case Shown::missing:
    case Shown::imageFailed:
        m_noteIcon->hide();
        m_note->setText(shown == Shown::missing ? QStringLiteral("文件不存在") : QStringLiteral("图片加载失败"));
        m_stack->setCurrentWidget(m_notePage);
        break;
    case Shown::loading:
        m_stack->setCurrentWidget(m_blank);
        break;
    case Shown::text:
        m_stack->setCurrentWidget(m_text);
        break;
    case Shown::image:
        m_stack->setCurrentWidget(m_image);
        break;
    }
}
