// The update manifest from the feed: parseManifest and evaluateUpgrade on any
// bytes. Whatever is accepted has to stay within the bounds the parser
// promises; anything else aborts so the fuzzer keeps the input.
#include "logger/Logger.h"
#include "update/UpgradeCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Every refused input logs a line; the terminal would be flooded with them.
class DiscardAppender : public AbstractAppender
{
public:
    void append(int, const char *, int, const char *, const QString &) override {}
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        cuteLoggerInstance()->registerAppender(new DiscardAppender);
        return true;
    }();
    (void)quiet;

    const std::string text(reinterpret_cast<const char *>(data), size);
    UpgradeManifest manifest;
    const bool accepted = parseManifest(text, &manifest);
    if (!accepted) {
        check(manifest.version.isEmpty() && manifest.information.isEmpty() && manifest.minimumVersion.isEmpty());
    } else {
        check(!manifest.version.trimmed().isEmpty());
        check(manifest.version.size() <= kManifestMaxVersionChars);
        check(manifest.minimumVersion.size() <= kManifestMaxVersionChars);
        check(manifest.information.size() <= kManifestMaxInformationChars);
    }
    for (const bool upgradeTip : {false, true}) {
        const UpgradeDecision decision = evaluateUpgrade(manifest, localVersion(), upgradeTip);
        check(decision.kind == UpgradeDecision::None || accepted);
        check(decision.kind != UpgradeDecision::Optional || upgradeTip);
    }
    // The notes standing in for this build's version: the version reader on
    // free text from both sides.
    if (accepted)
        evaluateUpgrade(manifest, manifest.information, true);
    return 0;
}
