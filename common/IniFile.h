// A small INI file class that reads and writes through on every call, as the
// private-profile functions do: no state is cached between calls, and every
// write replaces the file atomically.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace k3 {

// The whole file parsed once, for callers that look at many keys: one read
// of the file instead of one per key. A snapshot does not see later writes.
class TIniSnapshot {
public:
    TIniSnapshot();
    ~TIniSnapshot();
    TIniSnapshot(TIniSnapshot&&) noexcept;
    TIniSnapshot& operator=(TIniSnapshot&&) noexcept;

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const;   // keys
    // Keys and their values, in file order (the first of keys that repeat).
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(const std::string& section) const;
    bool SectionExists(const std::string& section) const;

private:
    friend class TIniFile;
    struct Doc;
    std::unique_ptr<Doc> doc_;
};

class TIniFile {
public:
    explicit TIniFile(std::filesystem::path file);

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    bool WriteString(const std::string& section, const std::string& key, const std::string& value);
    bool WriteInteger(const std::string& section, const std::string& key, int value);
    bool WriteBool(const std::string& section, const std::string& key, bool value);
    // Several keys of one section in one replacement of the file, so a reader
    // never sees some of them without the others.
    bool WriteStrings(const std::string& section, const std::vector<std::pair<std::string, std::string>>& values);

    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSection(const std::string& section) const;   // keys
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    bool EraseSection(const std::string& section);
    bool DeleteKey(const std::string& section, const std::string& key);

    // One read and parse of the whole file.
    TIniSnapshot Snapshot() const;

    const std::filesystem::path& FileName() const { return file_; }

private:
    std::filesystem::path file_;
};

} // namespace k3
