/*
 * Runs each harvest as a thread job and passes its status and result to the page's callbacks,
 * leaving starting, stopping and waiting to threads_.
 */
#include "webanalysis/HarvestRunner.h"

namespace harvest {

CHarvestRunner::CHarvestRunner(HarvestCallbacks callbacks) : callbacks_(std::move(callbacks)) {}

CHarvestRunner::~CHarvestRunner() { Close(); }

int CHarvestRunner::Start(const HarvestRequest& request) {
  // The job works on copies of the request and callbacks. Its key is only compared with 0 here,
  // since the harvest callbacks carry none.
  return threads_.Start(
             "GetLinks",
             [request, callbacks = callbacks_](CLinkHarvester& harvester, uint64_t, const Threads::Report& report) {
               // Shared so that the result lives on in the closure returned below.
               auto result = std::make_shared<HarvestResult>();
               harvester.Run(request, *result, [&](uint32_t id) {
                 report([&] {
                   if (callbacks.status) callbacks.status(id);
                 });
               });
               return std::function<void()>([callbacks, result] {
                 if (callbacks.ended) callbacks.ended(*result);
               });
             }) != 0
             ? 1
             : 0;
}

void CHarvestRunner::StopAll() { threads_.StopAll(); }

int CHarvestRunner::WaitIdle(uint32_t timeoutMs) { return threads_.WaitIdle(timeoutMs); }

int CHarvestRunner::Close() { return threads_.Close(3 * 5000); }

int CHarvestRunner::Running() { return threads_.Running(); }

}  // namespace harvest
