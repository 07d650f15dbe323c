// Helpers for tests that talk to an event-log service: logger options with
// short time-outs, and listing today's events until enough have arrived
// (the events travel on another connection than the question).
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "korvan3/events/TCPEventLogger.h"

namespace k3::testing {

inline TTCPEventLogger::Options quickLoggerOptions() {
    TTCPEventLogger::Options o;
    o.connectTimeoutMs = 500;
    o.replyTimeoutMs = 3000;
    o.retryMinMs = 20;
    o.retryMaxMs = 100;
    return o;
}

// Today's events once at least `count` are listed, or what is there after 5 s.
inline std::vector<TEvent> waitForEvents(const std::string& host, int port, std::size_t count) {
    TTCPEventLogger reader(host, port, quickLoggerOptions());
    std::vector<TEvent> list;
    for (int i = 0; i < 200; ++i) {
        list.clear();
        reader.GetEventList(list, now());
        if (list.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return list;
}

} // namespace k3::testing
