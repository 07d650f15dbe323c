// Field-by-field reading and writing of the IP device records.
#include "korvan3/sources/zplay/ZPlayRecords.h"

#include "common/LittleEndian.h"
#include "common/ShortString.h"

namespace k3 {

TZPlayDeviceRecord::Bytes TZPlayDeviceRecord::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    writeShortString(b.data() + zplaydevice::host, kTextLen, host);
    w.put<std::uint32_t>(zplaydevice::port, port);
    writeShortString(b.data() + zplaydevice::userName, kTextLen, userName);
    writeShortString(b.data() + zplaydevice::passWord, kTextLen, passWord);
    return b;
}

TZPlayDeviceRecord TZPlayDeviceRecord::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    const RecordReader r(bytes);
    TZPlayDeviceRecord d;
    d.host = readShortString(bytes.data() + zplaydevice::host, kTextLen);
    d.port = r.get<std::uint32_t>(zplaydevice::port);
    d.userName = readShortString(bytes.data() + zplaydevice::userName, kTextLen);
    d.passWord = readShortString(bytes.data() + zplaydevice::passWord, kTextLen);
    return d;
}

TZPlayCamRecord::Bytes TZPlayCamRecord::toBytes() const {
    Bytes b{};
    RecordWriter w(b);
    w.put<std::uint8_t>(zplaycam::Channel, Channel);
    w.put<std::uint8_t>(zplaycam::SubChannel, SubChannel);
    writeShortString(b.data() + zplaycam::uri, kUriLen, uri);
    w.put<std::uint8_t>(zplaycam::SubStreamCount, SubStreamCount);
    w.put<std::uint8_t>(zplaycam::Protocol, Protocol);
    return b;
}

TZPlayCamRecord TZPlayCamRecord::fromBytes(std::span<const std::uint8_t, kSize> bytes) {
    const RecordReader r(bytes);
    TZPlayCamRecord c;
    c.Channel = r.get<std::uint8_t>(zplaycam::Channel);
    c.SubChannel = r.get<std::uint8_t>(zplaycam::SubChannel);
    c.uri = readShortString(bytes.data() + zplaycam::uri, kUriLen);
    c.SubStreamCount = r.get<std::uint8_t>(zplaycam::SubStreamCount);
    c.Protocol = r.get<std::uint8_t>(zplaycam::Protocol);
    return c;
}

} // namespace k3
