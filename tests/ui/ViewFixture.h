// The services behind the views, on a fresh temporary home: the settings,
// the download list, the list service and the download service, wired as the
// program wires them, with the services' posts delivered to the list view on
// the window's thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "app/LanguageManager.h"
#include "app/settings/SettingsKey.h"
#include "app/settings/SettingsStore.h"
#include "downloadlist/DownloadListStore.h"
#include "downloadlist/ListService.h"
#include "engine/DownloadService.h"
#include "foundation/FileHelpers.h"
#include "foundation/ThreadLib.h"
#include "platform/MessagePost.h"
#include "tests/support/TempDir.h"
#include "ui/list/ZelvoView.h"

class ViewFixture {
 public:
  ViewFixture() {
    setenv("HOME", dir.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.Path() + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
    MakeFolder(dir.Path() + "/run");
    MakeFolder(Downloads());
    initialised = ThreadLib::Initialize() != 0;
    // The texts the user reads: the English module, as the program loads it.
    langKey = OpenSettingsKey(true);
    lang = std::make_unique<CLanguageManger>(ZV_TRANSLATIONS_DIR, langKey.get());
    lang->Scan();
    lang->LoadModule(ZV_TRANSLATIONS_DIR "/en_US.so");
    OpenServices();
  }

  ~ViewFixture() {
    CloseServices();
    lang.reset();
    langKey.reset();
    if (initialised) ThreadLib::Shutdown();
  }

  void OpenServices() {
    settings = std::make_unique<CSettingsStore>();
    settings->ApplyDefaults();
    settings->Load();
    store = std::make_unique<CDownloadListStore>();
    DownloadListOptions o;
    o.folder = dir.Path() + "/db";
    o.downloadDir = Downloads();
    o.durable = false;
    QVERIFY(store->Open(false, o));
    list = std::make_unique<CListService>(*store);
    list->Init();
    list->Start();
    EngineEnvironment env;
    env.store = store.get();
    env.settings = settings.get();
    service = std::make_unique<CDownloadService>(env);
    QVERIFY(service->Startup());
    platform::SetUiPostSink([this](uint32_t msg, uintptr_t w, intptr_t l) {
      // Every post is queued to the window's thread, as the main frame does.
      QPointer<CZelvoView> v = view;
      QMetaObject::invokeMethod(
          qApp,
          [this, v, msg, w, l] {
            if (v) v->OnPosted(msg, w, l);
            else if (msg == kMsgListNotification) TakePostedNotification(w);
            framePosts.push_back(msg);
          },
          Qt::QueuedConnection);
    });
  }

  void CloseServices() {
    platform::SetUiPostSink({});
    // Notifications still queued own their copies: let them run.
    QCoreApplication::processEvents();
    if (service) service->Shutdown();
    if (list) list->Stop();
    service.reset();
    list.reset();
    if (store) store->Close();
    store.reset();
    settings.reset();
  }

  std::string Downloads() const { return dir.Path() + "/dl"; }

  uint32_t Add(const std::string& name, int32_t status = kStatusManual, uint32_t category = 0,
               const std::string& url = {}) {
    DownloadRecord r;
    r.URLorg = r.URL = url.empty() ? "http://127.0.0.1:9/" + name : url;
    r.FileName = Downloads() + "/" + name;
    r.Status = status;
    r.CatID = category;
    uint32_t id = 0;
    if (store->Add(r, id) != 0) return 0;
    return id;
  }

  DownloadRecord Record(uint32_t id) {
    DownloadRecord r;
    store->GetDownload(id, r);
    return r;
  }

  // Lets the window's thread run until the condition holds (20 s at most).
  static bool Until(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QTest::qWait(5);
    }
    return true;
  }

  zvtest::TempDir dir;
  bool initialised = false;
  std::unique_ptr<platform::RegKey> langKey;
  std::unique_ptr<CLanguageManger> lang;
  std::unique_ptr<CSettingsStore> settings;
  std::unique_ptr<CDownloadListStore> store;
  std::unique_ptr<CListService> list;
  std::unique_ptr<CDownloadService> service;
  QPointer<CZelvoView> view;
  std::vector<uint32_t> framePosts;
};
