// The device catalogue: built-in rows and "DeviceList.dl".
#include "korvan3/sources/zplay/DeviceCatalogue.h"

#include "common/IniFile.h"
#include "platform/ProgramFolder.h"

namespace k3 {

const std::vector<TIPDevice>& builtInIPDevices() {
    static const std::vector<TIPDevice> rows = {
        {"Rezevora", "h264", "jpeg", false},
        {"Dahua", "cam/realmonitor?channel=1&subtype=0", "cam/realmonitor?channel=1&subtype=1", false},
        {"Dahua DVR", "cam/realmonitor?channel=%1C&subtype=%0S", "cam/realmonitor?channel=%1C&subtype=%0S", true},
        {"HikVision", "streaming/channels/1/preview", "streaming/channels/2/preview", false},
        {"HikVision DVR", "h264/ch%1C/main/av_stream", "h264/ch%1C/sub/av_stream", true},
    };
    return rows;
}

std::filesystem::path deviceListPath() { return platform::programFolder() / kDeviceListFile; }

void ListIPDevices(std::vector<std::string>& list) {
    for (const TIPDevice& d : builtInIPDevices()) list.push_back(d.Name);
    for (std::string& s : TIniFile(deviceListPath()).ReadSections()) list.push_back(std::move(s));
}

bool IsMultiChannelDevice(const std::string& name) {
    for (const TIPDevice& d : builtInIPDevices())
        if (d.Name == name) return d.MultiChannel;
    return TIniFile(deviceListPath()).ReadBool(name, "MultiChannel", false);
}

TIPDevice FindIPDevice(const std::string& name) {
    for (const TIPDevice& d : builtInIPDevices())
        if (d.Name == name) return d;
    const TIniFile ini(deviceListPath());
    TIPDevice d;
    d.Name = name;
    if (!ini.SectionExists(name)) {
        d.Stream = d.SubStream = kNoStream;
        return d;
    }
    d.MultiChannel = ini.ReadBool(name, "MultiChannel", false);
    d.Stream = ini.ReadString(name, "Stream", kNoStream);
    d.SubStream = ini.ReadString(name, "SubStream", kNoStream);
    return d;
}

} // namespace k3
