// TEventLineReader: cuts a byte stream of the event-log protocol into lines,
// with a bound on the length of a line. Both ends of the protocol read
// through it (the service its requests, the logger the service's answers),
// so a peer that never sends a line end cannot make either grow without
// limit. A line is handed out without its LF and without a CR before it;
// a line longer than the bound is skipped up to its LF and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korvan3/events/EventWire.h"

namespace k3::events {

class TEventLineReader {
public:
    explicit TEventLineReader(std::size_t maxLineBytes = kMaxLineBytes) : max_(maxLineBytes) {}

    // Calls onLine(std::string_view) for every complete line in the bytes
    // fed so far; the view is valid only during the call.
    template <class OnLine>
    void feed(const char* data, std::size_t size, OnLine&& onLine) {
        while (size > 0) {
            const void* lf = std::char_traits<char>::find(data, size, '\n');
            const std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : size;
            if (!skipping_) {
                if (buf_.size() + take > max_) {
                    skipping_ = true;
                    buf_.clear();
                    buf_.shrink_to_fit();
                } else {
                    buf_.append(data, take);
                }
            }
            if (!lf) return;
            if (skipping_) {
                skipping_ = false;
                ++refused_;
            } else {
                std::string_view line(buf_);
                if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
                onLine(line);
                buf_.clear();
            }
            data += take + 1;
            size -= take + 1;
        }
    }

    // Lines skipped for their length.
    std::uint64_t refused() const { return refused_; }
    // Bytes of an unfinished line are held (or being skipped).
    bool partial() const { return skipping_ || !buf_.empty(); }
    void reset() {
        buf_.clear();
        skipping_ = false;
    }

private:
    std::size_t max_;
    std::string buf_;
    bool skipping_ = false;
    std::uint64_t refused_ = 0;
};

} // namespace k3::events
