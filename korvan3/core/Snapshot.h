// Snapshots of a camera: the folder and file name of a picture taken now, the
// conversion of a decoded planar YUV picture to 24-bit RGB, and the JPEG file.
// Drivers that implement screenShot use these; they decline while the camera
// is in error or locked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace k3 {

class TCam;

namespace snapshot {

// Planar YUV to RGB (3 bytes per pixel, R G B). The chroma planes are halved
// horizontally (4:2:2) when size is twice width x height, else halved in both
// directions (4:2:0). False when the buffer is too small for the picture.
bool yuvToRgb(const std::uint8_t* buf, std::size_t size, int width, int height,
              std::vector<std::uint8_t>& rgb);

// "HH.NN.SS.ZZ DD.MM.YYYY" of the local time, milliseconds with at least two
// digits, followed by the extension (".jpg"; the DVR drivers use ".bmp").
std::string fileName(TDateTime t, const char* extension = ".jpg");

// captureFolder/ServerName/Name/ - each name reduced to one safe path
// component, so that a name can never lead the file outside the folder.
std::filesystem::path folder(const std::string& captureFolder, const std::string& serverName,
                             const std::string& camName);
std::string safeComponent(const std::string& name);

// Writes rgb (width x height x 3) as a JPEG file. False on any failure.
bool writeJpeg(const std::filesystem::path& file, const std::vector<std::uint8_t>& rgb, int width,
               int height, int quality = 90);

// The whole contract for a driver holding a decoded YUV picture: declines for
// a camera in csError or locked (or without a tree to name the folder),
// creates the folders, names the file after t. Answers the file written, or
// an empty path.
std::filesystem::path saveYuv(TCam& cam, const std::uint8_t* buf, std::size_t size, int width,
                              int height, TDateTime t);

} // namespace snapshot
} // namespace k3
