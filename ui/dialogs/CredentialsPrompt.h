// The window's side of the engine's login questions. The engine's connection
// thread asks through AskFunction (app/CredentialsBroker.h): the question is
// posted here and the thread waits until the user answers, its download is
// stopped, or the prompt shuts down. One CAuthRequiredDialog at a time; a
// question whose download stopped while it was shown closes its dialog.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/AccountRules.h"
#include "app/CredentialsBroker.h"

class QWidget;

namespace zvui {

class CAuthRequiredDialog;

class CCredentialsPrompt : public QObject {
  Q_OBJECT

 public:
  CCredentialsPrompt(app::AccountStore accounts, QWidget* window);
  ~CCredentialsPrompt() override;

  // What the engine calls (any thread). It keeps the broker alive by itself,
  // so a question in flight never outlives what it waits on.
  AskCredentialsFn AskFunction() const;
  // Every waiting question is answered "cancel"; later ones are refused.
  void Shutdown();

 signals:
  // A login dialog is up (tests answer it).
  void dialogShown(zvui::CAuthRequiredDialog* dialog);

 private:
  void ShowNext();

  app::AccountStore accounts_;
  QPointer<QWidget> window_;
  std::shared_ptr<app::CCredentialsBroker> broker_;
  bool showing_ = false;
};

}  // namespace zvui
