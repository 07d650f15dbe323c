// TPlayerCell: one screen of the archive player - the video surface a
// record-file player draws into, the caption of the camera it shows, and a
// frame while it is the selected cell. Its archive panel (calendar button,
// backup button, time line, play controls) does not sit in the cell but in
// the player's multi-camera time line, one row per shown camera; it still
// draws into this cell's surface.
#pragma once

#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>

#include "platform/VideoSurface.h"

namespace k3 {
class TArchivePanel;
}

namespace k3::player {

class TPlayerCell : public QWidget {
    Q_OBJECT
public:
    TPlayerCell(int index, QWidget* parent);
    ~TPlayerCell() override;

    int index() const { return index_; }
    platform::VideoSurface& surface() { return *surface_; }
    bool used() const { return !cam_.empty(); }
    const std::string& server() const { return server_; }
    const std::string& cam() const { return cam_; }

    // What the cell shows (empty = nothing) and its caption.
    void setCamera(const std::string& server, const std::string& cam, const QString& caption);
    void setSelected(bool selected);
    bool selected() const { return selected_; }

    // The panel that plays into this cell (owned by its time-line row).
    TArchivePanel* panel = nullptr;
    QWidget* row = nullptr;

signals:
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int index_;
    std::unique_ptr<platform::VideoSurface> surface_;
    std::atomic<bool> repaintQueued_{false};
    std::string server_, cam_;
    QString caption_;
    bool selected_ = false;
};

} // namespace k3::player
