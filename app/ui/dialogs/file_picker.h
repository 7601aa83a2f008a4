#pragma once
// The system's file dialogs as tasks: opened window-modal over `parent`
// without a nested event loop, ending with the chosen path, or nothing when
// cancelled or when `parent` goes away while the dialog is open. A dialog
// opens in the folder where the last one ended with a choice, or in the
// user's home; its filter shows a name (".md、.zip 文件", "图片"), not patterns.
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace file_picker {

// A single existing file, among files ending in ".<suffix>".
QCoro::Task<std::optional<QString>> openFile(QWidget *parent, QString title, QString suffix);

// A single existing file whose name ends in ".<suffix>" for one of the
// suffixes, in any case ("SKILL.MD" as much as "skill.md").
QCoro::Task<std::optional<QString>> openFileOfTypes(QWidget *parent, QString title, QStringList suffixes);
// Existing files of any type (several may be chosen); empty when cancelled.
QCoro::Task<QStringList> openFiles(QWidget *parent, QString title);

// Existing pictures, several at once; empty when cancelled.
QCoro::Task<QStringList> openImages(QWidget *parent, QString title);

// A file to write, proposing `proposedName`. The suffix is added to a name
// typed without it before the dialog asks whether to replace an existing
// file, so the file confirmed is the file written.
QCoro::Task<std::optional<QString>> saveFile(QWidget *parent, QString title, QString proposedName, QString suffix);

// An existing folder; `startDir`, when given, is where the dialog opens.
QCoro::Task<std::optional<QString>> directory(QWidget *parent, QString title, QString startDir = QString());

} // namespace file_picker
