/*
 * Turns the typed text into a search address and opens it on the desktop. The current kind selects
 * the cue text and the default address. New texts go into history_ and the drop-down list
 * together, which keeps the two in step.
 */
#include "ui/panes/SearchBox.h"

#include <QLineEdit>

#include "foundation/StringTable.h"
#include "platform/DesktopHooks.h"

CComboBoxSearch::CComboBoxSearch(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("36301"));
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMinimumWidth(220);
  setMaxVisibleItems(15);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lineEdit()->setClearButtonEnabled(true);
  connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { Search(); });
  Retranslate();
}

void CComboBoxSearch::SetKind(uint32_t k) {
  kind_ = k < search::kKinds ? k : 0;
  Retranslate();
  emit kindChanged(kind_);
}

void CComboBoxSearch::Retranslate() {
  lineEdit()->setPlaceholderText(QString::fromStdString(ZvString(search::KindOf(kind_).cueText)));
}

std::string CComboBoxSearch::Search(uint32_t k) {
  // The box's text is UTF-8 once taken from Qt; it is escaped as it stands.
  const std::string text = currentText().toStdString();
  if (history_.Add(text)) {
    const QString t = QString::fromStdString(search::TrimBlanks(text));
    addItem(t);
    // Selecting the new item also puts the trimmed text into the edit field.
    setCurrentIndex(count() - 1);
  }
  const std::string address = search::SearchAddress(k, text);
  platform::Desktop().open(address);
  return address;
}

void CComboBoxSearch::ClearHistory() {
  // clear() empties the edit field too, so the typed text is kept and put back.
  const QString text = currentText();
  history_.Clear();
  clear();
  setEditText(text);
}
