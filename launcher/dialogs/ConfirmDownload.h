// The confirm dialogs: "Do you want Zelvo to download this file for you?",
// English (CConfirmDownload, resource 201) and German (CGermanConfirmDownload,
// resource 300). Every control carries its resource id as its object name.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QRadioButton;

namespace zvl {

struct ConfirmState {
  QString url, fileName, webSite;
  int browserKind = 0;       // 1 Chromium family, 2 Firefox; anything else leaves radio 2 empty
  bool hideChoice = false;
  bool useZelvo = true;      // the first radio button
  bool dontAsk = false;
};

class CConfirmDownload : public QDialog {
  Q_OBJECT
 public:
  struct Texts {
    int dialogId;
    const char* caption;
    const char* title;
    const char* subtitle;
    const char* question;
    const char* urlLabel;
    const char* fileLabel;
    const char* siteLabel;
    const char* radioZelvo;     // string 214 / 309
    const char* radioIE;        // string 215 / 310
    const char* radioFirefox;   // string 217 / 311
    const char* dontAsk;
    const char* ok;
    const char* cancel;
    // Control ids: title, subtitle, question, URL, file name, web site, radio 1, radio 2, check box.
    int ids[9];
  };
  static const Texts kEnglish;

  explicit CConfirmDownload(const ConfirmState& state, QWidget* parent = nullptr)
      : CConfirmDownload(state, kEnglish, parent) {}
  const ConfirmState& State() const { return state_; }

  void accept() override;

 protected:
  CConfirmDownload(const ConfirmState& state, const Texts& texts, QWidget* parent);

 private:
  ConfirmState state_;
  QRadioButton* radioZelvo_ = nullptr;
  QCheckBox* dontAsk_ = nullptr;
};

class CGermanConfirmDownload : public CConfirmDownload {
  Q_OBJECT
 public:
  static const Texts kGerman;
  explicit CGermanConfirmDownload(const ConfirmState& state, QWidget* parent = nullptr)
      : CConfirmDownload(state, kGerman, parent) {}
};

}  // namespace zvl
