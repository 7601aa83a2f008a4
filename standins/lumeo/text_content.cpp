/*
 * Prepares file text and query text for the index. It recognises indexable files by extension and
 * reads a file only when it is within the size limit, free of NUL bytes and valid UTF-8. It cuts
 * file text into line-based chunks that fit a byte budget. queryTerms splits a query on
 * punctuation, lowercases ASCII words, and turns runs of CJK characters into overlapping
 * two-character pairs. Splitting always respects UTF-8 code point boundaries.
 */
#include "text_content.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace lumeo {
namespace {

// Decodes one code point at text[pos]; returns its length, 0 when the bytes are not UTF-8.
std::size_t decode(const std::string &text, std::size_t pos, char32_t &cp)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    std::size_t len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (pos + len > text.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Rejects overlong forms, values above U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isCjk(char32_t cp)
{
    return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||
           (cp >= 0xAC00 && cp <= 0xD7AF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x20000 && cp <= 0x3FFFF);
}

bool isSeparator(char32_t cp)
{
    // Every ASCII character except letters, digits and underscore separates words, so foo_bar
    // stays one term and foo-bar gives two.
    if (cp < 0x80)
        return !((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_');
    // The non-ASCII ranges are punctuation and symbol blocks; fullwidth digits and letters fall
    // between them and stay inside words.
    return (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFF00 && cp <= 0xFF0F) ||
           (cp >= 0xFF1A && cp <= 0xFF20) || (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65);
}

// Cuts a line longer than the chunk size at code point boundaries.
std::vector<std::string> splitLongLine(const std::string &line, std::size_t maxBytes)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (line.size() - start > maxBytes) {
        std::size_t cut = start + maxBytes;
        // Backs the cut off continuation bytes onto a lead byte; with a 10-byte limit, a character
        // that straddles byte 10 moves entirely into the next part.
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        parts.push_back(line.substr(start, cut - start));
        start = cut;
    }
    parts.push_back(line.substr(start));
    return parts;
}

bool isBlank(const std::string &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

bool isSupportedTextFile(const std::filesystem::path &path)
{
    static const std::array<const char *, 19> extensions = {
        ".txt",  ".text", ".md",   ".markdown", ".mdown", ".rst", ".org", ".csv", ".tsv", ".log",
        ".json", ".xml",  ".html", ".htm",      ".yaml",  ".yml", ".ini", ".tex", ".adoc"};
    const std::string ext = asciiLower(path.extension().string());
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::optional<std::string> readTextFile(const std::filesystem::path &path, std::uintmax_t maxBytes)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked before reading so oversized files are never loaded. It is checked again
    // after reading in case the file grew meanwhile.
    if (ec || size > maxBytes)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || text.size() > maxBytes)
        return std::nullopt;
    // A NUL byte marks the file as binary, and invalid UTF-8 is rejected the same way.
    if (text.find('\0') != std::string::npos || !isValidUtf8(text))
        return std::nullopt;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return text;
}

std::vector<TextChunk> chunkText(const std::string &text, std::size_t chunkBytes)
{
    std::vector<TextChunk> chunks;
    TextChunk current;
    const auto flush = [&] {
        // Chunks of only whitespace are dropped, but their lines still count, so later line
        // numbers stay true to the file.
        if (!current.body.empty() && !isBlank(current.body))
            chunks.push_back(current);
        current = TextChunk{};
    };
    int lineNo = 0;
    std::size_t pos = 0;
    // The <= lets a final line without a newline be processed. An empty text becomes one empty
    // line, which yields no chunk.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lineNo;
        for (const std::string &part : splitLongLine(line, chunkBytes)) {
            // The +1 is the joining newline. With chunkBytes 10, a body of 4 bytes plus a 5-byte
            // part needs exactly 10 and fits, while a 6-byte part flushes first.
            if (!current.body.empty() && current.body.size() + part.size() + 1 > chunkBytes)
                flush();
            if (current.body.empty())
                current.startLine = lineNo;
            else
                current.body += '\n';
            current.body += part;
            current.endLine = lineNo;
        }
        if (end == text.size())
            break;
        pos = end + 1;
    }
    flush();
    return chunks;
}

std::vector<std::string> queryTerms(const std::string &query)
{
    std::vector<std::string> terms;
    const auto add = [&](std::string term) {
        if (!term.empty() && std::find(terms.begin(), terms.end(), term) == terms.end())
            terms.push_back(std::move(term));
    };
    std::string word;
    std::vector<std::string> cjkRun;
    const auto flushCjk = [&] {
        // A lone CJK character becomes its own term, while a run of n characters gives n-1
        // overlapping pairs; ABC gives AB and BC.
        if (cjkRun.size() == 1)
            add(cjkRun.front());
        for (std::size_t i = 0; i + 1 < cjkRun.size(); ++i)
            add(cjkRun[i] + cjkRun[i + 1]);
        cjkRun.clear();
    };
    std::size_t pos = 0;
    while (pos < query.size()) {
        char32_t cp = 0;
        std::size_t len = decode(query, pos, cp);
        // Bytes that are not valid UTF-8 are skipped one at a time and never end up in a term.
        if (len == 0) {
            ++pos;
            continue;
        }
        if (isSeparator(cp)) {
            add(asciiLower(word)), word.clear();
            flushCjk();
        } else if (isCjk(cp)) {
            add(asciiLower(word)), word.clear();
            cjkRun.push_back(query.substr(pos, len));
        } else {
            flushCjk();
            word += query.substr(pos, len);
        }
        pos += len;
    }
    add(asciiLower(word));
    flushCjk();
    return terms;
}

std::size_t codePointCount(const std::string &text)
{
    // Counts the bytes that are not continuation bytes, which equals the number of code points for
    // valid UTF-8.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string asciiLower(std::string text)
{
    // Only ASCII letters change, so multibyte UTF-8 sequences pass through untouched.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return text;
}

bool isValidUtf8(const std::string &text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t len = decode(text, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

} // namespace lumeo
