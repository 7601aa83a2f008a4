#pragma once
// One folder's index in its own SQLite file: the files seen (with the size and
// modification time they were indexed at) and their text chunks in an FTS5
// table with the trigram tokenizer, which also matches inside CJK text.
#include "text_content.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace lumeo {

struct FileStamp {
    std::int64_t mtimeNs = 0;
    std::int64_t size = 0;
    bool operator==(const FileStamp &) const = default;
};

struct IndexCounts {
    std::int64_t indexedFiles = 0;
    std::int64_t failedFiles = 0;
    std::int64_t chunks = 0;
};

struct SearchHit {
    std::string path;
    int startLine = 0;
    int endLine = 0;
    std::string body;
    double score = 0;
};

class IndexStore {
public:
    IndexStore() = default;
    ~IndexStore();
    IndexStore(const IndexStore &) = delete;
    IndexStore &operator=(const IndexStore &) = delete;

    bool open(const std::filesystem::path &file, std::string &error);

    std::map<std::string, FileStamp> files();
    // Replaces what is stored for a file; a failed file is kept (without chunks)
    // so that it is retried only after it changes.
    bool putFile(const std::string &path, const FileStamp &stamp, bool ok, const std::vector<TextChunk> &chunks);
    bool removeFile(const std::string &path);
    IndexCounts counts();

    // Chunks containing any of the terms, best first, at most maxHits, only
    // those whose path starts with pathPrefix.
    std::vector<SearchHit> search(const std::vector<std::string> &terms, const std::string &pathPrefix,
                                  std::size_t maxHits);

private:
    bool exec(const char *sql);
    bool removeChunksLocked(const std::string &path);

    std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
};

} // namespace lumeo
