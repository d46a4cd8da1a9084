// The connection thread of a download ("CDownloadingJobNetTaskThread"). The
// first thread of a job opens the download (redirects, credentials, retries,
// the size and whether ranges work) and has the job prepare the file; then
// every thread fetches blocks until none is left, streaming from block to block
// over one connection and reconnecting at the right offset when it must jump or
// its connection breaks. Bodies that cannot be fetched by blocks are read by
// the first thread alone, from start to end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocols/GenericProtocol.h"

// The thread function; its argument is the NetTask, which it owns.
uint32_t NetTaskThreadFunc(void* netTask);

// The protocol client for a URL kind (0 http, 1 ftp, 2 mms); none for others.
std::unique_ptr<protocols::CGenericProtocol> CreateProtocol(int kind);

// "flv", "mp4", "on2" or "flh" after the name's last ".", any case.
bool HasVideoExtension(const std::string& fileName);

// The URL kind of a scheme: 0 http, 1 ftp, 2 mms, 3 anything else.
int UrlKindOf(const std::string& url);
