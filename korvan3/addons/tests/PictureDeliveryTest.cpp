// Pictures to add-on receivers through the camera face: the first receiver
// switches the camera's delivery on and the last removal switches it off;
// receivers in order; a receiver that removes itself or adds another while it
// runs; a removal on another thread waits for a running receiver and no
// receiver is ever called after its removal returned; a pointer that is no
// face and a closed face.
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "AddonTestEnv.h"
#include "korvan3/addons/HostServices.h"
#include "korvan3/addons/SimpleCamFace.h"
#include "korvan3/core/SimpleCam.h"
#include "korvan3/core/testing/PictureCam.h"
#include "korvan3/core/testing/TestCamServer.h"

namespace k3::addontest {
namespace {

using namespace std::chrono_literals;

struct Probe {
    explicit Probe(int id_ = 0, std::vector<int>* order_ = nullptr) : id(id_), order(order_) {}
    int id = 0;
    std::vector<int>* order = nullptr;
    std::atomic<int> calls{0};
    K3SimpleCam* face = nullptr;
    std::function<void(Probe&)> during;   // runs inside the call
};

void probe(void* context, int32_t, const uint8_t*, int32_t, int32_t, int32_t, const void*, int32_t) {
    auto* p = static_cast<Probe*>(context);
    ++p->calls;
    if (p->order) p->order->push_back(p->id);
    if (p->during) p->during(*p);
}

class PictureDeliveryTest : public AddonTestEnv {
protected:
    void deliver(TCam& cam) {
        std::uint8_t picture[6 * 4 * 3 / 2] = {};
        cam.DispatchData(0, picture, sizeof picture, 6, 4, nullptr, 0);
    }
};

TEST_F(PictureDeliveryTest, FirstReceiverSwitchesDeliveryOnLastRemovalOff) {
    k3::testing::TTestCam cam("Cam", "");
    K3SimpleCam* face = addons::TSimpleCamFace::of(cam)->c();
    EXPECT_EQ(face->Size, sizeof(K3SimpleCam));
    EXPECT_EQ(face->Version, 1u);
    std::vector<int> order;
    Probe a(1, &order), b(2, &order), c(3, &order);

    EXPECT_FALSE(cam.ImgStream());
    EXPECT_EQ(face->AddImgStreamCallBack(face, &probe, &a), 1);
    EXPECT_TRUE(cam.ImgStream());
    face->AddImgStreamCallBack(face, &probe, &b);
    face->AddImgStreamCallBack(face, &probe, &c);
    face->AddImgStreamCallBack(face, &probe, &b);   // one pair twice: called twice
    deliver(cam);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 2}));

    order.clear();
    EXPECT_EQ(face->DelImgStreamCallBack(face, &probe, &b), 1);   // its first registration
    deliver(cam);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(face->DelImgStreamCallBack(face, &probe, &a), 1);
    EXPECT_EQ(face->DelImgStreamCallBack(face, &probe, &b), 1);
    EXPECT_TRUE(cam.ImgStream());
    EXPECT_EQ(face->DelImgStreamCallBack(face, &probe, &c), 1);
    EXPECT_FALSE(cam.ImgStream());
    EXPECT_EQ(face->DelImgStreamCallBack(face, &probe, &c), 0);   // not there any more

    // Delivery switched off by someone else: the next receiver switches it on again.
    face->AddImgStreamCallBack(face, &probe, &a);
    cam.SetImgStream(false);
    face->AddImgStreamCallBack(face, &probe, &b);
    EXPECT_TRUE(cam.ImgStream());
    // The adapter of the face.
    EXPECT_EQ(face->SetImgStream(face, 0), 1);
    EXPECT_FALSE(cam.ImgStream());
}

TEST_F(PictureDeliveryTest, ReceiversThatChangeTheListWhileTheyRun) {
    k3::testing::TTestCam cam("Cam", "");
    K3SimpleCam* face = addons::TSimpleCamFace::of(cam)->c();
    std::vector<int> order;
    Probe self(1, &order), other(2, &order), added(3, &order);
    std::atomic<int> removedAnswer{-1};
    self.during = [&](Probe& p) {
        // Removes itself and adds another while it is being called.
        if (p.calls == 1) {
            removedAnswer = face->DelImgStreamCallBack(face, &probe, &p);
            face->AddImgStreamCallBack(face, &probe, &added);
        }
    };
    face->AddImgStreamCallBack(face, &probe, &self);
    face->AddImgStreamCallBack(face, &probe, &other);
    deliver(cam);
    EXPECT_EQ(removedAnswer, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));   // the new one from the next picture on
    deliver(cam);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 3}));
    EXPECT_TRUE(cam.ImgStream());

    // The last receiver removes itself: delivery goes off, on its own thread.
    other.during = [&](Probe& p) { face->DelImgStreamCallBack(face, &probe, &p); };
    face->DelImgStreamCallBack(face, &probe, &added);
    deliver(cam);
    EXPECT_FALSE(cam.ImgStream());
}

TEST_F(PictureDeliveryTest, ARemovalWaitsForTheRunningReceiverAndNoneIsCalledAfterItsRemoval) {
    // A real delivery thread (a test driver) at full speed.
    k3::testing::TPictureCam cam("Cam", 64, 48, 0);
    K3SimpleCam* face = addons::TSimpleCamFace::of(cam)->c();
    Probe keep;
    face->AddImgStreamCallBack(face, &probe, &keep);   // delivery stays on throughout
    ASSERT_TRUE(cam.ImgStream());

    // A slow receiver: its removal returns only after the running call ended.
    std::atomic<bool> inside{false}, leave{false}, finished{false};
    Probe slow(1);
    slow.during = [&](Probe&) {
        inside = true;
        while (!leave) std::this_thread::sleep_for(1ms);
        finished = true;
    };
    face->AddImgStreamCallBack(face, &probe, &slow);
    while (!inside) std::this_thread::sleep_for(1ms);
    auto removal = std::async(std::launch::async, [&] { return face->DelImgStreamCallBack(face, &probe, &slow); });
    EXPECT_EQ(removal.wait_for(100ms), std::future_status::timeout);
    leave = true;
    EXPECT_EQ(removal.get(), 1);
    EXPECT_TRUE(finished);

    // Many receivers added and removed while pictures flow: none is called
    // once its removal has returned.
    std::atomic<int> late{0};
    for (int round = 0; round < 200; ++round) {
        struct Watched {
            Probe p;
            std::atomic<bool> gone{false};
        } w;
        w.p.during = [&](Probe&) {
            if (w.gone) ++late;
        };
        face->AddImgStreamCallBack(face, &probe, &w.p);
        if (round % 3 == 0) std::this_thread::sleep_for(200us);
        ASSERT_EQ(face->DelImgStreamCallBack(face, &probe, &w.p), 1);
        w.gone = true;
    }
    EXPECT_EQ(late, 0);
    EXPECT_GT(keep.calls, 0);
}

TEST_F(PictureDeliveryTest, APointerThatIsNoFaceAndAClosedFaceAreRefused) {
    auto cam = std::make_unique<k3::testing::TTestCam>("Cam", "");
    cam->CType = TCamType::ctZPLAY;
    addons::TSimpleCamFace* f = addons::TSimpleCamFace::of(*cam);
    K3SimpleCam* face = f->c();
    K3SimpleCam copy = *face;   // looks the same, but is no face of the station
    Probe p(1);
    EXPECT_EQ(copy.AddImgStreamCallBack(&copy, &probe, &p), 0);
    EXPECT_EQ(copy.SetImgStream(&copy, 1), 0);
    copy.StartRec(&copy);
    EXPECT_FALSE(cam->Rec);

    // Closing (the camera goes): nothing added, removal still answered, no picture.
    ASSERT_EQ(face->AddImgStreamCallBack(face, &probe, &p), 1);
    cam->SimpleCam->Close();
    EXPECT_EQ(face->AddImgStreamCallBack(face, &probe, &p), 0);
    deliver(*cam);
    EXPECT_EQ(p.calls, 0);
    EXPECT_EQ(face->DelImgStreamCallBack(face, &probe, &p), 1);
    const std::uint32_t number = f->number();
    std::uint8_t out[8];
    EXPECT_EQ(addons::GetCamInfo(0, number, out, sizeof out), 0);

    // The camera gone: its number names nothing.
    const std::size_t before = addons::TSimpleCamFace::count();
    cam.reset();
    EXPECT_EQ(addons::TSimpleCamFace::count(), before - 1);
    EXPECT_FALSE(addons::TSimpleCamFace::find(number));
}

} // namespace
} // namespace k3::addontest
