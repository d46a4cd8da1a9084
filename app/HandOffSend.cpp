/*
 * Opens a client for one call, connects to the running instance and passes on a request, mapping a
 * failed connection and a refused record to different results.
 */
#include "app/HandOffSend.h"

#include "platform/HandOffChannel.h"

namespace app {

int SendToRunningInstance(const HandOffRecord& rec, bool bringForward, const std::string& socketPath,
                          int timeoutMs) {
  platform::HandOffClient client;
  if (!client.Connect(socketPath, timeoutMs)) return kHandOffNotFound;
  // Goes out before the record, and its outcome does not influence the returned code.
  if (bringForward) client.BringForward();
  const HandOffBytes bytes = EncodeHandOffRecord(rec);
  return client.SendCopyData(bytes.data(), bytes.size()) ? kHandOffTaken : kHandOffRefused;
}

int BringRunningInstanceForward(const std::string& socketPath, int timeoutMs) {
  platform::HandOffClient client;
  if (!client.Connect(socketPath, timeoutMs)) return 0;
  client.BringForward();
  return 1;
}

}  // namespace app
