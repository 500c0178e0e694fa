// One call of a desktop portal method that answers through a Request object
// (org.freedesktop.portal.Request): the method returns the request's path at
// once, the result comes later as its Response signal. Shared by the portals
// the program talks to (ScreenCast, GlobalShortcuts). GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QEventLoop;
class QTimer;

namespace portal {

extern const QString kService; // org.freedesktop.portal.Desktop
extern const QString kPath; // /org/freedesktop/portal/desktop
extern const QString kSession; // org.freedesktop.portal.Session

// A property of one of the portal's interfaces; invalid when the portal or the
// interface is not there.
QVariant property(const QString &interface, const QString &name);
// A token for a request or a session, unique in this process.
QString nextToken();

} // namespace portal

class PortalRequest : public QObject
{
    Q_OBJECT
public:
    // Response codes of the portal: 0 done, 1 cancelled by the user, 2 other.
    static constexpr uint kDone = 0;
    static constexpr uint kCancelled = 1;
    static constexpr uint kFailed = 2;

    PortalRequest(const QString &interface, const QString &method, QObject *parent = nullptr);
    ~PortalRequest() override;

    // Calls the method; its last argument is the options map, to which the
    // request's handle_token is added. False when the call itself failed (the
    // error is in errorText(); finished() does not follow). Otherwise
    // finished() comes once: the portal's answer, or kFailed after timeoutMs.
    bool send(const QVariantList &arguments, int timeoutMs);
    QString errorText() const { return error; }
    bool isAnswered() const { return answered; }

    // send() and wait for the answer in a nested event loop that takes no
    // clicks or keys. Logs what went wrong; true only for an answer of kDone.
    static bool call(const QString &interface, const QString &method, const QVariantList &arguments,
        QVariantMap *results, int timeoutMs);

signals:
    void finished(uint response, const QVariantMap &results);

private slots:
    void onResponse(uint response, const QVariantMap &results);
    void onTimeout();

private:
    void listen(bool on);

    QString interfaceName;
    QString methodName;
    QString path;
    QString error;
    QTimer *timer = nullptr;
    bool listening = false;
    bool answered = false;
};
