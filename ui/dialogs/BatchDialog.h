// CNewBatchDialog: one address pattern becomes a numbered or lettered series.
// Three pages in tab 1140: the pattern (182), the file names (183) and the
// options (184); list 1158 previews the addresses with check boxes, list 1159
// their file names and new names. The preview is bounded (GeneratePreview)
// and says so when the series was cut. OK adds exactly the checked rows
// through the one add path and reports rows that could not be added once.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "app/NewDownloadRules.h"
#include "webanalysis/BatchPattern.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class CZelvoDoc;

namespace zvui {

class CCategoryPicker;
class CFolderEdit;
class CLoginBox;
class CStartModeBox;

class CNewBatchDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDialogId = 180;
  explicit CNewBatchDialog(CZelvoDoc& doc, QWidget* parent = nullptr);

  const app::AddManyOutcome& Outcome() const { return outcome_; }
  const batch::BatchPreview& Preview() const { return preview_; }
  // Steps the from (1147) or to (1149) value as its spin control does.
  void StepFrom(int steps);
  void StepTo(int steps);

 public:
  void accept() override;

 private:
  batch::SeriesKind Kind() const;
  batch::SeriesKind NameKind() const;
  void KindChanged();
  void FieldEdited(QLineEdit* field, bool isFrom);
  void Step(QLineEdit* field, bool isFrom, int steps);
  void Regenerate();

  CZelvoDoc& doc_;
  batch::BatchPreview preview_;
  app::AddManyOutcome outcome_;
  std::string lastPattern_;
  QTabWidget* tabs_;
  QLineEdit* pattern_;
  QLineEdit* comment_;
  CCategoryPicker* category_;
  QRadioButton* numbers_;
  QRadioButton* letters_;
  QLineEdit* from_;
  QLineEdit* to_;
  QLineEdit* namePattern_;
  QRadioButton* nameNumbers_;
  QRadioButton* nameLetters_;
  QLineEdit* firstName_;
  QLineEdit* lastName_;
  CFolderEdit* folder_;
  CLoginBox* login_;
  QSpinBox* connections_;
  QComboBox* priority_;
  CStartModeBox* start_;
  QTreeWidget* addresses_;
  QTreeWidget* names_;
  QLabel* cut_;
};

// Reports rows that could not be added: one message with their count.
void ReportAddOutcome(QWidget* parent, const app::AddManyOutcome& outcome);

}  // namespace zvui
