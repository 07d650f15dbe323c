// The library's diagnostics: one line on stderr per event, credentials of
// any URI masked; FFmpeg's own messages go through the same masking.
#pragma once

#include <string>
#include <string_view>

namespace k3::zplay {

// "rtsp://user:secret@host/x" -> "rtsp://***@host/x", anywhere in the text.
std::string maskCredentials(std::string_view text);

void log(const std::string& text);

// The user-info part of a URI ("user:secret" of rtsp://user:secret@host/):
// everything between "://" and the last '@', so that a password holding '/'
// or '@' is still covered. Empty when there is none.
std::string userInfoOf(std::string_view uri);
// The URI as it may be logged.
std::string maskedUri(std::string_view uri);

// Texts that log() never writes, whatever message they turn up in (the
// credentials of open connections). Counted: add and remove in pairs.
void addSecret(const std::string& secret);
void removeSecret(const std::string& secret);

// Routes FFmpeg's messages (errors only) through maskCredentials; once per process.
void installFfmpegLog();
// Drops FFmpeg's messages on the calling thread (a connection that keeps
// failing to reach its camera would otherwise log every attempt).
void setFfmpegLogQuiet(bool quiet);

} // namespace k3::zplay
