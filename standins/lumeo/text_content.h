#pragma once
// Reading, chunking and query splitting of the plain-text documents the index holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumeo {

struct TextChunk {
    int startLine = 0;
    int endLine = 0;
    std::string body;
};

// Extensions of the plain-text and markdown-like files the index reads.
bool isSupportedTextFile(const std::filesystem::path &path);

// The file's text when it is readable, not larger than maxBytes and valid
// UTF-8 without NUL bytes (a leading byte-order mark is dropped); none otherwise.
std::optional<std::string> readTextFile(const std::filesystem::path &path, std::uintmax_t maxBytes);

// Consecutive lines grouped into chunks of about chunkBytes; blank chunks are left out.
std::vector<TextChunk> chunkText(const std::string &text, std::size_t chunkBytes = 800);

// Search terms of a query: words in ASCII lower case, and runs of CJK characters
// as overlapping pairs (those scripts have no spaces between words).
std::vector<std::string> queryTerms(const std::string &query);

std::size_t codePointCount(const std::string &text);
std::string asciiLower(std::string text);
bool isValidUtf8(const std::string &text);

} // namespace lumeo
