#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "core/host.h"
#include "geometry/pixel_box.h"
#include "host/key_map.h"
#include "render/frame_buffer.h"

namespace brainmark {

class DesktopHost;

// The window's drawing area: it owns the frame buffer the player renders into, in device pixels so
// vectors stay sharp on high-density screens, shows it through a QImage over the same memory, and
// hands mouse and key events to the player in device pixels.
class StageWidget : public QWidget {
  public:
    explicit StageWidget(DesktopHost& host, QWidget* parent = nullptr);
    ~StageWidget() override;

    // The drawing area in device pixels.
    int deviceWidth() const;
    int deviceHeight() const;
    // Made at the device size when missing; nullptr while the area is empty or memory runs out.
    FrameBuffer* frameBuffer();
    // Repaints a rectangle given in device pixels.
    void updateDevice(const PixelBox& pixels);
    void showCursor(Host::Cursor cursor);
    // The player holds the pointer while a press it tracks lasts.
    void setCaptured(bool captured);
    bool pointerInside() const;
    // The size the window gives the stage when it sizes itself to the movie.
    void setPreferredSize(QSize size) {
        preferred_ = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return preferred_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool event(QEvent* event) override;

  private:
    void releaseBuffer();
    QPoint devicePoint(const QPointF& logical) const;
    void apply(const std::vector<KeyStroke>& strokes);

    DesktopHost& host_;
    // Two buffers taken in turn: a remade buffer is a new object, so the player sees the change even
    // when the size comes back to one it had.
    FrameBuffer buffers_[2];
    int current_ = 0;
    bool bufferMade_ = false;
    QSize preferred_{550, 400};
    QImage image_;
    KeyMap keys_;
    bool captured_ = false;
    bool explicitGrab_ = false;
};

}  // namespace brainmark
