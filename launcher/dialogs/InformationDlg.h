// CInformationDlg: shown for a video page while capture is off, telling the user
// where capture is turned on.
#pragma once

#include <QDialog>

namespace zvl {

class CInformationDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CInformationDlg(QWidget* parent = nullptr);
};

}  // namespace zvl
