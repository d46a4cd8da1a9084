// CShutdownComputer: the countdown before the computer powers off once every
// download is done. OK powers off at once, Cancel keeps the computer on, and
// left alone the dialog ends as OK after its count has run out (about 31
// seconds). Only the caller powers off, through its replaceable power-off.
#pragma once

#include <QDialog>

#include "scheduling/ShutdownCountdown.h"

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTimer;

namespace zvui {

class CShutdownComputer : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 314;

  explicit CShutdownComputer(QWidget* parent = nullptr);

  QPushButton* OkButton() const { return ok_; }
  int Counter() const { return countdown_.Counter(); }

 private:
  void Tick();

  CShutdownCountdown countdown_;
  QLabel* text_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace zvui
