#include "host/stage_widget.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "host/desktop_host.h"

namespace brainmark {

StageWidget::StageWidget(DesktopHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    // Every pixel comes from the frame buffer: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

StageWidget::~StageWidget() {
    releaseBuffer();
}

int StageWidget::deviceWidth() const {
    return static_cast<int>(std::lround(width() * devicePixelRatioF()));
}
int StageWidget::deviceHeight() const {
    return static_cast<int>(std::lround(height() * devicePixelRatioF()));
}

FrameBuffer* StageWidget::frameBuffer() {
    int w = deviceWidth(), h = deviceHeight();
    if (w <= 0 || h <= 0) return nullptr;
    // The device size changes with the widget and with the screen's pixel density (moving the
    // window to another screen changes no logical size).
    const FrameBuffer& made = buffers_[current_];
    if (bufferMade_ && (made.width != w || made.height != h)) releaseBuffer();
    if (!bufferMade_) {
        current_ ^= 1;
        FrameBuffer& buffer = buffers_[current_];
        bufferMade_ = createOffscreenFrameBuffer(buffer, 32, nullptr, w, h, false);
        if (!bufferMade_) return nullptr;
        // Blue, green, red, unused: a little-endian 0xffRRGGBB word, top row first.
        image_ = QImage(buffer.pixels, buffer.width, buffer.height, buffer.stride, QImage::Format_RGB32);
        image_.setDevicePixelRatio(devicePixelRatioF());
    }
    return &buffers_[current_];
}

void StageWidget::releaseBuffer() {
    image_ = QImage();
    releaseFrameBuffer(buffers_[current_]);
    bufferMade_ = false;
}

void StageWidget::updateDevice(const PixelBox& pixels) {
    if (pixels.isEmpty()) return;
    double ratio = devicePixelRatioF();
    int left = static_cast<int>(std::floor(pixels.left / ratio));
    int top = static_cast<int>(std::floor(pixels.top / ratio));
    int right = static_cast<int>(std::ceil(pixels.right / ratio));
    int bottom = static_cast<int>(std::ceil(pixels.bottom / ratio));
    update(QRect(left, top, right - left, bottom - top));
}

void StageWidget::showCursor(Host::Cursor cursor) {
    switch (cursor) {
        case Host::Cursor::Arrow:
            unsetCursor();
            break;
        case Host::Cursor::Hand:
            setCursor(Qt::PointingHandCursor);
            break;
        case Host::Cursor::Text:
            setCursor(Qt::IBeamCursor);
            break;
        case Host::Cursor::Blank:
            setCursor(Qt::BlankCursor);
            break;
        case Host::Cursor::Grab:
            setCursor(Qt::OpenHandCursor);
            break;
    }
}

void StageWidget::setCaptured(bool captured) {
    captured_ = captured;
    bool pressed = QGuiApplication::mouseButtons() & Qt::LeftButton;
    // A press holds the pointer already (Qt's implicit grab); outside one the grab is asked for.
    if (captured && !pressed && !explicitGrab_) {
        grabMouse();
        explicitGrab_ = true;
    } else if (!captured && explicitGrab_) {
        releaseMouse();
        explicitGrab_ = false;
    }
}

bool StageWidget::pointerInside() const {
    QPoint global = QCursor::pos();
    return rect().contains(mapFromGlobal(global)) && QApplication::widgetAt(global) == this;
}

QPoint StageWidget::devicePoint(const QPointF& logical) const {
    double ratio = devicePixelRatioF();
    return QPoint(static_cast<int>(std::floor(logical.x() * ratio)),
                  static_cast<int>(std::floor(logical.y() * ratio)));
}

void StageWidget::paintEvent(QPaintEvent* event) {
    QRect area = event->rect();
    if (area.isEmpty()) return;
    host_.renderForPaint();
    QPainter painter(this);
    if (!bufferMade_) {
        painter.fillRect(area, host_.backgroundColor());
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    double ratio = devicePixelRatioF();
    QRect shown = QRect(0, 0, width(), height());
    for (const QRect& r : event->region()) {
        QRect target = r.intersected(shown);
        if (target.isEmpty()) continue;
        QRectF source(target.x() * ratio, target.y() * ratio, target.width() * ratio,
                      target.height() * ratio);
        painter.drawImage(QRectF(target), image_, source);
    }
}

void StageWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    host_.stageResized();
}

void StageWidget::mouseMoveEvent(QMouseEvent* event) {
    bool pressed = event->buttons() & Qt::LeftButton;
    QPoint p = devicePoint(event->position());
    // Without the capture, a press that began over nothing does not follow the pointer out.
    if (pressed && !captured_ && !rect().contains(event->position().toPoint())) return;
    host_.player().mouseMove(p.x(), p.y(), pressed);
}

void StageWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    QPoint p = devicePoint(event->position());
    host_.player().mouseDown(p.x(), p.y());
}

void StageWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void StageWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QPoint p = devicePoint(event->position());
    host_.player().mouseUp(p.x(), p.y());
}

void StageWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) host_.player().mouseLeave();
}

void StageWidget::apply(const std::vector<KeyStroke>& strokes) {
    Player& player = host_.player();
    for (const KeyStroke& s : strokes) {
        switch (s.kind) {
            case KeyStroke::Kind::Down:
                player.keyDown(s.code, s.argument);
                break;
            case KeyStroke::Kind::Up:
                player.keyUp(s.code, s.argument);
                break;
            case KeyStroke::Kind::Press:
                player.keyPress(s.code, s.argument);
                break;
        }
    }
}

void StageWidget::keyPressEvent(QKeyEvent* event) {
    std::vector<KeyStroke> strokes = keys_.pressed(event->key(), event->modifiers(), event->text());
    // What the movie does not get (Escape) goes on to the window.
    if (strokes.empty() && event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    apply(strokes);
}

void StageWidget::keyReleaseEvent(QKeyEvent* event) {
    // A held key repeats its downs, as on the platform the movies were made on, and goes up once.
    if (event->isAutoRepeat()) return;
    apply(keys_.released(event->key(), event->modifiers(), event->text()));
}

bool StageWidget::focusNextPrevChild(bool next) {
    static_cast<void>(next);
    // Tab belongs to the movie (its buttons and text fields), not to widget focus.
    return false;
}

bool StageWidget::event(QEvent* event) {
    if (event->type() == QEvent::ScreenChangeInternal) host_.stageResized();
    // Another window taking over ends the press the player was tracking.
    if (event->type() == QEvent::WindowDeactivate && captured_) {
        setCaptured(false);
        host_.player().captureLost();
    }
    return QWidget::event(event);
}

}  // namespace brainmark
