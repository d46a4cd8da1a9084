// CMyPreviewView and CFilePreviewCtrl: the preview pane. It shows the file of
// the one download selected in the list: the picture when the file is an
// image Qt can read, else the file's path and its type's icon. Pictures are
// read off the window's thread; the newest request wins.
//
// The shown download is read again when it completes, so a download that had
// no file yet gets its picture then; the completion of other downloads leaves
// the pane alone. Everything the pane changes, it changes on the window's
// thread (store announcements arrive there as copies).
#pragma once

#include <QImage>
#include <QRect>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "downloadlist/DownloadRecord.h"

class CDownloadListStore;
class CStoreWatch;
class QAction;
struct ListNotification;

class CFilePreviewCtrl : public QWidget {
  Q_OBJECT

 public:
  explicit CFilePreviewCtrl(QWidget* parent = nullptr);
  ~CFilePreviewCtrl() override;

  // Shows a record (its file read in the background) or nothing. The same
  // download is left alone unless reload is set.
  void SetContent(const std::optional<DownloadRecord>& record, bool reload = false);
  void SetSeveralSelected(bool several);
  void SetActualSize(bool actual);
  bool ActualSize() const { return actualSize_; }

  uint32_t ShownId() const { return record_ ? record_->URLID : 0; }
  bool HasImage() const { return !image_.isNull(); }
  QSize ImageSize() const { return image_.size(); }
  // Where the picture was drawn last (empty when none was).
  QRect LastImageRect() const { return lastImageRect_; }

 signals:
  // A picture finished loading (or failed to) for the shown download.
  void imageLoaded(bool ok);

 protected:
  void paintEvent(QPaintEvent* e) override;

 public:
  // Shared with the background reads (defined in the source).
  struct Loader;

 private:
  void StartLoad(const std::string& path);

  std::optional<DownloadRecord> record_;
  QImage image_;
  bool several_ = false;
  bool actualSize_ = false;
  uint64_t generation_ = 0;
  std::shared_ptr<Loader> loader_;
  QRect lastImageRect_;
};

class CMyPreviewView : public QWidget {
  Q_OBJECT

 public:
  CMyPreviewView(CDownloadListStore& store, QWidget* parent = nullptr);
  ~CMyPreviewView() override;

  // The list view's selection changed.
  void SetSelection(const QVector<uint32_t>& ids);
  CFilePreviewCtrl* Control() const { return ctrl_; }
  void Retranslate();

 protected:
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void OnNotification(const ListNotification& n);
  void Show(uint32_t id, bool reload);

  CDownloadListStore& store_;
  CFilePreviewCtrl* ctrl_;
  std::unique_ptr<CStoreWatch> watch_;
};
