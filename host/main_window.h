#pragma once

#include <QMainWindow>
#include <string>

namespace brainmark {

class DesktopHost;
class StageWidget;

// The player's window: the stage as its central widget (the menu bar comes with the menus), dropped
// movie files, and the title.
class MainWindow : public QMainWindow {
  public:
    static constexpr const char* kTitle = "Brainmark";

    explicit MainWindow(DesktopHost& host);
    ~MainWindow() override;

    StageWidget* stage() const { return stage_; }
    // Resizes the window so that the stage gets this size (logical pixels), keeping the top-left corner.
    void setClientSize(int width, int height);
    // The largest stage the window's screen can show whole.
    QSize largestClientSize() const;
    // A one-line message in the title; an empty one restores the plain title.
    void showStatus(const std::string& message);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    DesktopHost& host_;
    StageWidget* stage_;
};

}  // namespace brainmark
