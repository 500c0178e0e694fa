// Endpoint queries on the sound server: sources, sinks, defaults, volume.
// Each call opens its own short connection, so all are safe from any thread;
// the listing calls can instead use a connection the caller holds (one thread
// at a time), so a caller that asks again and again does not reconnect.
// On failure the error text names the failing call.
#pragma once

#include <QString>
#include <QVector>

class PulseSession;

struct PulseEndpoint {
    QString name;         // stable Pulse name
    QString description;  // human-readable
    bool isMonitor = false;
    QString monitorSource;  // sinks: name of their monitor source
    int rate = 0;
    int channels = 0;
};

namespace PulseEndpoints {

// Sinks (render) or sources (capture, monitors included), in server order.
bool listSinks(QVector<PulseEndpoint> *out, QString *error, PulseSession *session = nullptr);
bool listSources(QVector<PulseEndpoint> *out, QString *error, PulseSession *session = nullptr);
bool defaultNames(QString *sink, QString *source, QString *error, PulseSession *session = nullptr);
// One endpoint by name; false with error "not found" when absent.
bool sinkByName(const QString &name, PulseEndpoint *out, QString *error);
bool sourceByName(const QString &name, PulseEndpoint *out, QString *error);

// Average volume of a sink or source (sinks looked up first) as a fraction of
// the nominal level. notFound is set when no endpoint has that name.
bool getVolume(const QString &name, float *volume, bool *notFound, QString *error);
// Sets every channel to percent of the nominal level.
bool setVolume(const QString &name, int percent, bool *notFound, QString *error);

} // namespace PulseEndpoints
