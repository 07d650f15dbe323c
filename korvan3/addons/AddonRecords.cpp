// Reading and writing the byte records of the add-on interface.
#include "korvan3/addons/AddonRecords.h"

#include <QString>

#include <algorithm>
#include <cstring>

#include "common/CodePage.h"
#include "common/ShortString.h"

namespace k3::addons {

// Byte 0 is the device type and byte 1 the panel flag. The name starts at 2 and the description at
// 23, leaving room for a length byte plus 20 name characters; the description's length byte and
// 100 characters end at byte 123.
TAddonInfo parseInfoRecord(std::span<const std::uint8_t, kInfoSize> record) {
    TAddonInfo info;
    info.DeviceType = record[0];
    info.ShowPanel = record[1] != 0;
    info.Name = readShortString(record.data() + 2, kInfoNameLen);
    info.Description = readShortString(record.data() + 23, kInfoDescriptionLen);
    return info;
}

void writeInfoRecord(std::span<std::uint8_t, kInfoSize> record, const TAddonInfo& info) {
    record[0] = info.DeviceType;
    record[1] = info.ShowPanel ? 1 : 0;
    writeShortString(record.data() + 2, kInfoNameLen, info.Name);
    writeShortString(record.data() + 23, kInfoDescriptionLen, info.Description);
}

// The server field takes a length byte plus 50 characters, so the camera name starts at byte 51
// and ends at byte 61.
void writeTreeRecord(std::uint8_t* dst, const std::string& serverName, const std::string& camName) {
    writeShortString(dst, kTreeServerLen, serverName);
    writeShortString(dst + kTreeServerLen + 1, kTreeCamLen, camName);
}

bool storeCamInfoText(std::uint8_t* out, std::int32_t size, const std::string& utf8) {
    if (!out || size <= 0) return false;
    std::memset(out, 0, static_cast<std::size_t>(size));
    const std::string ansi = toAnsi(utf8);
    // Example: "Cam 1" needs 6 bytes (length 5, then the characters), so Size 5 returns false and
    // leaves the buffer all zeros. Empty text, or text longer than 255 bytes, also returns false.
    if (ansi.empty() || ansi.size() > 255 || static_cast<std::int64_t>(ansi.size()) + 1 > size) return false;
    out[0] = static_cast<std::uint8_t>(ansi.size());
    std::memcpy(out + 1, ansi.data(), ansi.size());
    return true;
}

QImage blankAddonIcon() {
    QImage img(kIconSize, kIconSize, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

QImage copyIcon(const TIconRecord* r) {
    // The stride must cover Width*4 bytes and is capped at 16 times the widest allowed row.
    // Anything else, including null pixels, gives the blank icon.
    if (!r || !r->Pixels || r->Width < 1 || r->Height < 1 || r->Width > kMaxIconSide || r->Height > kMaxIconSide ||
        r->Stride < r->Width * 4 || r->Stride > kMaxIconSide * 4 * 16)
        return blankAddonIcon();
    // B, G, R, A bytes are QImage's ARGB32 in memory on a little-endian machine.
    QImage img(r->Width, r->Height, QImage::Format_ARGB32);
    // Rows are copied one by one, so any padding beyond Width*4 in each stride is skipped.
    for (int y = 0; y < r->Height; ++y)
        std::memcpy(img.scanLine(y), r->Pixels + static_cast<std::size_t>(y) * r->Stride,
                    static_cast<std::size_t>(r->Width) * 4);
    if (img.width() != kIconSize || img.height() != kIconSize)
        img = img.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}

std::optional<std::string> readUtf16Name(const char16_t* text, std::size_t maxChars) {
    if (!text) return std::nullopt;
    std::size_t n = 0;
    while (n < maxChars && text[n] != u'\0') ++n;
    // A NUL found exactly at maxChars still fails. With maxChars 4, "abcd" is rejected, so at most
    // maxChars-1 characters are accepted.
    if (n == maxChars) return std::nullopt;
    return QString::fromUtf16(text, static_cast<qsizetype>(n)).toStdString();
}

} // namespace k3::addons
