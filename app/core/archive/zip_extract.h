#pragma once
// Unpacking a ZipReader's entries into a folder, and the name checks every
// caller shares. Each caller decides where an entry goes (its own naming rule
// gives a relative path); extraction then makes sure nothing lands outside the
// folder: paths are compared by whole segments, the folder starts empty, no
// link is ever created or followed, and every entry that is not a folder —
// a link entry included — becomes a regular file holding the entry's bytes.
#include "core/archive/zip_reader.h"

#include <QList>
#include <QString>
#include <optional>

namespace ziparchive {

// Whether the name holds NUL or another control character (U+0000-U+001F, U+007F-U+009F).
bool hasControlCharacters(const QString &name);

// Whether `path` is `root` itself or lies below it, compared by whole path
// segments after both are cleaned ("/a/bc" is not inside "/a/b"). No file
// system access.
bool isInside(const QString &root, const QString &path);

// A relative path whose segments are all plain names (no "", "." or "..",
// no leading "/"), as the joinable form of an entry path; none otherwise.
std::optional<QString> joinableRelativePath(const QString &path);

struct Placement {
    Entry entry;
    QString relativePath; // where under the folder; "/"-separated
};

// Creates `root` (it must not exist, or be an empty folder that is no link)
// and writes the placements in order: folders are created, everything else is
// streamed in as a regular file. A placement that would land outside `root`
// fails with OutsideRoot. Throws Failure; what was written stays for the
// caller to remove.
void extractInto(ZipReader &reader, const QList<Placement> &placements, const QString &root);

} // namespace ziparchive
