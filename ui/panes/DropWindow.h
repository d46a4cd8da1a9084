// CDropWindow: the small floating window that stays on the desktop while the
// main window may be hidden. Links dropped on it become downloads (through
// the main frame's own drop path), it shows the total download speed as a
// tiny graph with the speed as its caption, and its right button opens the
// drop window menu. It has no frame, stays on top, is partly transparent and
// shaped by its skin; the left button drags it about.
//
// A press and release without moving the window is a click (the frame opens
// the last completed file); a drag never is. Its place is kept in FWLocation;
// a place on a screen that is gone is moved back onto a screen.
#pragma once

#include <QPoint>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class COScopeCtrl;
class QMenu;
class QTimer;

class CDropWindow : public QWidget {
  Q_OBJECT

 public:
  // The skin's size; the window is as large.
  static constexpr int kWidth = 100;
  static constexpr int kHeight = 50;
  // Opacity 100 of 255.
  static constexpr double kOpacity = 100.0 / 255.0;

  explicit CDropWindow(QWidget* parent = nullptr);

  // Reads FWLocation (16 bytes, or absent) and places the window on a screen.
  void Place(const std::vector<uint8_t>& location);
  // FWLocation for the window's place now.
  std::vector<uint8_t> Location() const;
  // The frame's 1-second tick: the speed in bytes per second and the tooltip.
  void UpdateSpeed(uint64_t bytesPerSecond, const QString& tooltip);
  void SetMenu(QMenu* menu) { menu_ = menu; }

  COScopeCtrl* Scope() const { return scope_; }
  QString ToolTipText() const { return tooltip_; }

 signals:
  // Left button released without the window having moved.
  void clicked();
  // Text dropped on the window (a link).
  void dropped(const QString& text);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QPixmap skin_;
  COScopeCtrl* scope_;
  QMenu* menu_ = nullptr;
  QTimer* hover_;
  QString tooltip_;
  bool pressed_ = false;
  bool moved_ = false;
  QPoint pressGlobal_;
  QPoint pressWindow_;
};

// The text a drop carries: a link (not a local file) or plain text.
QString DroppedLinkText(const class QMimeData* data);
