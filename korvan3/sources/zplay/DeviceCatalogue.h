// The catalogue of IP device kinds: which RTSP paths a kind of device offers
// for its main and its second stream. Five kinds are built in; more come from
// "DeviceList.dl" in the station home (one INI section per kind, keys
// "MultiChannel", "Stream", "SubStream"), read on every lookup so that an
// edited file counts at once. The file is never written here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace k3 {

// The value of a stream path that the device does not offer.
inline constexpr const char* kNoStream = "NO_STREAM";
inline constexpr const char* kDeviceListFile = "DeviceList.dl";
// Prefix of every catalogue path.
inline constexpr const char* kRtspUriPrefix = "rtsp://%L:%P@%h:%p/";

struct TIPDevice {
    std::string Name;
    std::string Stream;
    std::string SubStream;
    bool MultiChannel = false;
};

// The built-in rows, in table order.
const std::vector<TIPDevice>& builtInIPDevices();
// "DeviceList.dl" in the station home.
std::filesystem::path deviceListPath();

// Appends the built-in names, then the file's section names in file order.
void ListIPDevices(std::vector<std::string>& list);
bool IsMultiChannelDevice(const std::string& name);
// The row of a kind: a built-in row wins over a section of the same name; an
// unknown kind answers MultiChannel false and both streams "NO_STREAM".
TIPDevice FindIPDevice(const std::string& name);

} // namespace k3
