// TLineParser: splits a line at a separator text; TLineParserThreadSafe adds
// a lock for callers that share one splitter between threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace k3 {

class TLineParser {
public:
    explicit TLineParser(std::string splitter);
    virtual ~TLineParser() = default;

    void SetLine(const std::string& value);
    void SetSplitter(const std::string& value);
    const std::string& Line() const { return FLine; }
    const std::string& Splitter() const { return FSplitter; }

    std::vector<std::string> Items;
    bool AllowEmpty = true;

private:
    void split();
    std::string FLine;
    std::string FSplitter;
};

class TLineParserThreadSafe : public TLineParser {
public:
    using TLineParser::TLineParser;
    void Lock() { Locker.lock(); }
    void UnLock() { Locker.unlock(); }

private:
    std::mutex Locker;
};

} // namespace k3
