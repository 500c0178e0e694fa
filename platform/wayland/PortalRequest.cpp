/*
 * Runs one desktop portal method whose answer comes later through a Request object's Response
 * signal, and adds two helpers: a blocking property read and a token generator for this process.
 * send() predicts the request path from the bus's unique name and a fresh token. It subscribes to
 * Response on that path before calling, and moves the subscription if the reply names another
 * handle. onResponse() or a single-shot timer then emits finished(). call() wraps send() in a
 * nested event loop and turns the outcome into a bool, with logging.
 */
#include "platform/wayland/PortalRequest.h"

#include "logger/Logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

namespace portal {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

namespace {
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
constexpr int kPropertyTimeoutMs = 30000;
} // namespace

// Uses org.freedesktop.DBus.Properties.Get on the portal object. An error reply, or a reply with
// no arguments, gives an invalid QVariant, which callers read as "not there". The first argument
// is a D-Bus variant and is unwrapped to its inner value.
QVariant property(const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    // Blocks the calling thread for up to 30 s, with no event loop running meanwhile.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kPropertyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString nextToken()
{
    // The counter is shared by every caller and never resets, so the tokens of one run all differ;
    // for example, pid 4242 gives the suffixes 4242_1, 4242_2 and so on.
    static int counter = 0;
    return QStringLiteral("vantorec%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

} // namespace portal

PortalRequest::PortalRequest(const QString &interface, const QString &method, QObject *parent)
    : QObject(parent)
    , interfaceName(interface)
    , methodName(method)
{
}

PortalRequest::~PortalRequest()
{
    // Unsubscribes, so no Response is delivered to this object once it is gone.
    listen(false);
}

void PortalRequest::listen(bool on)
{
    // Repeated calls with the same value, or calls before send() has set a path, do nothing, so
    // connect and disconnect stay paired.
    if (on == listening || path.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Connect and disconnect must use the same slot signature to match the one subscription.
    const char *slot = SLOT(onResponse(uint, QVariantMap));
    if (on)
        bus.connect(portal::kService, path, portal::kRequest, QStringLiteral("Response"), this, slot);
    else
        bus.disconnect(portal::kService, path, portal::kRequest, QStringLiteral("Response"), this, slot);
    listening = on;
}

bool PortalRequest::send(const QVariantList &arguments, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        error = QStringLiteral("session bus not available: ") + bus.lastError().message();
        return false;
    }
    const QString token = portal::nextToken();
    // The unique bus name loses its leading ':' and its dots become underscores; for example,
    // ':1.42' gives '1_42', so the path ends in .../request/1_42/<token>.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    // Listen before calling: the answer may come before the call returns.
    listen(true);
    QVariantList args = arguments;
    // The last argument must be the options map. handle_token is merged into a copy, so the
    // caller's list stays unchanged.
    QVariantMap options = args.last().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args.last() = options;
    QDBusMessage call
        = QDBusMessage::createMethodCall(portal::kService, portal::kPath, interfaceName, methodName);
    call.setArguments(args);
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    // An error or timeout reply fails the request with the D-Bus error name and text, and no
    // finished() follows.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        error = reply.errorName() + QLatin1Char(' ') + reply.errorMessage();
        listen(false);
        return false;
    }
    const QString handle
        = reply.arguments().isEmpty() ? QString() : reply.arguments().first().value<QDBusObjectPath>().path();
    // The handle in the reply replaces the predicted path, but only while no answer has come on
    // the predicted one.
    if (!handle.isEmpty() && handle != path && !answered) {
        // An older portal names the request itself.
        listen(false);
        path = handle;
        listen(true);
    }
    if (!answered) {
        // The timer is a child of the request, so it is deleted with it. It is started only while
        // no answer is known.
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &PortalRequest::onTimeout);
        timer->start(timeoutMs);
    }
    return true;
}

void PortalRequest::onResponse(uint response, const QVariantMap &results)
{
    // Ignores any Response after the first one has been handled.
    if (answered)
        return;
    answered = true;
    listen(false);
    if (timer)
        timer->stop();
    emit finished(response, results);
}

void PortalRequest::onTimeout()
{
    if (answered)
        return;
    // answered stays false, which lets call() tell a timeout apart from a portal answer of 2.
    listen(false);
    emit finished(kFailed, QVariantMap());
}

bool PortalRequest::call(const QString &interface, const QString &method, const QVariantList &arguments,
    QVariantMap *results, int timeoutMs)
{
    // The request lives on the stack, so its destructor unsubscribes on every return path below.
    PortalRequest request(interface, method);
    uint response = kFailed;
    bool done = false;
    QEventLoop loop;
    // The lambda writes through results, so it must not be null. done covers a finished() emitted
    // before exec() starts; quit() has no effect before exec(), so without this flag the loop
    // would wait.
    connect(&request, &PortalRequest::finished, &loop, [&](uint code, const QVariantMap &answer) {
        response = code;
        *results = answer;
        done = true;
        loop.quit();
    });
    if (!request.send(arguments, timeoutMs)) {
        LOG_ERROR() << qPrintable(method) << "error," << request.errorText();
        return false;
    }
    // No clicks or keys meanwhile: a second start must not run into this one.
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // A timeout emits kFailed without setting answered, so this check picks out timeouts.
    if (!request.isAnswered()) {
        LOG_ERROR() << qPrintable(method) << "no answer from the portal within" << timeoutMs << "ms";
        return false;
    }
    // Answer codes: 0 done, 1 cancelled, and any other value is logged as refused.
    if (response != kDone) {
        LOG_ERROR() << qPrintable(method) << (response == kCancelled ? "cancelled by the user" : "refused")
                    << ",response=" << response;
        return false;
    }
    return true;
}
