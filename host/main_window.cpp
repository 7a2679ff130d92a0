#include "host/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMimeData>
#include <QScreen>
#include <QUrl>

#include "host/desktop_host.h"
#include "host/stage_widget.h"

namespace brainmark {

namespace {

// The first dropped item when it is a local file.
QString firstDroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().isEmpty()) return {};
    const QUrl& first = data->urls().first();
    return first.isLocalFile() ? first.toLocalFile() : QString();
}

}  // namespace

MainWindow::MainWindow(DesktopHost& host) : host_(host), stage_(new StageWidget(host, this)) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setCentralWidget(stage_);
    setAcceptDrops(!host_.projectorMode());
    stage_->setFocus();
    host_.attachWindow(this);
}

MainWindow::~MainWindow() {
    host_.attachWindow(nullptr);
}

void MainWindow::setClientSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    QSize wanted(width, height);
    stage_->setPreferredSize(wanted);
    QPoint corner = pos();
    resize(layout()->totalSizeHint());
    // Measured again once laid out: a menu bar that wraps at the new width takes height from the stage.
    if (isVisible()) {
        layout()->activate();
        QSize missing = wanted - stage_->size();
        if (!missing.isEmpty()) resize(size() + missing);
    }
    move(corner);
}

QSize MainWindow::largestClientSize() const {
    constexpr int kWithoutScreen = 8192;
    const QScreen* shown = screen();
    QSize area = shown ? shown->availableSize() : QSize(kWithoutScreen, kWithoutScreen);
    // What the window puts around the stage: its bars, and the decoration the window manager adds.
    QSize bars = layout()->totalSizeHint() - stage_->sizeHint();
    QSize decoration = frameGeometry().size() - size();
    return (area - bars - decoration).expandedTo(QSize(1, 1));
}

void MainWindow::showStatus(const std::string& message) {
    QString title = QString::fromLatin1(kTitle);
    if (!message.empty()) title += QStringLiteral(" - ") + QString::fromStdString(message);
    setWindowTitle(title);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The sound stops with the window, not once the event loop has wound down.
    host_.attachWindow(nullptr);
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!host_.projectorMode() && !firstDroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (host_.projectorMode()) return;
    QString file = firstDroppedFile(event->mimeData());
    if (file.isEmpty()) return;
    event->acceptProposedAction();
    host_.openDropped(file.toStdString());
}

}  // namespace brainmark
