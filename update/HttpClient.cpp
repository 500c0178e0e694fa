/*
 * Fetches a URL over libcurl into the caller's string. Get runs the one-time global init and
 * creates an easy handle owned by a unique_ptr with CurlDeleter. It limits the protocols to http
 * and https, disables signals, sets a 10-second timeout and a size cap, and can end the transfer
 * through an optional abort flag. appendBlock collects the body through a Sink, and the curl code,
 * the overflow flag and the HTTP status are then mapped to 0, -1 or 2.
 */
#include "update/HttpClient.h"

#include "logger/Logger.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

struct CurlDeleter
{
    // Cleans up the handle on every return path of Get.
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};

struct Sink
{
    std::string *response;
    // Tells a transfer ended by the size cap apart from other failures, since both end
    // curl_easy_perform with an error.
    bool tooLarge = false;
};

size_t appendBlock(char *data, size_t size, size_t count, void *user)
{
    auto *sink = static_cast<Sink *>(user);
    const size_t bytes = size * count;
    // Example: with 65000 bytes held and a 1000-byte block, 66000 exceeds 65536, so nothing is
    // appended.
    if (sink->response->size() + bytes > HttpClient::kMaxResponseBytes) {
        sink->tooLarge = true;
        return 0; // makes libcurl abort the transfer
    }
    sink->response->append(data, bytes);
    return bytes;
}

int checkAbort(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort the transfer. libcurl calls this about once a second
    // even while no data arrives.
    return static_cast<const std::atomic<bool> *>(user)->load() ? 1 : 0;
}

} // namespace

void HttpClient::globalInit()
{
    // Function-local statics behind a mutex, so concurrent first calls initialise curl only once.
    static std::mutex initLock;
    static bool done = false;
    std::lock_guard<std::mutex> locker(initLock);
    if (!done) {
        curl_global_init(CURL_GLOBAL_ALL);
        done = true;
    }
}

int HttpClient::Get(const std::string &url, std::string &response, const std::atomic<bool> *abort)
{
    globalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return 2;
    Sink sink{&response};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    // Without this, libcurl may use signals for timeouts, which a multi-threaded program cannot
    // allow.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 10L);
    if (abort) {
        // The progress callback is the one way to end a transfer early from outside.
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &checkAbort);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(abort));
    } else {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 1L);
    }
    // Refused up front when the server announces a larger body; appendBlock
    // catches one that does not say.
    curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBytes));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBlock);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(curl.get());
    // The size test comes first because a refused write surfaces as a plain write error from curl.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        LOG_ERROR() << "response too large, limit=" << static_cast<qulonglong>(kMaxResponseBytes);
        return -1;
    }
    if (code != CURLE_OK) {
        LOG_ERROR() << "curl code:" << static_cast<int>(code) << ",strerror:" << curl_easy_strerror(code);
        return -1;
    }
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A 2xx with an empty body, such as a 204, counts as failure, like any non-2xx status.
    if (status >= 200 && status <= 299 && !response.empty())
        return 0;
    // An error page may be long: its start is enough to tell what it was.
    LOG_ERROR() << "response result:" << QString::fromUtf8(response.c_str(), int(std::min<size_t>(response.size(), 200)))
                << "status:" << status;
    return -1;
}
