// The tool band's toolbar window: a row of buttons with drop-down menus, the
// search box and the detected-video button, over CBandToolBarModel. One class
// serves both languages; the German toolbar carries the German identifiers
// and texts. Every control's object name is its identifier.
#pragma once

#include <QComboBox>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>

#include "toolband/core/BandToolBarModel.h"

// Class name the toolbars of the tool band are known by.
inline constexpr char kBandToolBarClass[] = "ZV_BandToolBarCtrl";

class CBandComboBoxCtrl : public QComboBox {
  Q_OBJECT
 public:
  explicit CBandComboBoxCtrl(QWidget* parent);
};

class CBandToolBarCtrl : public QWidget {
  Q_OBJECT

 public:
  CBandToolBarCtrl(bool german, QWidget* parent);
  ~CBandToolBarCtrl() override;

  // Gives the toolbar its browser; it then takes over the detected videos of
  // the browser window's other toolbars.
  void SetBrowser(toolband::BandBrowser browser);

  toolband::CBandToolBarModel& Model() { return model_; }
  CBandComboBoxCtrl* SearchBox() const { return searchBox_; }
  bool German() const { return model_.German(); }
  // The sum of the widths of all items (0 while there are none).
  int ItemsWidth() const;
  // A key given to the search box: Enter searches. True when handled.
  bool SearchBoxKey(int qtKey);

 private:
  QToolButton* AddButton(uint32_t englishId, uint32_t caption, QToolButton::ToolButtonPopupMode mode,
                         uint32_t englishMenu, const char* icon);
  void AddSeparator();
  void PrepareMenu(QMenu* menu, uint32_t englishMenu);
  void Refresh();
  uint32_t Local(uint32_t englishButton) const;

  toolband::CBandToolBarModel model_;
  CBandComboBoxCtrl* searchBox_ = nullptr;
  QToolButton* searchButton_ = nullptr;
  QToolButton* videoButton_ = nullptr;
  std::vector<QWidget*> items_;
};
