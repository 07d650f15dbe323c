// SPS reader: an exp-Golomb bit reader over the RBSP that never reads past
// the unit; any overrun or out-of-range value rejects the SPS.
#include "H264Sps.h"

#include <vector>

namespace k3::play {

namespace {

// Drops each 0x03 that follows two or more zero bytes and restarts the zero count, e.g. 00 00 03
// 01 becomes 00 00 01.
std::vector<std::uint8_t> toRbsp(std::span<const std::uint8_t> nal) {
    std::vector<std::uint8_t> out;
    out.reserve(nal.size());
    int zeros = 0;
    for (std::uint8_t b : nal) {
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        out.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> d) : d_(d) {}
    bool ok() const { return ok_; }
    // Reads most significant bit first; after an overrun every bit reads as 0 and ok stays false.
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    // Exp-Golomb: counts leading zeros, then reads that many bits; e.g. 00111 has two zeros and
    // the bits 11, giving (4 - 1) + 3 = 6. More than 31 zeros, or running off the end (bit returns
    // 0 with ok false), fails the reader.
    std::uint32_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (!ok_ || ++zeros > 31) {
                ok_ = false;
                return 0;
            }
        }
        if (zeros == 0) return 0;
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + bits(zeros));
    }
    std::int32_t se() {
        const std::uint32_t k = ue();
        // Odd codes map to positive values and even codes to negative ones, e.g. 1 to 1, 2 to -1,
        // 3 to 2; the 64-bit sum keeps k + 1 from overflowing.
        const std::int64_t mag = (static_cast<std::int64_t>(k) + 1) / 2;
        return static_cast<std::int32_t>((k & 1) ? mag : -mag);
    }
    // Fails the reader when v exceeds `max`, so later fields are not trusted.
    std::uint32_t ueMax(std::uint32_t max) {
        const std::uint32_t v = ue();
        if (v > max) ok_ = false;
        // Returns 0 once the reader has failed, so callers that use the value get a defined
        // number.
        return ok_ ? v : 0;
    }

private:
    std::uint32_t bit() {
        if (pos_ >= d_.size() * 8) {
            ok_ = false;
            return 0;
        }
        // Byte pos_ / 8, bit 7 - pos_ % 8, counting from the top.
        const std::uint32_t b = (d_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }
    std::span<const std::uint8_t> d_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Only these profile_idc values are accepted; any other first payload byte rejects the unit as no
// SPS at all.
bool isKnownProfile(int p) {
    switch (p) {
    case 66: case 77: case 88: case 100: case 110: case 122: case 244: case 44:
    case 83: case 86: case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

// These three profiles carry no chroma or bit-depth fields, so chromaFormat keeps its default of
// 1.
bool hasChromaFields(int p) { return p != 66 && p != 77 && p != 88; }

void skipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    // Each entry adds a signed delta to the last value modulo 256; once next becomes 0 no more
    // deltas are read for the rest of the list.
    for (int j = 0; j < size && r.ok(); ++j) {
        if (next != 0) next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

} // namespace

std::optional<SpsInfo> parseSps(std::span<const std::uint8_t> nal) {
    // Needs at least 4 bytes, a clear forbidden bit and NAL type 7; the header byte is left out of
    // the RBSP.
    if (nal.size() < 4 || (nal[0] & 0x80) != 0 || (nal[0] & 0x1F) != 7) return std::nullopt;
    const std::vector<std::uint8_t> rbsp = toRbsp(nal.subspan(1));
    BitReader r(rbsp);
    SpsInfo info;
    info.profileIdc = static_cast<int>(r.bits(8));
    if (!isKnownProfile(info.profileIdc)) return std::nullopt;
    r.bits(8);   // constraint flags
    r.bits(8);   // level_idc
    // Range limits on fields fail a damaged unit early instead of letting it steer later reads.
    r.ueMax(31);   // seq_parameter_set_id
    std::uint32_t chromaFormat = 1;
    if (hasChromaFields(info.profileIdc)) {
        chromaFormat = r.ueMax(3);
        if (chromaFormat == 3) r.bits(1);   // separate_colour_plane_flag
        r.ueMax(6);                          // bit_depth_luma_minus8
        r.ueMax(6);                          // bit_depth_chroma_minus8
        r.bits(1);                           // qpprime_y_zero_transform_bypass_flag
        if (r.bits(1)) {                     // seq_scaling_matrix_present_flag
            // 4:4:4 has 12 lists, else 8; the first six are 4x4 lists with 16 entries, the rest
            // 8x8 lists with 64.
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists && r.ok(); ++i)
                if (r.bits(1)) skipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    r.ueMax(12);   // log2_max_frame_num_minus4
    const std::uint32_t pocType = r.ueMax(2);
    if (pocType == 0) {
        r.ueMax(12);   // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        r.bits(1);   // delta_pic_order_always_zero_flag
        r.se();      // offset_for_non_ref_pic
        r.se();      // offset_for_top_to_bottom_field
        const std::uint32_t cycle = r.ueMax(255);
        // ueMax(255) bounds the cycle, so this loop reads at most 255 values.
        for (std::uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
    }
    r.ueMax(32);   // max_num_ref_frames
    r.bits(1);     // gaps_in_frame_num_value_allowed_flag
    // Up to 1024 macroblocks each way, i.e. at most 16384 pixels before cropping.
    const std::uint32_t widthMbs = r.ueMax(1023) + 1;
    const std::uint32_t heightMapUnits = r.ueMax(1023) + 1;
    info.frameMbsOnly = r.bits(1) != 0;
    if (!info.frameMbsOnly) r.bits(1);   // mb_adaptive_frame_field_flag
    r.bits(1);                           // direct_8x8_inference_flag
    std::uint32_t crop[4] = {0, 0, 0, 0};
    if (r.bits(1))
        for (std::uint32_t& c : crop) c = r.ueMax(8192);
    // Every field up to cropping must have parsed; the VUI after it may be cut short.
    if (!r.ok()) return std::nullopt;

    // Without frame_mbs_only each map unit covers two macroblock rows.
    const int frameHeightMbs = static_cast<int>(heightMapUnits) * (info.frameMbsOnly ? 1 : 2);
    const int cropUnitX = chromaFormat == 1 || chromaFormat == 2 ? 2 : 1;
    const int cropUnitY = (chromaFormat == 1 ? 2 : 1) * (info.frameMbsOnly ? 1 : 2);
    info.width = static_cast<int>(widthMbs) * 16 - cropUnitX * static_cast<int>(crop[0] + crop[1]);
    // E.g. 120 x 68 macroblocks, 4:2:0, frame coded, bottom crop 4: width 120 * 16 = 1920, height
    // 68 * 16 - 2 * 4 = 1080.
    info.height = frameHeightMbs * 16 - cropUnitY * static_cast<int>(crop[2] + crop[3]);
    // Cropping that eats the whole picture rejects the SPS.
    if (info.width <= 0 || info.height <= 0) return std::nullopt;

    if (r.bits(1)) {          // vui_parameters_present_flag
        if (r.bits(1)) {      // aspect_ratio_info_present_flag
            // The extended aspect ratio carries a 16-bit width and a 16-bit height.
            if (r.bits(8) == 255) r.bits(32);   // Extended_SAR
        }
        if (r.bits(1)) r.bits(1);   // overscan_info_present_flag, overscan_appropriate_flag
        if (r.bits(1)) {            // video_signal_type_present_flag
            r.bits(4);              // video_format, video_full_range_flag
            if (r.bits(1)) r.bits(24);   // colour description
        }
        if (r.bits(1)) {   // chroma_loc_info_present_flag
            r.ueMax(5);
            r.ueMax(5);
        }
        if (r.bits(1)) {   // timing_info_present_flag
            const std::uint32_t unitsInTick = r.bits(32);
            const std::uint32_t timeScale = r.bits(32);
            // A frame lasts two ticks (one per field).
            if (r.ok() && unitsInTick != 0 && timeScale != 0) {
                // E.g. time_scale 50 and num_units_in_tick 1 give 25 fps; values outside 0.1 to
                // 1000 leave frameRate at 0.
                const double fps = static_cast<double>(timeScale) / (2.0 * unitsInTick);
                if (fps >= 0.1 && fps <= 1000.0) info.frameRate = fps;
            }
        }
    }
    return info;   // a VUI cut short leaves the frame rate unknown, the SPS still usable
}

} // namespace k3::play
