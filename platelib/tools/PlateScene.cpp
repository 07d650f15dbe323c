#include "PlateScene.h"

#include <opencv2/freetype.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#ifndef K3_PLATE_FONT
#define K3_PLATE_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
#endif

namespace fs = std::filesystem;

namespace k3::plate::testset {
namespace {

// Plate geometry in units of the character height.
constexpr int kGlyphCapHeight = 40;           // pixels of a character on the drawn plate
constexpr double kTracking = 0.14;            // between characters
constexpr double kGroupGap = 0.45;            // between groups
constexpr double kSideMargin = 0.45;
constexpr double kPlateHeight = 1.5;

struct Glyph {
    cv::Mat coverage;   // 8-bit, 255 = ink
    int top = 0;        // first row relative to the baseline (negative: above)
};

// The plate font's glyphs at kGlyphCapHeight, drawn once per process.
class GlyphCache {
public:
    static GlyphCache& instance() {
        static GlyphCache cache;
        return cache;
    }
    const Glyph& glyph(char c) {
        std::lock_guard l(lock_);
        auto it = glyphs_.find(c);
        if (it != glyphs_.end()) return it->second;
        return glyphs_[c] = draw(c);
    }

private:
    GlyphCache() {
        const fs::path font = plateFontFile();
        if (font.empty()) throw std::runtime_error("plate font not installed (fonts-dejavu-extra)");
        ft_ = cv::freetype::createFreeType2();
        ft_->loadFontData(font.string(), 0);
        // The font's cap height is 0.729 em.
        emPixels_ = static_cast<int>(std::lround(kGlyphCapHeight / 0.729));
    }
    Glyph draw(char c) {
        const int side = emPixels_ * 2;
        cv::Mat canvas(side, side, CV_8UC3, cv::Scalar::all(0));
        const int baseline = emPixels_ + emPixels_ / 4;
        ft_->putText(canvas, std::string(1, c), cv::Point(emPixels_ / 4, baseline), emPixels_, cv::Scalar::all(255),
                     -1, cv::LINE_AA, true);
        cv::Mat grey;
        cv::cvtColor(canvas, grey, cv::COLOR_BGR2GRAY);
        const cv::Rect box = cv::boundingRect(grey);
        Glyph g;
        g.coverage = grey(box).clone();
        g.top = box.y - baseline;
        return g;
    }
    std::mutex lock_;   // guards glyphs_ and the FreeType instance
    cv::Ptr<cv::freetype::FreeType2> ft_;
    int emPixels_ = 0;
    std::map<char, Glyph> glyphs_;
};

// Blends value into picture where coverage says, at (x, y).
void blendInk(cv::Mat& picture, const cv::Mat& coverage, int x, int y, double value) {
    for (int r = 0; r < coverage.rows; ++r) {
        const int py = y + r;
        if (py < 0 || py >= picture.rows) continue;
        for (int c = 0; c < coverage.cols; ++c) {
            const int px = x + c;
            if (px < 0 || px >= picture.cols) continue;
            const double a = coverage.at<unsigned char>(r, c) / 255.0;
            float& p = picture.at<float>(py, px);
            p = static_cast<float>(p * (1 - a) + value * a);
        }
    }
}

std::string randomText(cv::RNG& rng, const std::string& groupedLayout) {
    const std::string letters = kPlateLetters;
    for (;;) {
        std::string text;
        for (char s : groupedLayout) {
            if (s == 'a') text.push_back(letters[static_cast<std::size_t>(rng.uniform(0, int(letters.size())))]);
            if (s == '8') text.push_back(static_cast<char>('0' + rng.uniform(0, 10)));
        }
        // The reader refuses more than three "0" or "I" by design.
        if (std::count(text.begin(), text.end(), '0') <= 3 && std::count(text.begin(), text.end(), 'I') <= 3) return text;
    }
}

std::string ungrouped(const std::string& grouped) {
    std::string s;
    for (char c : grouped)
        if (c != ' ') s.push_back(c);
    return s;
}

// The plate picture (float, 0…255) for text laid out as groupedLayout, and
// its size in character heights.
cv::Mat drawPlate(const std::string& text, const std::string& groupedLayout, double background, double ink,
                  cv::RNG& rng) {
    const double cap = kGlyphCapHeight;
    std::vector<std::pair<const Glyph*, double>> placed;   // glyph, x
    double x = kSideMargin * cap;
    std::size_t t = 0;
    for (char s : groupedLayout) {
        if (s == ' ') {
            x += kGroupGap * cap - kTracking * cap;
            continue;
        }
        const Glyph& g = GlyphCache::instance().glyph(text[t++]);
        placed.emplace_back(&g, x);
        x += g.coverage.cols + kTracking * cap;
    }
    x += kSideMargin * cap - kTracking * cap;
    const int width = static_cast<int>(std::lround(x));
    const int height = static_cast<int>(std::lround(kPlateHeight * cap));
    cv::Mat plate(height, width, CV_32F, cv::Scalar(background));
    // A slightly darker rim, as pressed plates have.
    cv::rectangle(plate, cv::Rect(0, 0, width, height), cv::Scalar(background * 0.8), 2);
    const int baseline = static_cast<int>(std::lround((kPlateHeight + 1.0) / 2.0 * cap));
    for (const auto& [g, gx] : placed) {
        const double jitter = rng.uniform(-0.02, 0.02) * cap;   // pressing is never perfect
        blendInk(plate, g->coverage, static_cast<int>(std::lround(gx)), baseline + g->top + int(jitter), ink);
    }
    return plate;
}

// A smooth random field in [-1, 1] of the given size.
cv::Mat smoothNoise(cv::RNG& rng, cv::Size size, int cells) {
    cv::Mat coarse(cells, cells, CV_32F);
    rng.fill(coarse, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::Mat fine;
    cv::resize(coarse, fine, size, 0, 0, cv::INTER_CUBIC);
    return fine;
}

// Asphalt, lane marks, a kerb and buildings with windows; float 0…255.
cv::Mat drawRoad(cv::RNG& rng) {
    const cv::Size size(kFrameWidth, kFrameHeight);
    cv::Mat road(size, CV_32F);
    const double asphalt = rng.uniform(70.0, 125.0);
    road = cv::Scalar(asphalt);
    road += smoothNoise(rng, size, 12) * 12.0;
    cv::Mat grain(size, CV_32F);
    rng.fill(grain, cv::RNG::NORMAL, 0.0, 5.0);
    road += grain;

    // Buildings along the top: blocks with rows of windows.
    const int horizon = rng.uniform(70, 130);
    for (int x = 0; x < kFrameWidth;) {
        const int w = rng.uniform(60, 180);
        const int top = rng.uniform(0, horizon / 2);
        const double shade = rng.uniform(60.0, 200.0);
        cv::rectangle(road, cv::Rect(x, top, w, horizon - top), cv::Scalar(shade), cv::FILLED);
        const double glass = shade > 130 ? shade - 70 : shade + 50;
        for (int wy = top + 8; wy + 12 < horizon; wy += 22)
            for (int wx = x + 6; wx + 12 < x + w; wx += 20)
                cv::rectangle(road, cv::Rect(wx, wy, 11, 12), cv::Scalar(glass), cv::FILLED);
        x += w + rng.uniform(0, 20);
    }
    // Kerb: a light band under the buildings.
    cv::rectangle(road, cv::Rect(0, horizon, kFrameWidth, 10), cv::Scalar(rng.uniform(150.0, 200.0)), cv::FILLED);

    // Lane marks converging towards a point above the frame.
    const cv::Point2d vanish(kFrameWidth / 2.0 + rng.uniform(-80.0, 80.0), -150.0);
    for (double bottomX : {-120.0, 350.0 + rng.uniform(-40.0, 40.0), 820.0}) {
        const double phase = rng.uniform(0.0, 1.0);
        for (int seg = 0; seg < 8; ++seg) {
            const double t0 = (seg + phase) / 8.0, t1 = t0 + 0.06;
            if (t1 > 1) continue;
            auto at = [&](double t) {
                const double y = horizon + 12 + t * (kFrameHeight - horizon - 12);
                const double f = (y - vanish.y) / (kFrameHeight - vanish.y);
                return cv::Point2d(vanish.x + (bottomX - vanish.x) * f, y);
            };
            const cv::Point2d a = at(t0), b = at(t1);
            const double halfWidth = 2 + 6 * t0;
            std::vector<cv::Point> quad = {cv::Point(int(a.x - halfWidth), int(a.y)), cv::Point(int(a.x + halfWidth), int(a.y)),
                                           cv::Point(int(b.x + halfWidth + 2), int(b.y)), cv::Point(int(b.x - halfWidth - 2), int(b.y))};
            cv::fillConvexPoly(road, quad, cv::Scalar(asphalt + rng.uniform(70.0, 110.0)), cv::LINE_AA);
        }
    }
    return road;
}

// The vehicle's front or back in its own picture (float grey and alpha),
// with the plate's corners in it. The plate is plateWidth pixels wide.
struct Vehicle {
    cv::Mat grey, alpha;
    std::array<cv::Point2f, 4> plateCorners{};
};

Vehicle drawVehicle(cv::RNG& rng, const cv::Mat* plate) {
    const double pw = plate ? plate->cols : 420.0;
    const double ph = plate ? plate->rows : 90.0;
    const int width = static_cast<int>(pw * 3.4), height = static_cast<int>(pw * 2.2);
    Vehicle v;
    v.grey = cv::Mat(height, width, CV_32F, cv::Scalar(0));
    v.alpha = cv::Mat(height, width, CV_32F, cv::Scalar(0));
    const double body = rng.uniform(0, 2) ? rng.uniform(25.0, 80.0) : rng.uniform(140.0, 215.0);

    auto fill = [&](const cv::Rect& r, double value, double alpha = 1.0) {
        cv::rectangle(v.grey, r, cv::Scalar(value), cv::FILLED, cv::LINE_AA);
        cv::rectangle(v.alpha, r, cv::Scalar(alpha), cv::FILLED, cv::LINE_AA);
    };
    const int cx = width / 2;
    const int plateTop = static_cast<int>(height * 0.62);
    // Roof and windscreen, narrower than the body.
    const int roofTop = static_cast<int>(height * 0.02);
    fill(cv::Rect(int(width * 0.14), roofTop, int(width * 0.72), int(height * 0.38)), body);
    fill(cv::Rect(int(width * 0.19), roofTop + int(height * 0.05), int(width * 0.62), int(height * 0.28)),
         rng.uniform(20.0, 70.0));
    // Body.
    const int bodyTop = static_cast<int>(height * 0.38);
    fill(cv::Rect(0, bodyTop, width, int(height * 0.52)), body);
    v.grey(cv::Rect(0, bodyTop, width, int(height * 0.52))) += smoothNoise(rng, cv::Size(width, int(height * 0.52)), 4) * 15.0;
    // Headlights, grille with slats, bumper, wheels.
    const double light = rng.uniform(170.0, 250.0);
    for (int side : {-1, 1}) {
        const cv::Point centre(cx + side * int(width * 0.36), bodyTop + int(height * 0.09));
        cv::ellipse(v.grey, centre, cv::Size(int(width * 0.09), int(height * 0.045)), 0, 0, 360, cv::Scalar(light),
                    cv::FILLED, cv::LINE_AA);
    }
    const cv::Rect grille(cx - int(pw * 0.8), bodyTop + int(height * 0.04), int(pw * 1.6), int(height * 0.12));
    fill(grille, body * 0.4);
    for (int y = grille.y + 6; y < grille.y + grille.height - 4; y += 14)
        cv::rectangle(v.grey, cv::Rect(grille.x + 6, y, grille.width - 12, 5), cv::Scalar(body * 0.4 + 60), cv::FILLED);
    fill(cv::Rect(0, plateTop + int(ph * 1.25), width, int(height * 0.08)), body * 0.6 + 20);
    for (int side : {-1, 1})
        fill(cv::Rect(cx + side * int(width * 0.36) - int(width * 0.07), int(height * 0.88), int(width * 0.14),
                      int(height * 0.12)),
             15);

    const double px = cx - pw / 2.0, py = plateTop;
    v.plateCorners = {cv::Point2f(float(px), float(py)), cv::Point2f(float(px + pw), float(py)),
                      cv::Point2f(float(px + pw), float(py + ph)), cv::Point2f(float(px), float(py + ph))};
    if (plate) {
        // A mounting frame, most often of black plastic, else a shade darker
        // than the body; then the plate.
        const double mount = rng.uniform(0.0, 1.0) < 0.7 ? rng.uniform(20.0, 70.0) : body * 0.7;
        fill(cv::Rect(int(px - 8), int(py - 8), int(pw + 16), int(ph + 16)), mount);
        plate->copyTo(v.grey(cv::Rect(int(px), int(py), plate->cols, plate->rows)));
    }
    return v;
}

// The homography from the vehicle picture to the frame for one frame of the
// passage: scale, keystone (camera above and aside), rotation, position.
cv::Mat vehicleToFrame(const Vehicle& v, double scale, double angleRad, double keystone, double squash, cv::Point2d plateCentre) {
    const cv::Point2f c = (v.plateCorners[0] + v.plateCorners[2]) * 0.5f;
    const double hw = (v.plateCorners[1].x - v.plateCorners[0].x) / 2.0;
    const double hh = (v.plateCorners[3].y - v.plateCorners[0].y) / 2.0;
    std::array<cv::Point2f, 4> src = {cv::Point2f(float(c.x - hw), float(c.y - hh)), cv::Point2f(float(c.x + hw), float(c.y - hh)),
                                      cv::Point2f(float(c.x + hw), float(c.y + hh)), cv::Point2f(float(c.x - hw), float(c.y + hh))};
    std::array<cv::Point2f, 4> dst;
    const double ca = std::cos(angleRad), sa = std::sin(angleRad);
    for (int i = 0; i < 4; ++i) {
        double x = (src[i].x - c.x) * scale;
        double y = (src[i].y - c.y) * scale * squash;
        y *= 1.0 + keystone * (x / (hw * scale));   // the nearer side looks taller
        dst[i] = cv::Point2f(float(plateCentre.x + x * ca - y * sa), float(plateCentre.y + x * sa + y * ca));
    }
    return cv::getPerspectiveTransform(src.data(), dst.data());
}

// Everything one frame needs, allocated once per passage: pictures of this
// size come and go by the dozen, and fresh pages cost more than the drawing.
struct FrameBuffers {
    cv::Mat warped;   // the vehicle's grey and alpha in the frame
    cv::Mat frame;    // float 0…255
    cv::Mat noise;
};

// frame = (road × (1 − alpha) + vehicle) × light × gain + offset; the
// vehicle's grey is already weighted by its alpha.
void composeFrame(const cv::Mat& road, const cv::Mat& light, const cv::Mat* warped, double gain, double offset,
                  cv::Mat& frame) {
    frame.create(road.size(), CV_32F);
    for (int y = 0; y < road.rows; ++y) {
        const float* r = road.ptr<float>(y);
        const float* l = light.ptr<float>(y);
        const cv::Vec2b* v = warped ? warped->ptr<cv::Vec2b>(y) : nullptr;
        float* f = frame.ptr<float>(y);
        for (int x = 0; x < road.cols; ++x) {
            float value = r[x];
            if (v) value = value * (1.0f - v[x][1] / 255.0f) + v[x][0];
            f[x] = static_cast<float>(value * l[x] * gain + offset);
        }
    }
}

} // namespace

fs::path plateFontFile() {
    const fs::path font = K3_PLATE_FONT;
    std::error_code ec;
    return fs::is_regular_file(font, ec) ? font : fs::path();
}

std::vector<std::string> plateLayouts() { return {"aa 8888 aa", "a 888 aa 88", "aaa 8888", "888 aaa 88"}; }

Passage generatePassage(std::uint32_t seed, const PassageOptions& options) {
    cv::RNG rng(0x9E3779B97F4A7C15ULL ^ seed);
    Passage p;
    p.seed = seed;
    p.plate = options.plate;

    std::string grouped = options.layout;
    if (grouped.empty()) {
        const double pick = rng.uniform(0.0, 1.0);
        const auto layouts = plateLayouts();
        grouped = pick < 0.5 ? layouts[0] : pick < 0.7 ? layouts[1] : pick < 0.85 ? layouts[2] : layouts[3];
    }
    std::string text = options.text.empty() ? randomText(rng, grouped) : options.text;
    if (ungrouped(grouped).size() != text.size()) grouped = std::string(text.size(), '8');   // free text: one group
    p.direction = options.direction != 0 ? options.direction : (rng.uniform(0, 2) ? 1 : -1);
    const int frames = options.frames > 0 ? options.frames : rng.uniform(12, 17);
    p.angleDeg = options.angleDeg ? *options.angleDeg : rng.uniform(-6.0, 6.0);
    const double midHeight = options.charHeight ? *options.charHeight : rng.uniform(17.0, 28.0);
    const bool fx = options.effects;
    const double keystone = fx ? rng.uniform(-0.08, 0.08) : 0.0;
    const double squash = fx ? rng.uniform(0.88, 1.0) : 1.0;
    const double blurSigma = fx ? rng.uniform(0.3, 1.1) : 0.0;
    const double noiseSigma = fx ? rng.uniform(2.0, 7.0) : 0.0;
    const double gain = fx ? rng.uniform(0.65, 1.15) : 1.0;
    const double offset = fx ? rng.uniform(-15.0, 20.0) : 0.0;
    const double shading = fx ? rng.uniform(0.0, 0.35) : 0.0;   // light falling off across the frame
    const double paper = rng.uniform(205.0, 250.0), ink = rng.uniform(15.0, 55.0);

    cv::Mat plate;
    if (p.plate) {
        plate = drawPlate(text, grouped, paper, ink, rng);
        p.text = text;
        p.layout = ungrouped(grouped);
        for (char& c : p.layout) c = c == 'a' ? 'a' : '8';
    }
    // Some plate-free passages have a vehicle, the others only the road.
    const bool vehicle = p.plate || rng.uniform(0, 2) == 1;
    Vehicle v = drawVehicle(rng, p.plate ? &plate : nullptr);
    // The vehicle is drawn about three times larger than it appears: smooth it
    // first so that shrinking it does not alias.
    const double antiAlias = 0.45 * kGlyphCapHeight / midHeight;
    // Grey (weighted by alpha, as drawn on 0) and alpha in one 8-bit picture:
    // the warp of every frame is far cheaper on bytes than on floats.
    cv::Mat vehiclePicture;
    cv::merge(std::vector<cv::Mat>{v.grey, v.alpha * 255.0}, vehiclePicture);
    cv::GaussianBlur(vehiclePicture, vehiclePicture, cv::Size(0, 0), antiAlias);
    vehiclePicture.convertTo(vehiclePicture, CV_8UC2);
    const cv::Mat road = drawRoad(rng);
    cv::Mat light = 1.0 - shading * (smoothNoise(rng, road.size(), 3) + 1.0) / 2.0;
    FrameBuffers buffers;

    const double startX = rng.uniform(230.0, 470.0), driftX = rng.uniform(-40.0, 40.0);
    const double nearY = rng.uniform(400.0, 440.0), farY = rng.uniform(170.0, 210.0);
    for (int i = 0; i < frames; ++i) {
        const double t = frames > 1 ? double(i) / (frames - 1) : 0.5;   // a single frame: mid-passage
        const double along = p.direction > 0 ? t : 1.0 - t;   // 0 far, 1 near
        const double charHeight = midHeight * (0.85 + 0.3 * along);
        const double scale = charHeight / kGlyphCapHeight;
        const cv::Point2d centre(startX + driftX * t, farY + (nearY - farY) * along);
        const cv::Mat h = vehicleToFrame(v, scale, p.angleDeg * CV_PI / 180.0, keystone, squash, centre);
        if (vehicle)
            cv::warpPerspective(vehiclePicture, buffers.warped, h, road.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                                cv::Scalar::all(0));
        cv::Mat& frame = buffers.frame;
        composeFrame(road, light, vehicle ? &buffers.warped : nullptr, gain, offset, frame);
        if (blurSigma > 0.35) cv::GaussianBlur(frame, frame, cv::Size(0, 0), blurSigma);
        // Motion smear along the travel, a pixel or two.
        if (fx && rng.uniform(0, 3) == 0) cv::blur(frame, frame, cv::Size(1, 3));
        if (noiseSigma > 0) {
            buffers.noise.create(frame.size(), CV_32F);
            rng.fill(buffers.noise, cv::RNG::NORMAL, 0.0, noiseSigma);
            cv::add(frame, buffers.noise, frame);
        }
        cv::Mat out;
        frame.convertTo(out, CV_8U);
        p.frames.push_back(out);
        if (p.plate) {
            std::array<cv::Point2f, 4> corners;
            std::vector<cv::Point2f> src(v.plateCorners.begin(), v.plateCorners.end()), dst;
            cv::perspectiveTransform(src, dst, h);
            std::copy(dst.begin(), dst.end(), corners.begin());
            p.corners.push_back(corners);
            p.plateBoxes.push_back(cv::boundingRect(dst) & cv::Rect(0, 0, kFrameWidth, kFrameHeight));
            p.charHeights.push_back(charHeight);
        }
    }
    return p;
}

cv::Mat emptyRoad(std::uint32_t seed) {
    cv::RNG rng(0x51ED270B27A4C3D1ULL ^ seed);
    cv::Mat out;
    drawRoad(rng).convertTo(out, CV_8U);
    return out;
}

PassageOptions standardOptions(int index, const SetOptions& set) {
    PassageOptions o;
    o.plate = !(set.plateFreeEvery > 0 && index % set.plateFreeEvery == set.plateFreeEvery - 1);
    return o;
}

std::string truthText(const Passage& p) {
    std::string s = "plate " + (p.plate ? p.text : std::string("-")) + "\n";
    s += "layout " + (p.plate ? p.layout : std::string("-")) + "\n";
    s += "direction " + std::to_string(p.plate ? p.direction : 0) + "\n";
    s += "frames " + std::to_string(p.frames.size()) + "\n";
    s += "seed " + std::to_string(p.seed) + "\n";
    return s;
}

bool writePassage(const Passage& p, const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    for (std::size_t i = 0; i < p.frames.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%02zu.png", i);
        // Light compression: the set is written far more often than it is kept.
        if (!cv::imwrite((folder / name).string(), p.frames[i], {cv::IMWRITE_PNG_COMPRESSION, 1})) return false;
    }
    std::ofstream truth(folder / "truth.txt");
    truth << truthText(p);
    return static_cast<bool>(truth);
}

} // namespace k3::plate::testset
