// TMotionPanel: the motion add-on's panel, built into the window the station
// gives the add-on (its folding panel in the main window, or its page of the
// camera settings). The operator picks a camera, sets the sensitivity and
// switches the cells of the zone mask over the camera's latest picture;
// every change is applied at once and saved for the camera.
//
// Threads: user-interface thread only. It reads the cameras through the
// callbacks it is given, so it never holds an add-on lock while painting.
#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MotionSettings.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace k3::motion {

// The zone mask over the picture: a press switches a cell, a drag paints the
// same state over the cells it passes.
class TMaskEditor : public QWidget {
    Q_OBJECT
public:
    explicit TMaskEditor(QWidget* parent);
    void setPicture(const QImage& grey);
    void setSettings(const TMotionSettings& s);
    const TMotionSettings& settings() const { return settings_; }
    // The cell under a point of this widget (false outside the picture).
    bool cellAt(QPoint p, int& col, int& row) const;
    QRect cellRect(int col, int row) const;

signals:
    void maskChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;

private:
    QRect pictureRect() const;
    QImage picture_;
    TMotionSettings settings_;
    bool painting_ = false;
    bool paintState_ = true;
};

class TMotionPanel : public QWidget {
    Q_OBJECT
public:
    // What the panel can ask of the add-on. Cameras are named by source and
    // camera name; every camera of the station is listed, so that its
    // settings can be made before its detector is switched on.
    struct Camera {
        std::string source, name;
        bool operator==(const Camera&) const = default;
    };
    struct Status {
        bool active = false;         // the detector is on for the camera
        bool precise = false;        // it has the precise detector
        std::int64_t alarms = 0;
    };
    struct Hooks {
        std::function<std::vector<Camera>()> cameras;
        std::function<TMotionSettings(const Camera&)> settings;
        std::function<void(const Camera&, const TMotionSettings&)> apply;
        std::function<bool(const Camera&, QImage&)> picture;
        std::function<Status(const Camera&)> status;
    };

    TMotionPanel(QWidget* parent, Hooks hooks);
    void refreshCameras();
    void selectCamera(const Camera& camera);
    void setLang(int lang);
    void setColors(std::uint32_t back, std::uint32_t font);
    // An alarm happened somewhere: the status line follows.
    void noteAlarm();

    QComboBox* cameraBox() const { return cameras_; }
    QSlider* sensitivitySlider() const { return sensitivity_; }
    TMaskEditor* maskEditor() const { return mask_; }
    QPushButton* allButton() const { return all_; }
    QPushButton* noneButton() const { return none_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // The chosen camera; false when there is none.
    bool current(Camera& out) const;
    void loadCurrent();
    void applyCurrent();
    void refreshPicture();
    void retranslate();

    Hooks hooks_;
    std::vector<Camera> list_;
    QComboBox* cameras_;
    QLabel* sensitivityLabel_;
    QSlider* sensitivity_;
    TMaskEditor* mask_;
    QPushButton* all_;
    QPushButton* none_;
    QLabel* status_;
    QTimer* timer_;
    int lang_ = 1;
    bool loading_ = false;
};

} // namespace k3::motion
