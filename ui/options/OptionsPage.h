// One page of the options dialog behind a small interface: it shows its part
// of the page values (app/options/OptionsPages.h) and writes the user's input
// back into them. The rules live in the page values; a page only shows them.
#pragma once

#include <QWidget>
#include <cstdint>

#include "app/options/OptionsPages.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QSpinBox;

namespace zvui {

class COptionsPage : public QWidget {
  Q_OBJECT

 public:
  COptionsPage(uint32_t pageNumber, uint32_t captionId, QWidget* parent = nullptr);

  uint32_t PageNumber() const { return pageNumber_; }
  uint32_t CaptionId() const { return captionId_; }
  // Shows the values (when the dialog opens, after restore defaults and after
  // an apply pass).
  virtual void Load(const OptionsPages& pages) = 0;
  // Writes what the user set into the values.
  virtual void Store(OptionsPages& pages) = 0;

 signals:
  // The user changed something: the dialog enables Apply.
  void changed();

 protected:
  // A check box named by its control id, telling the dialog of changes.
  QCheckBox* Check(int controlId, uint32_t textId);
  // A spin box named by its control id with the page table's range.
  QSpinBox* Spin(int controlId, int low, int high);
  QLabel* Label(uint32_t textId);
  // The page's grid under its caption bar.
  QGridLayout* Grid() const { return grid_; }

 private:
  uint32_t pageNumber_;
  uint32_t captionId_;
  QGridLayout* grid_ = nullptr;
};

// Text of a language module id as a QString.
QString UiText(uint32_t id);

}  // namespace zvui
