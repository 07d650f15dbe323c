// TVecCam and TVecSubCam: the main stream of a Dahua VEC channel and its
// served-only sub-stream. Everything they do is the board camera's
// (boardcommon/BoardCam.h), bound to the VEC kit.
#pragma once

#include <cstdint>
#include <string>

#include "korvan3/sources/boardcommon/BoardCam.h"

namespace k3 {

class TVecCam : public TBoardCam {
public:
    TVecCam(std::string Name, std::string Caption, std::int32_t VecIndex, TBoardServer* server = nullptr,
            ICamTreeSink* tree = nullptr);

    std::int32_t VecIndex() const { return Index; }

protected:
    TVecCam(SubStreamTag, TBoardServer* server, std::string Name, std::string Caption, std::int32_t Handle,
            std::int32_t channel, ICamTreeSink* tree);
    template <typename Base> friend class TBoardSubCam;
};

class TVecSubCam : public TBoardSubCam<TVecCam> {
public:
    using TBoardSubCam<TVecCam>::TBoardSubCam;
};

} // namespace k3
