// A download list store observer that hands each announcement, copied, to a
// QObject on its own thread. The store announces on whatever thread changed
// it; the receiver only ever sees the copy on the window's thread. The
// destructor detaches first (waiting for an announcement under way), and Qt
// drops calls queued for a receiver that is gone.
#pragma once

#include <QObject>
#include <functional>

#include "downloadlist/DownloadListStore.h"

class CStoreWatch : public CZVObserver {
 public:
  using Handler = std::function<void(const ListNotification&)>;
  CStoreWatch(CDownloadListStore& store, QObject* receiver, Handler handler)
      : store_(store), receiver_(receiver), handler_(std::move(handler)) {
    store_.Attach(this);
  }
  ~CStoreWatch() override { store_.Detach(this); }
  CStoreWatch(const CStoreWatch&) = delete;
  CStoreWatch& operator=(const CStoreWatch&) = delete;

  int Update(CZVObservable*, void* argument) override {
    const auto* n = static_cast<const ListNotification*>(argument);
    if (n == nullptr) return 1;
    ListNotification copy = *n;
    QMetaObject::invokeMethod(receiver_, [h = handler_, copy] { h(copy); }, Qt::QueuedConnection);
    return 1;
  }

 private:
  CDownloadListStore& store_;
  QObject* receiver_;
  Handler handler_;
};
