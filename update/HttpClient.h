// A plain HTTP GET into a string over libcurl. Blocking; call it from a
// worker thread. Safe to use from several threads at once.
#pragma once

#include <atomic>
#include <string>

class HttpClient
{
public:
    // Answers larger than this are refused (the transfer is ended as soon as
    // the body outgrows it): a manifest is a few hundred bytes.
    static constexpr size_t kMaxResponseBytes = 64 * 1024;

    // Runs curl_global_init once per process.
    static void globalInit();
    // 0 on success (status 2xx and a non-empty body), -1 on a transfer error or
    // an unacceptable answer, 2 when no transfer handle can be created.
    // abort, when given, ends a running transfer within about a second once set.
    static int Get(const std::string &url, std::string &response, const std::atomic<bool> *abort = nullptr);
};
