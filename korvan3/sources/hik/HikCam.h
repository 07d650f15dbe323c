// THikCam and THikSubCam: the main stream of a Hikvision DS-40xx channel and
// its served-only sub-stream. Everything they do is the board camera's
// (boardcommon/BoardCam.h), bound to the DS-40xx kit; the DS-40xx camera
// also places its preview again when a pan/tilt move ends.
#pragma once

#include <cstdint>
#include <string>

#include "korvan3/sources/boardcommon/BoardCam.h"

namespace k3 {

class THikCam : public TBoardCam {
public:
    THikCam(std::string Name, std::string Caption, std::int32_t HikIndex, TBoardServer* server = nullptr,
            ICamTreeSink* tree = nullptr);

    void StartMove() override;
    void StopMove() override;
    std::int32_t HikIndex() const { return Index; }

protected:
    THikCam(SubStreamTag, TBoardServer* server, std::string Name, std::string Caption, std::int32_t Handle,
            std::int32_t channel, ICamTreeSink* tree);
    template <typename Base> friend class TBoardSubCam;
};

class THikSubCam : public TBoardSubCam<THikCam> {
public:
    using TBoardSubCam<THikCam>::TBoardSubCam;
};

} // namespace k3
