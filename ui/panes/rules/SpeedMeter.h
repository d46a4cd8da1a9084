// CSpeedMeter: the total download speed, for the bandwidth graph, the tray's
// tooltip and the drop window alike. The main frame owns the one meter; it
// exists whether or not the graph's pane was ever shown.
//
// It observes the download list store: each progress report stores the speed
// its download reports now, and a download that leaves the running states (or
// the list) drops out. Total() is the sum of the latest speeds. Keeping the
// latest value per download, rather than adding up every report since the last
// reading, keeps the total steady when a download's once-a-second report and
// the reader's once-a-second tick drift against each other (two reports in one
// second would otherwise double that download's share, none would drop it).
//
// Update runs on whatever thread changed the store; Total on any thread. One
// lock guards the figures.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "foundation/Observer.h"

class CDownloadListStore;

class CSpeedMeter : public CZVObserver {
 public:
  // Attaches to the store; null makes a meter that always reads 0.
  explicit CSpeedMeter(CDownloadListStore* store);
  ~CSpeedMeter() override;
  CSpeedMeter(const CSpeedMeter&) = delete;
  CSpeedMeter& operator=(const CSpeedMeter&) = delete;

  // Bytes per second of every running download together.
  uint64_t Total();

  int Update(CZVObservable* observable, void* argument) override;

 private:
  CDownloadListStore* store_;
  std::mutex mutex_;
  std::map<uint32_t, uint32_t> speeds_;  // download id -> its latest speed
};
