// close_run: the lens-obstruction / defocus alarm. A covered or blurred lens
// leaves little fine detail (white top-hat) below the picture's top rows.
#include "Frame.h"
#include "scenelib.h"

#include <opencv2/imgproc.hpp>

using namespace k3::scene;

namespace {
constexpr int kSkippedRows = 70;   // the top rows usually carry the camera's caption and clock
}

extern "C" scenelib_bool close_run(int channel, uint8_t* grey, int width, int height, int threshold) {
    if (!grey || !validSize(width, height) || height <= kSkippedRows) return 0;
    return guarded<scenelib_bool>(0, [&]() -> scenelib_bool {
        cv::Mat region = wrapFrame(grey, width, height, 1)(cv::Rect(0, kSkippedRows, width, height - kSkippedRows));
        const cv::Mat work = region.clone();   // the rows above take no part
        cv::Mat opened, detail;
        cv::morphologyEx(work, opened, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_RECT, cv::Size(21, 21), cv::Point(10, 10)));
        cv::subtract(work, opened, detail);
        cv::Scalar mean, deviation;
        cv::meanStdDev(detail, mean, deviation);
        if (!(threshold > deviation[0])) return 0;
        // The mean from the exact sum: cv::mean of a flat 128 comes out a hair below 128.
        const double colour = cv::sum(work)[0] / static_cast<double>(work.total()) < 128 ? 255 : 0;
        cv::putText(region, "ALARM!", cv::Point(10, 40), cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(colour), 2,
                    cv::LINE_AA);
        return 1;
    });
}
