#include "update/UpgradeThread.h"

#include "update/HttpClient.h"

#include "logger/Logger.h"

UpgradeThread::UpgradeThread(const QString &url, QObject *parent) : QThread(parent), url(url)
{
    // For the queued connections that carry it to the GUI thread.
    qRegisterMetaType<UpgradeManifest>("UpgradeManifest");
}

void UpgradeThread::run()
{
    // No address is built in: only a packager's release feed is asked.
    if (url.trimmed().isEmpty()) {
        LOG_INFO() << "update check off: no manifest address";
        return;
    }
    HttpClient::globalInit();
    std::string response;
    bool fetched = false;
    for (int attempt = 0; attempt < kAttempts && !stop; ++attempt) {
        response.clear();
        if (HttpClient::Get(url.toStdString(), response, &stop) == 0) {
            fetched = true;
            break;
        }
        if (attempt + 1 == kAttempts)
            break;
        for (int waited = 0; waited < kRetryDelayMs && !stop; waited += 50)
            msleep(50);
    }
    // The body of a failed answer (an error page) is never taken for a
    // manifest. What came is parsed here, so that nothing the feed sends
    // reaches the GUI thread but three checked strings.
    UpgradeManifest manifest;
    if (fetched)
        parseManifest(response, &manifest);
    emit showUpgradeInfo(manifest);
}
