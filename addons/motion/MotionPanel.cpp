// The motion add-on's panel: camera, sensitivity and zone mask.
#include "MotionPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <QVBoxLayout>
#include <QHBoxLayout>

namespace k3::motion {

namespace {

// Texts by language (0 Ukrainian, 1 English, 2 Russian).
struct Texts {
    const char* sensitivity;
    const char* all;
    const char* none;
    const char* off;
    const char* status;
    const char* precise;
    const char* zones;
};

const Texts& texts(int lang) {
    static const Texts ukr{"Чутливість", "Усе", "Нічого", "Детектор на цій камері вимкнено",
                           "Тривог: %1 (%2)", "точний детектор", "зонний детектор"};
    static const Texts eng{"Sensitivity", "All", "None", "The detector is off for this camera",
                           "Alarms: %1 (%2)", "precise detector", "zone detector"};
    static const Texts rus{"Чувствительность", "Всё", "Ничего", "Детектор на этой камере выключен",
                           "Тревог: %1 (%2)", "точный детектор", "зонный детектор"};
    return lang == 0 ? ukr : lang == 2 ? rus : eng;
}

// The station's colour holds red in its lowest byte, green in the next and blue in the third;
// 0x0000FF becomes pure red and 0xFF0000 pure blue.
QColor colorOf(std::uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

} // namespace

// --- the mask editor ------------------------------------------------------

TMaskEditor::TMaskEditor(QWidget* parent) : QWidget(parent) {
    setMinimumHeight(90);
    setMouseTracking(false);
}

void TMaskEditor::setPicture(const QImage& grey) {
    picture_ = grey;
    update();
}

void TMaskEditor::setSettings(const TMotionSettings& s) {
    settings_ = s;
    update();
}

QRect TMaskEditor::pictureRect() const {
    // 11:9, as the analysed picture, as large as the widget allows.
    int w = width(), h = w * 9 / 11;
    if (h > height()) {
        h = height();
        w = h * 11 / 9;
    }
    return {(width() - w) / 2, (height() - h) / 2, w, h};
}

QRect TMaskEditor::cellRect(int col, int row) const {
    const QRect r = pictureRect();
    // Each edge comes from the same proportional formula the neighbouring cell uses, so the cells
    // tile the picture with no gaps or overlaps even when the width is not a multiple of the
    // column count; with a width of 183, column 0 spans 0 to 11 and column 1 spans 11 to 22.
    const int x0 = r.left() + r.width() * col / kGridCols, x1 = r.left() + r.width() * (col + 1) / kGridCols;
    const int y0 = r.top() + r.height() * row / kGridRows, y1 = r.top() + r.height() * (row + 1) / kGridRows;
    return {x0, y0, x1 - x0, y1 - y0};
}

bool TMaskEditor::cellAt(QPoint p, int& col, int& row) const {
    const QRect r = pictureRect();
    if (!r.contains(p) || r.width() <= 0 || r.height() <= 0) return false;
    // The offset is scaled to the grid; a point 100 pixels into a 183-pixel picture lands in
    // column 100 * 16 / 183 = 8.
    col = std::min(kGridCols - 1, (p.x() - r.left()) * kGridCols / r.width());
    row = std::min(kGridRows - 1, (p.y() - r.top()) * kGridRows / r.height());
    return true;
}

void TMaskEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = pictureRect();
    // With no picture the area is dark grey, so the mask can still be edited for a camera whose
    // detector is off.
    if (picture_.isNull()) p.fillRect(r, QColor(40, 40, 40));
    else p.drawImage(r, picture_);
    // Cells that are off are darkened heavily and cells that are on get a faint green tint, so
    // both stay readable over the picture.
    for (int row = 0; row < kGridRows; ++row)
        for (int col = 0; col < kGridCols; ++col)
            if (!settings_.cell(col, row)) p.fillRect(cellRect(col, row), QColor(0, 0, 0, 150));
            else p.fillRect(cellRect(col, row), QColor(40, 200, 90, 45));
    p.setPen(QColor(255, 255, 255, 50));
    for (int col = 0; col <= kGridCols; ++col) {
        const int x = r.left() + r.width() * col / kGridCols;
        p.drawLine(x, r.top(), x, r.bottom());
    }
    for (int row = 0; row <= kGridRows; ++row) {
        const int y = r.top() + r.height() * row / kGridRows;
        p.drawLine(r.left(), y, r.right(), y);
    }
}

void TMaskEditor::mousePressEvent(QMouseEvent* e) {
    int col, row;
    if (e->button() != Qt::LeftButton || !cellAt(e->position().toPoint(), col, row)) return;
    painting_ = true;
    // The press sets the state for the whole drag: the opposite of the pressed cell, so a drag
    // that starts on an on cell switches cells off.
    paintState_ = !settings_.cell(col, row);
    settings_.setCell(col, row, paintState_);
    update();
    emit maskChanged();
}

void TMaskEditor::mouseMoveEvent(QMouseEvent* e) {
    int col, row;
    if (!painting_ || !(e->buttons() & Qt::LeftButton) || !cellAt(e->position().toPoint(), col, row)) return;
    // Cells already in the drag's state are skipped, so maskChanged, and the save that follows it,
    // fires only on a real change.
    if (settings_.cell(col, row) == paintState_) return;
    settings_.setCell(col, row, paintState_);
    update();
    emit maskChanged();
}

// --- the panel -------------------------------------------------------------

TMotionPanel::TMotionPanel(QWidget* parent, Hooks hooks) : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName("k3motion panel");
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    cameras_ = new QComboBox(this);
    layout->addWidget(cameras_);
    sensitivityLabel_ = new QLabel(this);
    layout->addWidget(sensitivityLabel_);
    sensitivity_ = new QSlider(Qt::Horizontal, this);
    // The same 1 to 100 range that loadSettings clamps the stored sensitivity to.
    sensitivity_->setRange(1, 100);
    layout->addWidget(sensitivity_);
    mask_ = new TMaskEditor(this);
    layout->addWidget(mask_, 1);
    auto* buttons = new QHBoxLayout();
    all_ = new QPushButton(this);
    none_ = new QPushButton(this);
    buttons->addWidget(all_);
    buttons->addWidget(none_);
    layout->addLayout(buttons);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    timer_ = new QTimer(this);
    timer_->setInterval(500);

    connect(cameras_, &QComboBox::currentIndexChanged, this, [this] { loadCurrent(); });
    connect(sensitivity_, &QSlider::valueChanged, this, [this] {
        // The label shows the slider's number, so it is rewritten before the change is applied.
        retranslate();
        applyCurrent();
    });
    connect(mask_, &TMaskEditor::maskChanged, this, [this] { applyCurrent(); });
    connect(all_, &QPushButton::clicked, this, [this] {
        TMotionSettings s = mask_->settings();
        s.mask.set();
        mask_->setSettings(s);
        applyCurrent();
    });
    connect(none_, &QPushButton::clicked, this, [this] {
        TMotionSettings s = mask_->settings();
        s.mask.reset();
        mask_->setSettings(s);
        applyCurrent();
    });
    connect(timer_, &QTimer::timeout, this, [this] { refreshPicture(); });
    timer_->start();
    // refreshCameras returns early when the hook's list equals the still empty list_, so
    // loadCurrent runs here as well, which disables the controls when there are no cameras.
    refreshCameras();
    loadCurrent();
}

bool TMotionPanel::current(Camera& out) const {
    const int i = cameras_->currentIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= list_.size()) return false;
    out = list_[static_cast<std::size_t>(i)];
    return true;
}

void TMotionPanel::refreshCameras() {
    Camera was;
    const bool had = current(was);
    std::vector<Camera> list = hooks_.cameras ? hooks_.cameras() : std::vector<Camera>{};
    // An unchanged list leaves the box alone, so repeated calls neither reset the operator's
    // choice nor reload the settings.
    if (list == list_) return;
    // loading_ stops the index changes caused by clear and addItem from each loading settings; a
    // single loadCurrent runs at the end.
    loading_ = true;
    list_ = std::move(list);
    cameras_->clear();
    for (const Camera& c : list_) cameras_->addItem(QString::fromStdString(c.source + " / " + c.name));
    // The previous camera is found again by source and name; if it is gone, the box keeps whatever
    // index it took while refilling.
    if (had) {
        const auto it = std::find(list_.begin(), list_.end(), was);
        if (it != list_.end()) cameras_->setCurrentIndex(static_cast<int>(it - list_.begin()));
    }
    loading_ = false;
    loadCurrent();
}

void TMotionPanel::selectCamera(const Camera& camera) {
    // Refreshing first lets a camera that has only just been added be selected.
    refreshCameras();
    const auto it = std::find(list_.begin(), list_.end(), camera);
    if (it != list_.end()) cameras_->setCurrentIndex(static_cast<int>(it - list_.begin()));
}

void TMotionPanel::loadCurrent() {
    if (loading_) return;
    Camera cam;
    const bool have = current(cam);
    const TMotionSettings s = have && hooks_.settings ? hooks_.settings(cam) : TMotionSettings{};
    // loading_ keeps the slider's valueChanged from reaching applyCurrent, which would otherwise
    // save the loaded values straight back.
    loading_ = true;
    sensitivity_->setEnabled(have);
    mask_->setEnabled(have);
    all_->setEnabled(have);
    none_->setEnabled(have);
    sensitivity_->setValue(s.sensitivity);
    mask_->setSettings(s);
    // The previous camera's picture is cleared so it never shows under the new camera's mask;
    // refreshPicture fills it again if the new camera has one.
    mask_->setPicture(QImage());
    loading_ = false;
    refreshPicture();
}

void TMotionPanel::applyCurrent() {
    if (loading_) return;
    Camera cam;
    if (!current(cam) || !hooks_.apply) return;
    // The mask comes from the editor and the sensitivity from the slider; writing the combined
    // settings back to the editor keeps the editor's copy in step.
    TMotionSettings s = mask_->settings();
    s.sensitivity = sensitivity_->value();
    mask_->setSettings(s);
    hooks_.apply(cam, s);
}

void TMotionPanel::refreshPicture() {
    Camera cam;
    QImage picture;
    // When the hook gives no picture, the editor keeps what it already shows, which after
    // loadCurrent is the empty dark area.
    if (current(cam) && hooks_.picture && hooks_.picture(cam, picture)) mask_->setPicture(picture);
    // retranslate also reads the status again, so the alarm count is updated on every timer tick.
    retranslate();
}

void TMotionPanel::noteAlarm() { retranslate(); }

void TMotionPanel::setLang(int lang) {
    lang_ = lang;
    retranslate();
}

void TMotionPanel::retranslate() {
    const Texts& t = texts(lang_);
    sensitivityLabel_->setText(QString("%1: %2").arg(QString::fromUtf8(t.sensitivity)).arg(sensitivity_->value()));
    all_->setText(QString::fromUtf8(t.all));
    none_->setText(QString::fromUtf8(t.none));
    Camera cam;
    // Having no camera or no status hook counts the same as a detector that is off.
    const Status st = current(cam) && hooks_.status ? hooks_.status(cam) : Status{};
    if (!st.active) {
        status_->setText(QString::fromUtf8(t.off));
        return;
    }
    // %1 is the alarm count and %2 names which kind of detector the camera was given.
    status_->setText(QString::fromUtf8(t.status)
                         .arg(st.alarms)
                         .arg(QString::fromUtf8(st.precise ? t.precise : t.zones)));
}

void TMotionPanel::setColors(std::uint32_t back, std::uint32_t font) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colorOf(back));
    pal.setColor(QPalette::WindowText, colorOf(font));
    setPalette(pal);
}

void TMotionPanel::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

} // namespace k3::motion
