/*
 * Queries PulseAudio for sinks, sources, the server's default names and endpoint volumes, each as
 * a blocking operation on a PulseSession. Each query locks the session and starts an introspection
 * request whose callback fills a Query or Defaults, then waits for the operation and unlocks. The
 * list queries and defaultNames can reuse a caller's session. The by-name lookups and the volume
 * calls always open a short connection of their own. Failures become text built from the context's
 * last error code.
 */
#include "platform/pulse/PulseEndpoints.h"

#include "platform/pulse/PulseSession.h"

namespace {

// Filled by onSink and onSource with one entry per callback; volume and found describe the last
// entry received.
struct Query {
    QVector<PulseEndpoint> endpoints;
    pa_cvolume volume;
    bool found = false;
    bool monitorsToo = true;
};

// pa_context_errno reports the context's last error, so the text is only meaningful right after
// the failing call.
QString callError(const char *call, pa_context *ctx)
{
    return QStringLiteral("%1 error,ret=%2")
        .arg(QLatin1String(call), QString::fromUtf8(pa_strerror(pa_context_errno(ctx))));
}

void onSink(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    // The final call arrives with eol set and no info. Returning there leaves found false when the
    // server sent no entry.
    if (eol || !info)
        return;
    auto *q = static_cast<Query *>(userdata);
    PulseEndpoint e;
    e.name = QString::fromUtf8(info->name);
    e.description = QString::fromUtf8(info->description ? info->description : info->name);
    // monitorSource stays empty when the sink reports no monitor source.
    e.monitorSource = QString::fromUtf8(info->monitor_source_name ? info->monitor_source_name : "");
    e.rate = int(info->sample_spec.rate);
    e.channels = info->sample_spec.channels;
    q->endpoints.append(e);
    q->volume = info->volume;
    q->found = true;
}

void onSource(pa_context *, const pa_source_info *info, int eol, void *userdata)
{
    if (eol || !info)
        return;
    auto *q = static_cast<Query *>(userdata);
    PulseEndpoint e;
    e.name = QString::fromUtf8(info->name);
    e.description = QString::fromUtf8(info->description ? info->description : info->name);
    // A source with a valid monitor_of_sink index is the monitor of a sink, not a capture device.
    e.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    e.rate = int(info->sample_spec.rate);
    e.channels = info->sample_spec.channels;
    q->endpoints.append(e);
    q->volume = info->volume;
    q->found = true;
}

struct Defaults {
    QString sink;
    QString source;
};

// A null info leaves both default names empty.
void onServer(pa_context *, const pa_server_info *info, void *userdata)
{
    auto *d = static_cast<Defaults *>(userdata);
    if (!info)
        return;
    d->sink = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    d->source = QString::fromUtf8(info->default_source_name ? info->default_source_name : "");
}

// Stores the server's success flag for setVolume to check after the wait.
void onSuccess(pa_context *, int success, void *userdata)
{
    *static_cast<int *>(userdata) = success;
}

bool connect(PulseSession *session, QString *error)
{
    return session->connect("vantorec-devices", error);
}

// Runs one info query on shared (when given) or on a short connection of
// its own; found tells whether an endpoint was returned.
template <typename Start>
bool runQuery(const char *call, Start start, Query *q, QString *error, PulseSession *shared)
{
    // own is destroyed only at return, so a connection opened here outlives the unlock below.
    PulseSession own;
    PulseSession *session = shared;
    if (!session) {
        if (!connect(&own, error))
            return false;
        session = &own;
    }
    session->lock();
    // alive() is checked first so no request goes to a dead context. start receives the context
    // and the Query and returns the operation to wait for.
    bool ok = session->alive() && session->waitOperation(start(session->context(), q));
    // error is written only on failure; on success it keeps whatever the caller passed in.
    if (!ok)
        *error = callError(call, session->context());
    session->unlock();
    return ok;
}

} // namespace

namespace PulseEndpoints {

bool listSinks(QVector<PulseEndpoint> *out, QString *error, PulseSession *session)
{
    Query q;
    bool ok = runQuery("pa_context_get_sink_info_list",
                       [](pa_context *c, Query *qq) { return pa_context_get_sink_info_list(c, onSink, qq); },
                       &q, error, session);
    *out = q.endpoints;
    return ok;
}

bool listSources(QVector<PulseEndpoint> *out, QString *error, PulseSession *session)
{
    Query q;
    bool ok = runQuery("pa_context_get_source_info_list",
                       [](pa_context *c, Query *qq) { return pa_context_get_source_info_list(c, onSource, qq); },
                       &q, error, session);
    *out = q.endpoints;
    return ok;
}

bool defaultNames(QString *sink, QString *source, QString *error, PulseSession *shared)
{
    PulseSession own;
    PulseSession *session = shared;
    if (!session) {
        if (!connect(&own, error))
            return false;
        session = &own;
    }
    Defaults d;
    session->lock();
    bool ok = session->alive()
        && session->waitOperation(pa_context_get_server_info(session->context(), onServer, &d));
    if (!ok)
        *error = callError("pa_context_get_server_info", session->context());
    session->unlock();
    // sink and source may be null to ask for just one; on failure they receive empty strings.
    if (sink)
        *sink = d.sink;
    if (source)
        *source = d.source;
    return ok;
}

bool sinkByName(const QString &name, PulseEndpoint *out, QString *error)
{
    // n keeps the UTF-8 bytes alive for the whole request, since the lambda captures it by
    // reference.
    QByteArray n = name.toUtf8();
    Query q;
    // A missing name makes the server answer with an error, which ends the
    // operation without an entry.
    runQuery("pa_context_get_sink_info_by_name",
             [&n](pa_context *c, Query *qq) { return pa_context_get_sink_info_by_name(c, n.constData(), onSink, qq); },
             &q, error, nullptr);
    // Success is decided by found, not by runQuery's result. A text runQuery already wrote is
    // kept; otherwise the failure is reported as not found.
    if (!q.found) {
        if (error->isEmpty())
            *error = QStringLiteral("pa_context_get_sink_info_by_name error,ret=not found");
        return false;
    }
    *out = q.endpoints.first();
    return true;
}

bool sourceByName(const QString &name, PulseEndpoint *out, QString *error)
{
    QByteArray n = name.toUtf8();
    Query q;
    runQuery("pa_context_get_source_info_by_name",
             [&n](pa_context *c, Query *qq) { return pa_context_get_source_info_by_name(c, n.constData(), onSource, qq); },
             &q, error, nullptr);
    if (!q.found) {
        if (error->isEmpty())
            *error = QStringLiteral("pa_context_get_source_info_by_name error,ret=not found");
        return false;
    }
    *out = q.endpoints.first();
    return true;
}

namespace {

// Finds name among sinks, then sources, on an open session (lock held).
bool lookUp(PulseSession &session, const QByteArray &name, Query *q, bool *isSink)
{
    // The sink result is not checked: an unknown name just leaves found false and the search moves
    // on to sources. Both calls fill the same Query.
    session.waitOperation(pa_context_get_sink_info_by_name(session.context(), name.constData(), onSink, q));
    if (q->found) {
        *isSink = true;
        return true;
    }
    session.waitOperation(pa_context_get_source_info_by_name(session.context(), name.constData(), onSource, q));
    *isSink = false;
    return q->found;
}

} // namespace

// The volume is the channel average over PA_VOLUME_NORM (65536). Channels at 32768 and 98304
// average 65536 and give 1.0.
bool getVolume(const QString &name, float *volume, bool *notFound, QString *error)
{
    *notFound = false;
    PulseSession session;
    if (!connect(&session, error))
        return false;
    QByteArray n = name.toUtf8();
    Query q;
    bool isSink = false;
    session.lock();
    bool found = lookUp(session, n, &q, &isSink);
    // The lock is dropped before the division; q is local to this call.
    session.unlock();
    if (!found) {
        *notFound = true;
        *error = QStringLiteral("Get Device Audio Endpoint error");
        return false;
    }
    *volume = float(pa_cvolume_avg(&q.volume)) / float(PA_VOLUME_NORM);
    return true;
}

bool setVolume(const QString &name, int percent, bool *notFound, QString *error)
{
    *notFound = false;
    PulseSession session;
    if (!connect(&session, error))
        return false;
    QByteArray n = name.toUtf8();
    Query q;
    bool isSink = false;
    session.lock();
    bool found = lookUp(session, n, &q, &isSink);
    if (!found) {
        session.unlock();
        *notFound = true;
        *error = QStringLiteral("Get Device Audio Endpoint error");
        return false;
    }
    pa_cvolume v = q.volume;
    // Converts a percentage to a PulseAudio volume: 50 gives 50 * 65536 / 100 = 32768. Negative
    // values clamp to 0, there is no upper clamp (150 gives 98304), and the 64-bit product cannot
    // overflow for any int.
    pa_volume_t level = pa_volume_t(qint64(qMax(0, percent)) * PA_VOLUME_NORM / 100);
    // Every channel gets the same level; a volume with zero channels is treated as one channel.
    pa_cvolume_set(&v, v.channels ? v.channels : 1, level);
    int success = 0;
    pa_operation *op = isSink
        ? pa_context_set_sink_volume_by_name(session.context(), n.constData(), &v, onSuccess, &success)
        : pa_context_set_source_volume_by_name(session.context(), n.constData(), &v, onSuccess, &success);
    // Both the completed wait and the server's success flag are required.
    bool ok = session.waitOperation(op) && success;
    if (!ok)
        *error = callError(isSink ? "pa_context_set_sink_volume_by_name" : "pa_context_set_source_volume_by_name",
                           session.context());
    // The lock is released only after the error text is built, so the context's error code is read
    // while it is still held.
    session.unlock();
    return ok;
}

} // namespace PulseEndpoints
