/*
 * Reduces a selection to one set of flags and answers menu and toolbar queries from it.
 * ComputeCommandFlags sorts the selected statuses into completed, running and other, then lets
 * these classes overwrite each other's flags in a fixed order. IsListCommand and CommandEnabled
 * map command ids onto that result and have to cover the same ids. An empty selection leaves all
 * flags false.
 */
#include "ui/list/rules/CommandFlags.h"

#include "downloadlist/DownloadRecord.h"
#include "translations/StringIds.h"

ListCommandFlags ComputeCommandFlags(const std::vector<SelectedDownload>& selection) {
  ListCommandFlags f;
  if (selection.empty()) return f;
  f.copyUrl = true;
  f.del = true;
  f.statusWindow = true;
  f.exportList = true;
  f.openFolder = true;
  f.moveTo = true;

  // The two "all" values start true and one unfit download clears them for the whole selection.
  bool completed = false, running = false, other = false, allStartable = true, allPrioritisable = true;
  for (const SelectedDownload& d : selection) {
    switch (d.status) {
      case kStatusCompleted: completed = true; break;
      case kStatusQueued:
      case kStatusConnecting:
      case kStatusDownloading: running = true; break;
      default: other = true; break;
    }
    if (!d.startable) allStartable = false;
    // Queued downloads fail this test too, so one of them in the selection turns the priority
    // commands off.
    if (d.status != kStatusFailed && d.status != kStatusStopped && d.status != kStatusManual)
      allPrioritisable = false;
  }
  const bool single = selection.size() == 1;
  // Later classes override earlier ones: a running download in the selection
  // wins over everything, as stopping is the only safe thing to offer then.
  if (completed) {
    f.open = true;
    f.start = false;
    f.stop = false;
    // Allowed for exactly one completed download; the later blocks clear it again in a mixed
    // selection.
    f.redownload = single;
    f.remove = true;
  }
  if (other) {
    f.open = false;
    f.start = allStartable;
    f.stop = false;
    f.redownload = false;
    f.remove = true;
  }
  if (running) {
    f.open = false;
    f.start = false;
    f.stop = true;
    f.redownload = false;
    f.remove = false;
  }
  f.priority = allPrioritisable;
  return f;
}

// An id accepted here but absent from CommandEnabled would count as a list command that is
// permanently disabled.
bool IsListCommand(uint32_t id) {
  switch (id) {
    case ID_OPEN:
    case ID_OPEN_FOLDER:
    case ID_COPY_URL:
    case ID_START:
    case ID_TB_START:
    case ID_STOP:
    case ID_TB_STOP:
    case ID_REDOWNLOAD:
    case ID_REMOVE:
    case ID_DELETE:
    case ID_STATUS_WINDOW:
    case ID_EXPORT_LIST:
    case ID_MOVE_TO_NO_CATEGORY: return true;
    default: break;
  }
  if (id >= ID_PRIORITY_NONE && id <= ID_PRIORITY_1) return true;
  return id >= 30000 && id <= 31000;
}

bool CommandEnabled(const ListCommandFlags& f, uint32_t id) {
  switch (id) {
    case ID_OPEN: return f.open;
    case ID_OPEN_FOLDER: return f.openFolder;
    case ID_COPY_URL: return f.copyUrl;
    case ID_START:
    case ID_TB_START: return f.start;
    case ID_STOP:
    case ID_TB_STOP: return f.stop;
    case ID_REDOWNLOAD: return f.redownload;
    case ID_REMOVE: return f.remove;
    case ID_DELETE: return f.del;
    case ID_STATUS_WINDOW: return f.statusWindow;
    case ID_EXPORT_LIST: return f.exportList;
    case ID_MOVE_TO_NO_CATEGORY: return f.moveTo;
    default: break;
  }
  if (id >= ID_PRIORITY_NONE && id <= ID_PRIORITY_1) return f.priority;
  // Both ends of the range belong to it, as in IsListCommand.
  if (id >= 30000 && id <= 31000) return f.moveTo;
  return false;
}
